// Tests of the generator's output for the fixture databases, compiled from the
// files generated at build time: each fixture's tricky feature arrives in the
// tables and records as its description gives it, and through the fixture's
// generated signal adapter from the host signal bus into the record.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fixture_enum_16bit_e2e_database.h"
#include "fixture_enum_16bit_signal_adapter.h"
#include "fixture_enum_16bit_signal_groups.h"
#include "fixture_last_bit_e2e_database.h"
#include "fixture_last_bit_signal_adapter.h"
#include "fixture_last_bit_signal_groups.h"
#include "fixture_odd_u64_e2e_database.h"
#include "fixture_odd_u64_signal_adapter.h"
#include "fixture_odd_u64_signal_groups.h"
#include "orx/afw/core/transaction.h"
#include "orx/e2e/group_encoder.h"
#include "orx/e2e/profile5_sender.h"
#include "orx/e2e/signal_group_context.h"
#include "signal_comm/signal_bus.h"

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

// Declares group `index` of a fixture database in `domain` on a clean bus and
// publishes `values` (value k for signal k) encoded and E2E-protected.
void PublishFixtureGroup(std::string_view domain, const SignalAdapter_SignalGroup* groups,
                         const SignalAdapter_Signal* signals, unsigned int index,
                         const std::vector<SignalAdapter_SignalValue>& values) {
    auto& bus = orx::signal_comm::SignalBus::Instance();
    bus.Reset();
    const auto context = orx::e2e::InitializeSignalGroup(index, groups, signals, nullptr);
    auto encoder = orx::e2e::GroupEncoder::Create(context);
    auto sender = orx::e2e::Profile5Sender::Create(context);
    ASSERT_TRUE(encoder.ok() && sender.ok());
    std::vector<std::uint8_t> payload(encoder->payload_length(), 0U);
    ASSERT_TRUE(
        encoder->Encode({values.data(), values.size()}, {payload.data(), payload.size()}).ok());
    ASSERT_TRUE(sender->Protect({payload.data(), payload.size()}).ok());
    const std::string name = NameOf(groups[index].name);
    ASSERT_EQ(bus.DeclareGroup(domain, name, payload.size()), orx::signal_comm::BusResult::kOk);
    ASSERT_EQ(bus.Publish(domain, name, payload), orx::signal_comm::BusResult::kOk);
    orx::afw::core::Transaction::Begin();
}

SignalAdapter_SignalValue Unsigned(std::uint64_t value) {
    return SignalAdapter_SignalValue::FromUnsigned(value);
}

TEST(FixtureAdapters, SixtyFourBitFieldAtAnOddBitArrivesWholeInTheRecord) {
    PublishFixtureGroup("odd", fixture_odd_u64::fixture_odd_u64_signal_groups,
                        fixture_odd_u64::fixture_odd_u64_signals, 0U,
                        {Unsigned(0U), Unsigned(0U), Unsigned(5U), Unsigned(0xFEDCBA9876543210U)});
    auto sut = fixture_odd_u64::SignalAdapter::Create(nullptr);
    ASSERT_NE(sut, nullptr);
    fixture_odd_u64::types::OddStamp record{};
    ASSERT_EQ(sut->odd_stamp()->get(&record), orx::afw::core::ErrorCode::kSuccess);
    EXPECT_EQ(record.odd_stamp_time_stamp, 0xFEDCBA9876543210U);
    EXPECT_EQ(record.odd_stamp_level, 5U);
    orx::signal_comm::SignalBus::Instance().Reset();
}

TEST(FixtureAdapters, EnumeratorBeyond127ArrivesInTheSixteenBitEnumeration) {
    PublishFixtureGroup("wide", fixture_enum_16bit::fixture_enum_16bit_signal_groups,
                        fixture_enum_16bit::fixture_enum_16bit_signals, 0U,
                        {Unsigned(0U), Unsigned(0U), Unsigned(200U), Unsigned(1U)});
    auto sut = fixture_enum_16bit::SignalAdapter::Create(nullptr);
    ASSERT_NE(sut, nullptr);
    fixture_enum_16bit::types::WideEnum record{};
    ASSERT_EQ(sut->wide_enum()->get(&record), orx::afw::core::ErrorCode::kSuccess);
    EXPECT_EQ(record.wide_enum_reason, fixture_enum_16bit::types::WideEnumReasonEnum::Reason_High);
    EXPECT_EQ(record.wide_enum_state, fixture_enum_16bit::types::WideEnumStateEnum::State_On);
    orx::signal_comm::SignalBus::Instance().Reset();
}

TEST(FixtureAdapters, ScaledFieldOnTheLastPayloadBitArrivesInSinglePrecision) {
    PublishFixtureGroup("edge", fixture_last_bit::fixture_last_bit_signal_groups,
                        fixture_last_bit::fixture_last_bit_signals, 1U,
                        {Unsigned(0U), Unsigned(0U), SignalAdapter_SignalValue::FromDouble(-40.005),
                         SignalAdapter_SignalValue::FromDouble(-39.945)});
    // The adapter consumes both groups; the first exists without being published.
    ASSERT_EQ(orx::signal_comm::SignalBus::Instance().DeclareGroup("edge", "Edge0To1", 4U),
              orx::signal_comm::BusResult::kOk);
    auto sut = fixture_last_bit::SignalAdapter::Create(nullptr);
    ASSERT_NE(sut, nullptr);
    fixture_last_bit::types::Edge2To3 record{};
    ASSERT_EQ(sut->edge2to3()->get(&record), orx::afw::core::ErrorCode::kSuccess);
    EXPECT_EQ(record.edge2to3angle0, static_cast<double>(-40.005F));
    EXPECT_EQ(record.edge2to3angle1, static_cast<double>(-39.945F));
    orx::signal_comm::SignalBus::Instance().Reset();
}

}  // namespace
