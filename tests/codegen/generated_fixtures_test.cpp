// Tests of the generator's output for the fixture databases, compiled from the
// files generated at build time: each fixture's tricky feature arrives in the
// tables and records as its description gives it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fixture_enum_16bit_e2e_database.h"
#include "fixture_enum_16bit_signal_groups.h"
#include "fixture_last_bit_e2e_database.h"
#include "fixture_last_bit_signal_groups.h"
#include "fixture_odd_u64_e2e_database.h"
#include "fixture_odd_u64_signal_groups.h"

namespace {

std::string NameOf(const std::uint8_t (&name)[129]) {
    return reinterpret_cast<const char*>(name);
}

TEST(FixtureOddU64, SixtyFourBitFieldAtAnOddBitIsDecodedWhole) {
    using fixture_odd_u64::fixture_odd_u64_signals;
    ASSERT_EQ(fixture_odd_u64::kSignalCount, 4U);
    const SignalAdapter_Signal& stamp = fixture_odd_u64_signals[3];
    EXPECT_EQ(NameOf(stamp.name), "OddStampTimeStamp");
    EXPECT_EQ(stamp.value_relative_bit_offset, 27);
    EXPECT_EQ(stamp.value_bit_length, 64U);
    EXPECT_EQ(stamp.value_byte_length, 8U);
    EXPECT_EQ(stamp.value_type, SIGNAL_DB_SIGNAL_VALUE_TYPE_UNSIGNED_INTEGER);
    EXPECT_EQ(stamp.value_min_max.max.unsigned_int, 18446744073709551615U);
    EXPECT_EQ(stamp.flags,
              SIGNAL_DB_SIGNAL_FLAGS_HAS_CODEC_INFO | SIGNAL_DB_SIGNAL_FLAGS_SKIP_MIN_MAX_CALC);
    // The 3-bit level before it keeps its limit test.
    EXPECT_EQ(fixture_odd_u64_signals[2].flags, SIGNAL_DB_SIGNAL_FLAGS_HAS_CODEC_INFO);
    EXPECT_EQ(offsetof(fixture_odd_u64::types::OddStamp, odd_stamp_time_stamp), 8U);
}

TEST(FixtureEnum16Bit, EnumerationBeyond127TakesTwoBytes) {
    using fixture_enum_16bit::fixture_enum_16bit_signals;
    const SignalAdapter_Signal& reason = fixture_enum_16bit_signals[2];
    EXPECT_EQ(NameOf(reason.name), "WideEnumReason");
    EXPECT_EQ(reason.value_type, SIGNAL_DB_SIGNAL_VALUE_TYPE_ENUMERATED);
    EXPECT_EQ(reason.value_byte_length, 2U);
    EXPECT_EQ(reason.value_min_max.max.unsigned_int, 200U);
    EXPECT_EQ(fixture_enum_16bit_signals[3].value_byte_length, 1U);
    EXPECT_EQ(static_cast<int>(fixture_enum_16bit::types::WideEnumReasonEnum::Reason_High), 200);
    EXPECT_EQ(sizeof(fixture_enum_16bit::types::WideEnum::wide_enum_reason), 2U);
    EXPECT_EQ(offsetof(fixture_enum_16bit::types::WideEnum, wide_enum_reason), 4U);
}

TEST(FixtureLastBit, SlotSignalEndsOnTheLastPayloadBit) {
    using fixture_last_bit::fixture_last_bit_signal_groups;
    using fixture_last_bit::fixture_last_bit_signals;
    ASSERT_EQ(fixture_last_bit::kSignalGroupCount, 2U);
    for (const SignalAdapter_SignalGroup& group : fixture_last_bit_signal_groups) {
        SCOPED_TRACE(NameOf(group.name));
        const SignalAdapter_Signal& last =
            fixture_last_bit_signals[group.signal_start_index + group.nbr_of_signals - 1U];
        EXPECT_EQ(NameOf(last.name), NameOf(group.name) + "Angle1");
        EXPECT_EQ(last.value_relative_bit_offset + last.value_bit_length, group.data_length);
        EXPECT_EQ(last.value_factor_offset.scale_factor.double_float, 0.004);
        EXPECT_EQ(last.value_factor_offset.offset.double_float, -40.005);
        EXPECT_EQ(last.value_min_max.max.double_float, -39.945);
    }
    EXPECT_EQ(fixture_last_bit_signal_groups[1].signal_start_index, 4U);
    EXPECT_EQ(fixture_last_bit_signal_groups[1].data_id, 0x1402U);
    EXPECT_EQ(fixture_last_bit::kSignalGroupIndexEdge2To3, 1U);
}

}  // namespace
