// Tests of the generated signal database: the rules that every entry of the
// group table and of the signal table must keep, checked over the real arrays,
// and the vehicle database's values where they are easy to get wrong.
#include "initialfrontsideradarlefthal_e2e_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace initialfrontsideradarlefthal {
namespace {

// References keep the full type of the tables, so the range-for loops below can walk all entries;
// a plain pointer would lose the end of the table.
const auto& groups = initialfrontsideradarlefthal_signal_groups;
const auto& signals = initialfrontsideradarlefthal_signals;

// strnlen stops after 129 bytes, so an entry without a terminator gives a 129-character string
// instead of a read past the array. NameIsZeroPadded relies on that length to detect the missing
// NUL.
std::string NameOf(const std::uint8_t (&name)[129]) {
    return std::string(reinterpret_cast<const char*>(name),
                       strnlen(reinterpret_cast<const char*>(name), sizeof(name)));
}

// The name is NUL-terminated and the rest of the array is zero.
bool NameIsZeroPadded(const std::uint8_t (&name)[129]) {
    const std::size_t length = NameOf(name).size();
    // The length test has to stand beside the scan: for a name that fills all 129 bytes the range
    // to scan is empty, and all_of returns true on an empty range. For a 17-character name, bytes
    // 17 to 128 are scanned, which includes the terminator.
    return length < sizeof(name) &&
           std::all_of(name + length, name + sizeof(name), [](std::uint8_t b) { return b == 0U; });
}

// The array length is deduced from the argument, so reserved fields of different sizes can be
// passed without stating a size that might go stale.
template <std::size_t N>
bool IsZero(const std::uint8_t (&bytes)[N]) {
    return std::all_of(bytes, bytes + N, [](std::uint8_t b) { return b == 0U; });
}

// Returns pointers into the signal table, in table order, so position k in the result is position
// k in the group. The range is not checked here; it relies on the start indices and counts that
// SignalRangesChainFromZeroToTheLastEntry verifies.
std::vector<const SignalAdapter_Signal*> SignalsOf(std::size_t group) {
    std::vector<const SignalAdapter_Signal*> result;
    for (std::size_t k = 0; k < groups[group].nbr_of_signals; ++k) {
        // A start index counts entries of the whole signal table. Detection group 1 follows the 48
        // signals of group 0, so its k = 0 is signals[48].
        result.push_back(&signals[groups[group].signal_start_index + k]);
    }
    return result;
}

// Linear search by full name, group part included. Returns nullptr when nothing matches, so
// callers assert on the result before using it. The first match is the only one as long as names
// are unique, which NamesAreGroupNamePlusRoleAndUnique checks.
const SignalAdapter_Signal* FindSignal(const std::string& name) {
    for (const auto& signal : signals) {
        if (NameOf(signal.name) == name) {
            return &signal;
        }
    }
    return nullptr;
}

// The four kinds of group: their position in the table and what each entry holds.
struct GroupKind {
    const char* label;
    // Index of the kind's first entry in the group table; its entries occupy first to first +
    // count - 1.
    std::size_t first;
    std::size_t count;
    std::uint16_t signal_count;
    // Decoded values take 8 bytes per signal whatever their width, so 48 detection signals need
    // 384 bytes. The equal payload size of 384 bits is a coincidence: status 1 has 208 bytes of
    // storage for 488 payload bits.
    std::uint32_t storage_bytes;
    // Compared with data_length, which is in bits. It is also the bound that the end of each
    // signal must not pass.
    std::uint16_t payload_bits;
    // Later entries of the kind count up from here: detection groups run from 0x4C01 to 0x4C28,
    // object groups from 0x4D01 to 0x4D0A.
    std::uint16_t first_data_id;
};
// The rows must join without gaps, since the tests visit only groups that a row covers: 0 to 39,
// 40 to 49, 50 and 51. Their signals add up to 40 * 48 + 10 * 50 + 26 + 19 = 2465.
constexpr GroupKind kGroupKinds[] = {
    {"detection", 0, 40, 48, 384, 384, 0x4C01},
    {"object", 40, 10, 50, 400, 400, 0x4D01},
    {"status 1", 50, 1, 26, 208, 488, 0x4E01},
    {"status 2", 51, 1, 19, 152, 168, 0x4E02},
};

// Derives the name from the table position alone, so a group in the wrong place fails even if its
// own data are consistent. Index 27 gives RSDS4Detn135To139 (five detections per group), index 49
// gives RSDS4Obj18To19 (two objects per group), and index 51 gives RSDS4SigSts2.
std::string ExpectedGroupName(std::size_t index) {
    char name[32] = {};
    if (index < 40) {
        std::snprintf(name, sizeof(name), "RSDS4Detn%03zuTo%03zu", 5 * index, 5 * index + 4);
    } else if (index < 50) {
        std::snprintf(name, sizeof(name), "RSDS4Obj%02zuTo%02zu", 2 * (index - 40),
                      2 * (index - 40) + 1);
    } else {
        std::snprintf(name, sizeof(name), "RSDS4SigSts%zu", index - 49);
    }
    return name;
}

TEST(SignalGroupTable, EntriesFollowTheRuleOfTheirKind) {
    // The counts in kGroupKinds add up to 52. If the group table grows, this stops the build until
    // the new groups get a row; otherwise the loop would pass them by.
    static_assert(kSignalGroupCount == 52);
    for (const GroupKind& kind : kGroupKinds) {
        for (std::size_t i = kind.first; i < kind.first + kind.count; ++i) {
            // The checks run for 52 groups from the same lines, so the trace is what tells which
            // group failed.
            SCOPED_TRACE(std::string(kind.label) + " group " + std::to_string(i));
            const SignalAdapter_SignalGroup& g = groups[i];
            EXPECT_EQ(NameOf(g.name), ExpectedGroupName(i));
            EXPECT_TRUE(NameIsZeroPadded(g.name));
            EXPECT_EQ(g.reserved0, 0U);
            EXPECT_EQ(g.nbr_of_signals, kind.signal_count);
            // Ties the size to the entry's own signal count, while the next check compares it with
            // the literal in kGroupKinds. Together they also show a kGroupKinds row whose count
            // and byte size disagree.
            EXPECT_EQ(g.signal_values_storage_total_size, 8U * g.nbr_of_signals);
            EXPECT_EQ(g.signal_values_storage_total_size, kind.storage_bytes);
            // The packing index counts from 1, unlike the table index: group 0 has 1 and group 51
            // has 52.
            EXPECT_EQ(g.packing_info.index, i + 1);
            EXPECT_EQ(g.packing_info.payload_bit_offset, 0U);
            EXPECT_EQ(g.profile_name, SIGNAL_DB_E2E_PROFILE_05);
            // IDs follow the position within the kind, not within the table: object group 43 is
            // the fourth of its kind and must have 0x4D01 + 3 = 0x4D04.
            EXPECT_EQ(g.data_id, kind.first_data_id + (i - kind.first));
            EXPECT_EQ(g.data_length, kind.payload_bits);
            EXPECT_EQ(g.offset, 0U);
            EXPECT_EQ(g.max_delta_counter, 14U);
            // Parameters of other profiles stay 0.
            EXPECT_EQ(g.counter_offset, 0U);
            EXPECT_EQ(g.data_id_mode, SIGNAL_DB_E2E_DATA_ID_MODE_BOTH);
            EXPECT_EQ(g.crc_offset, 0U);
            EXPECT_EQ(g.data_nibble_offset, 0U);
            EXPECT_EQ(g.max_delta_counter_init, 0U);
            EXPECT_EQ(g.max_no_new_or_repeated_data, 0U);
            EXPECT_EQ(g.sync_counter_init, 0U);
        }
    }
}

// Each start index must equal the sum of the signal counts before it, which rules out gaps and
// overlaps between groups. The sum is 48 at group 1, 1920 at group 40, 2420 at group 50, 2446 at
// group 51 and 2465 after the last.
TEST(SignalGroupTable, SignalRangesChainFromZeroToTheLastEntry) {
    std::uint32_t next = 0;
    for (std::size_t i = 0; i < kSignalGroupCount; ++i) {
        SCOPED_TRACE(ExpectedGroupName(i));
        EXPECT_EQ(groups[i].signal_start_index, next);
        next += groups[i].nbr_of_signals;
    }
    // The literal pins the index of the last signal. A comparison with kSignalCount alone would
    // still pass if the table and the constant lost the same signals together.
    EXPECT_EQ(next - 1, 2464U);
    EXPECT_EQ(next, kSignalCount);
}

// The E2E checksum covers the data ID, so two groups with the same ID could be taken for one
// another without the check noticing.
TEST(SignalGroupTable, DataIdsAreDistinctAndNonZero) {
    std::set<std::uint16_t> ids;
    for (const auto& g : groups) {
        SCOPED_TRACE(NameOf(g.name));
        EXPECT_NE(g.data_id, 0U);
        // insert reports false in second when the ID is already in the set, so the failure is
        // reported at the later of the two groups.
        EXPECT_TRUE(ids.insert(g.data_id).second);
    }
}

TEST(SignalGroupTable, IndexConstantsNameTheirEntries) {
    struct Case {
        unsigned int index;
        const char* name;
    };
    // Samples the first and last group of the detection and object kinds, one detection group from
    // the middle, and both status groups.
    const Case cases[] = {
        {kSignalGroupIndexRSDS4Detn000To004, "RSDS4Detn000To004"},
        {kSignalGroupIndexRSDS4Detn135To139, "RSDS4Detn135To139"},
        {kSignalGroupIndexRSDS4Detn195To199, "RSDS4Detn195To199"},
        {kSignalGroupIndexRSDS4Obj00To01, "RSDS4Obj00To01"},
        {kSignalGroupIndexRSDS4Obj18To19, "RSDS4Obj18To19"},
        {kSignalGroupIndexRSDS4SigSts1, "RSDS4SigSts1"},
        {kSignalGroupIndexRSDS4SigSts2, "RSDS4SigSts2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to be an ASSERT, because the index is used as a subscript on the next line.
        ASSERT_LT(c.index, kSignalGroupCount);
        EXPECT_EQ(NameOf(groups[c.index].name), c.name);
    }
    // Fixed numbers as well as names: if the constants and the table moved together, the name
    // checks above would still pass.
    EXPECT_EQ(kSignalGroupIndexRSDS4Obj00To01, 40U);
    EXPECT_EQ(kSignalGroupIndexRSDS4SigSts2, 51U);
}

// The slot restarts at 0 in each group. Entry 48 of the signal table is the first signal of group
// 1 and must have slot 0, not 48.
TEST(SignalTable, StorageSlotIsThePositionInTheGroup) {
    for (std::size_t g = 0; g < kSignalGroupCount; ++g) {
        const auto members = SignalsOf(g);
        for (std::size_t k = 0; k < members.size(); ++k) {
            SCOPED_TRACE(NameOf(members[k]->name));
            EXPECT_EQ(members[k]->value_storage_start_index, k);
        }
    }
}

TEST(SignalTable, NamesAreGroupNamePlusRoleAndUnique) {
    std::set<std::string> names;
    for (std::size_t g = 0; g < kSignalGroupCount; ++g) {
        const std::string group = NameOf(groups[g].name);
        for (const SignalAdapter_Signal* s : SignalsOf(g)) {
            const std::string name = NameOf(s->name);
            SCOPED_TRACE(name);
            EXPECT_TRUE(NameIsZeroPadded(s->name));
            // Stops the test if nothing follows the group name; the prefix and capital-letter
            // checks below need at least one character after it.
            ASSERT_GT(name.size(), group.size());
            EXPECT_EQ(name.substr(0, group.size()), group);
            // The role starts with a capital letter, so the group part cannot be longer.
            EXPECT_TRUE(std::isupper(static_cast<unsigned char>(name[group.size()])));
            EXPECT_TRUE(names.insert(name).second);
        }
    }
    // Names are collected through the groups, so the total matches only if the group ranges reach
    // the whole signal table and no name occurs twice.
    EXPECT_EQ(names.size(), kSignalCount);
}

// Table order is not payload order: in status 2, ObjListFaultReason at bit 144 comes before
// TrackStatusInfo at bit 138. Sorting by offset first means each signal needs comparing only with
// the one before it.
TEST(SignalTable, SignalsLieInsideThePayloadWithoutOverlap) {
    for (std::size_t g = 0; g < kSignalGroupCount; ++g) {
        // A mutable copy, since the sort reorders the pointers; the signal table itself stays as
        // it is.
        auto members = SignalsOf(g);
        std::sort(members.begin(), members.end(), [](const auto* a, const auto* b) {
            return a->value_relative_bit_offset < b->value_relative_bit_offset;
        });
        // First bit after the signals seen so far. Range0 at bit 40 with 15 bits moves it to 55. A
        // later start is accepted, so unused bits between signals are allowed.
        int next_free_bit = 0;
        for (const SignalAdapter_Signal* s : members) {
            SCOPED_TRACE(NameOf(s->name));
            EXPECT_GE(s->value_bit_length, 1U);
            EXPECT_LE(s->value_bit_length, 64U);
            EXPECT_GE(s->value_relative_bit_offset, next_free_bit) << "overlaps the signal before";
            next_free_bit = s->value_relative_bit_offset + s->value_bit_length;
            // Ending exactly at the payload length is valid: SWVersMinor of status 1 starts at bit
            // 480, has 8 bits and ends at 488, the whole payload.
            EXPECT_LE(next_free_bit, groups[g].data_length);
        }
    }
}

// Storage widths for unsigned values are 1, 2 or 8 bytes with no 4-byte step: 7 bits take 1 byte,
// 16 bits take 2, and anything from 17 bits up takes 8.
std::uint16_t SmallestUnsignedBytes(unsigned bits) {
    return bits <= 8U ? 1U : (bits <= 16U ? 2U : 8U);
}

// Flag fields are mostly compared as whole values rather than bit by bit, so an extra flag fails
// the test just as a missing one does.
TEST(SignalTable, FlagsAndCodecFollowTheValueType) {
    constexpr std::uint8_t kHasCodec = SIGNAL_DB_SIGNAL_FLAGS_HAS_CODEC_INFO;
    constexpr std::uint8_t kSkip = SIGNAL_DB_SIGNAL_FLAGS_SKIP_MIN_MAX_CALC;
    for (const SignalAdapter_Signal& s : signals) {
        SCOPED_TRACE(NameOf(s.name));
        // Holds for float and enumerated signals too: the payload carries an unsigned raw number,
        // and the value type only says what it is decoded into.
        EXPECT_EQ(s.codec_type, SIGNAL_DB_SIGNAL_CODEC_VALUE_TYPE_UNSIGNED_INTEGER);
        EXPECT_EQ(s.flags & SIGNAL_DB_SIGNAL_FLAGS_TYPE_IS_BOOLEAN, 0);
        EXPECT_EQ(s.reserved0, 0U);
        EXPECT_TRUE(IsZero(s.reserved1));
        EXPECT_TRUE(IsZero(s.reserved2));
        switch (s.value_type) {
            case SIGNAL_DB_SIGNAL_VALUE_TYPE_FLOAT:
                // No skip flag is accepted here, so float limits are always to be tested. They can
                // lie below what the raw bits can express, as with Range0: 300.0 against 327.67.
                EXPECT_EQ(s.flags, kHasCodec);
                EXPECT_EQ(s.codec_flags, SIGNAL_DB_SIGNAL_CODEC_FLAGS_LITTLE_ENDIAN |
                                             SIGNAL_DB_SIGNAL_CODEC_FLAGS_FACTOR_OFFSET_FLOAT);
                EXPECT_EQ(s.value_byte_length, 8U);
                // A positive factor makes the physical value rise with the raw value, so raw 0
                // decodes to the lowest value. The float limit test below depends on that.
                EXPECT_GT(s.value_factor_offset.scale_factor.double_float, 0.0);
                break;
            case SIGNAL_DB_SIGNAL_VALUE_TYPE_UNSIGNED_INTEGER: {
                // Largest number the storage can hold: 255 for 1 byte, 65535 for 2. Eight bytes
                // need their own branch because shifting a 64-bit value by 64 is undefined in C++.
                const std::uint64_t full =
                    s.value_byte_length == 8U
                        ? ~std::uint64_t{0}
                        : (std::uint64_t{1} << (8U * s.value_byte_length)) - 1U;
                // Judged by the storage width, not by the signal's bits. The 16-bit CRC with
                // limits 0 to 65535 fills its 2 bytes, so a limit test could never fail and is
                // skipped. The 4-bit MsgCntr with limits 0 to 15 sits in a byte that can hold 255,
                // so its test stays.
                const bool full_range = s.value_min_max.min.unsigned_int == 0U &&
                                        s.value_min_max.max.unsigned_int == full;
                EXPECT_EQ(s.flags, full_range ? kHasCodec | kSkip : kHasCodec);
                EXPECT_EQ(s.codec_flags, SIGNAL_DB_SIGNAL_CODEC_FLAGS_LITTLE_ENDIAN |
                                             SIGNAL_DB_SIGNAL_CODEC_FLAGS_SKIP_FACTOR_OFFSET_CALC);
                EXPECT_EQ(s.value_byte_length, SmallestUnsignedBytes(s.value_bit_length));
                EXPECT_LE(s.value_min_max.min.unsigned_int, s.value_min_max.max.unsigned_int);
                // Although the codec flags skip the scaling, the entry must still hold the neutral
                // factor 1 and offset 0.
                EXPECT_EQ(s.value_factor_offset.scale_factor.unsigned_int, 1U);
                EXPECT_EQ(s.value_factor_offset.offset.unsigned_int, 0U);
                break;
            }
            case SIGNAL_DB_SIGNAL_VALUE_TYPE_ENUMERATED:
                // The skip flag is required whatever the limits are. The stored maximum still
                // matters, because the byte length is derived from it.
                EXPECT_EQ(s.flags, kHasCodec | kSkip);
                EXPECT_EQ(s.codec_flags, SIGNAL_DB_SIGNAL_CODEC_FLAGS_LITTLE_ENDIAN |
                                             SIGNAL_DB_SIGNAL_CODEC_FLAGS_SKIP_FACTOR_OFFSET_CALC);
                EXPECT_EQ(s.value_min_max.min.unsigned_int, 0U);
                // 2 bytes exactly where the largest enumerator does not fit a signed byte.
                EXPECT_EQ(s.value_byte_length, s.value_min_max.max.unsigned_int > 127U ? 2U : 1U);
                EXPECT_EQ(s.value_factor_offset.scale_factor.unsigned_int, 1U);
                EXPECT_EQ(s.value_factor_offset.offset.unsigned_int, 0U);
                break;
            default:
                // Converted to int because a value of an 8-bit type would be streamed as a
                // character.
                ADD_FAILURE() << "unexpected value type " << int{s.value_type};
        }
    }
}

// The test above derives the expected flag from the limits, so limits and flag that changed
// together would pass it. These fixed totals, 238 unsigned signals in all, catch such a change.
TEST(SignalTable, LimitTestSkippedFor163UnsignedSignalsAndKeptFor75) {
    int skipped = 0;
    int tested = 0;
    for (const SignalAdapter_Signal& s : signals) {
        if (s.value_type == SIGNAL_DB_SIGNAL_VALUE_TYPE_UNSIGNED_INTEGER) {
            ((s.flags & SIGNAL_DB_SIGNAL_FLAGS_SKIP_MIN_MAX_CALC) != 0 ? skipped : tested) += 1;
        }
    }
    EXPECT_EQ(skipped, 163);
    EXPECT_EQ(tested, 75);
}

TEST(SignalTable, FloatLimitsStartAtTheOffsetAndStayWithinTheRawRange) {
    for (const SignalAdapter_Signal& s : signals) {
        if (s.value_type != SIGNAL_DB_SIGNAL_VALUE_TYPE_FLOAT) {
            continue;
        }
        SCOPED_TRACE(NameOf(s.name));
        const double scale = s.value_factor_offset.scale_factor.double_float;
        const double offset = s.value_factor_offset.offset.double_float;
        const double min = s.value_min_max.min.double_float;
        const double max = s.value_min_max.max.double_float;
        // Raw 0 decodes to the offset itself, so the comparison can be exact; RCS0, for example,
        // starts at -40.005.
        EXPECT_EQ(min, offset);
        EXPECT_LT(min, max);
        // Largest raw value of the signal's width, 2^bits - 1: 32767 for 15 bits. With a scale of
        // 0.01 and no offset this reaches 327.67.
        const double reach = std::ldexp(1.0, s.value_bit_length) - 1.0;
        // A limit may equal the largest raw value exactly (ObjLen: 511 * 0.1 + 0.3 = 51.4);
        // allow for the rounding of the product.
        EXPECT_LE(max, reach * scale + offset + 1e-9 * std::fabs(max));
    }
}

// Decoding the edge values by the table's scaling gives the vehicle database's physical values.
TEST(SignalTable, ScalingReachesTheLimitsExactly) {
    struct Case {
        const char* signal;
        std::uint64_t raw;
        double physical;
        // Whether the decoded value lies between the stored limits. A raw value can fit the
        // signal's bits and still be out of range.
        bool within_limits;
    };
    // Pairs a value on a limit with one beyond it where the bits allow both. Range0 raw 30000
    // gives exactly 300.0, and raw 32767 gives 327.67, past the limit. RCS0 raw 255 gives 255 *
    // 0.315 - 40.005 = 40.32, which is the limit itself.
    const Case cases[] = {
        {"RSDS4Detn000To004Range0", 30000U, 300.0, true},
        {"RSDS4Detn000To004Range0", 32767U, 327.67, false},
        {"RSDS4Detn000To004RCS0", 0U, -40.005, true},
        {"RSDS4Detn000To004RCS0", 255U, 40.32, true},
        {"RSDS4Detn000To004EleAng0", 255U, 0.52, false},
        {"RSDS4Detn000To004RngRt0", 16383U, 303.575, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.signal) + " raw " + std::to_string(c.raw));
        const SignalAdapter_Signal* s = FindSignal(c.signal);
        ASSERT_NE(s, nullptr);
        const double value =
            static_cast<double>(c.raw) * s->value_factor_offset.scale_factor.double_float +
            s->value_factor_offset.offset.double_float;
        // The decoded value gets a tolerance, but the limit comparison below gets none: a raw
        // value meant to reach the limit must not land above it through rounding.
        EXPECT_NEAR(value, c.physical, 1e-9);
        EXPECT_EQ(value >= s->value_min_max.min.double_float &&
                      value <= s->value_min_max.max.double_float,
                  c.within_limits);
    }
}

// Compares each group with the first of its kind, which lets the other tests check a value in one
// group and have it hold for its siblings. The status kinds have a single group, so their inner
// loop does not run.
TEST(SignalTable, GroupsOfOneKindDifferOnlyInTheirNames) {
    for (const GroupKind& kind : kGroupKinds) {
        const auto reference = SignalsOf(kind.first);
        const std::size_t reference_prefix = NameOf(groups[kind.first].name).size();
        for (std::size_t g = kind.first + 1; g < kind.first + kind.count; ++g) {
            const auto members = SignalsOf(g);
            const std::size_t prefix = NameOf(groups[g].name).size();
            // Must stop the test on a mismatch, because reference is indexed with positions of
            // members below.
            ASSERT_EQ(members.size(), reference.size());
            for (std::size_t k = 0; k < members.size(); ++k) {
                SCOPED_TRACE(NameOf(members[k]->name));
                // Cutting off the group name leaves the role, so RSDS4Detn025To029Range0 and
                // RSDS4Detn000To004Range0 both become Range0.
                EXPECT_EQ(NameOf(members[k]->name).substr(prefix),
                          NameOf(reference[k]->name).substr(reference_prefix));
                // Every byte after the name; the records have no implicit padding.
                EXPECT_EQ(std::memcmp(&members[k]->flags, &reference[k]->flags,
                                      sizeof(SignalAdapter_Signal) - sizeof(members[k]->name)),
                          0);
            }
        }
    }
}

// Values of the vehicle signal database that a slip would most likely break.
TEST(SignalTable, RolesHoldTheVehicleDatabaseValues) {
    struct Case {
        const char* signal;
        // First bit within the group's payload. In the detection rows a sum shows the position in
        // slot 0 plus the distance to the slot.
        int bit;
        unsigned bits;
        std::uint8_t value_type;
        std::uint16_t bytes;
        double scale;  // FLOAT only
        double max;    // as a double also for integer signals
    };
    constexpr std::uint8_t F = SIGNAL_DB_SIGNAL_VALUE_TYPE_FLOAT;
    constexpr std::uint8_t U = SIGNAL_DB_SIGNAL_VALUE_TYPE_UNSIGNED_INTEGER;
    constexpr std::uint8_t E = SIGNAL_DB_SIGNAL_VALUE_TYPE_ENUMERATED;
    // Detection slots repeat every 69 bits, so slots 2, 3 and 4 add 138, 207 and 276. EleAng2 is
    // expected at 32 + 138 = 170. Integer and enumerated rows carry a scale of 0 as a filler that
    // is not compared.
    const Case cases[] = {
        {"RSDS4Detn000To004CRC", 0, 16, U, 2, 0, 65535},
        {"RSDS4Detn000To004Range0", 40, 15, F, 8, 0.01, 300.0},
        {"RSDS4Detn025To029EleAng2", 32 + 138, 8, F, 8, 0.004, 0.5},
        {"RSDS4Detn100To104Mode3", 55 + 207, 2, E, 1, 0, 3},
        {"RSDS4Detn195To199RCS4", 93 + 276, 8, F, 8, 0.315, 40.32},
        {"RSDS4Detn195To199DynPrPty4", 92 + 276, 1, E, 1, 0, 1},
        {"RSDS4Obj00To01LatPos1", 40, 13, F, 8, 0.0625, 255.9375},
        {"RSDS4Obj06To07RefPt1", 364, 4, E, 1, 0, 9},
        {"RSDS4Obj18To19StdLongAccl1", 384, 6, F, 8, 0.1, 5.0},
        {"RSDS4Obj18To19MsgCntr", 392, 4, U, 1, 0, 15},
        {"RSDS4Obj10To11Confidance0", 193, 7, U, 1, 0, 100},
        {"RSDS4SigSts1TimeStamp0", 24, 64, U, 8, 0, 18446744073709551615.0},
        {"RSDS4SigSts1TimeStamp1", 88, 64, U, 8, 0, 18446744073709551615.0},
        {"RSDS4SigSts1TimeStamp2", 152, 64, U, 8, 0, 18446744073709551615.0},
        {"RSDS4SigSts1TimeStamp3", 216, 64, U, 8, 0, 18446744073709551615.0},
        {"RSDS4SigSts1XAxisOffs", 280, 16, F, 8, 0.00145204372, 25.0},
        {"RSDS4SigSts1YAxisOffs", 296, 16, F, 8, 0.00145, 25.0},
        {"RSDS4SigSts1ZAxisOffs", 312, 16, F, 8, 0.00145240648, 25.0},
        {"RSDS4SigSts1DtnListFaultReason", 424, 8, E, 2, 0, 128},
        {"RSDS4SigSts1SWVersMinor", 480, 8, U, 1, 0, 255},
        {"RSDS4SigSts2TimeStampObj", 24, 64, U, 8, 0, 18446744073709551615.0},
        {"RSDS4SigSts2CommFltReason", 130, 8, E, 2, 0, 128},
        {"RSDS4SigSts2ObjListFaultReason", 144, 8, E, 2, 0, 128},
        {"RSDS4SigSts2TrackStatusInfo", 138, 3, E, 1, 0, 7},
        {"RSDS4SigSts2CalPrgrsSts", 152, 7, U, 1, 0, 100},
        {"RSDS4SigSts2RdrStsObj", 162, 2, E, 1, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal);
        const SignalAdapter_Signal* s = FindSignal(c.signal);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->value_relative_bit_offset, c.bit);
        EXPECT_EQ(s->value_bit_length, c.bits);
        EXPECT_EQ(s->value_type, c.value_type);
        EXPECT_EQ(s->value_byte_length, c.bytes);
        // The value type decides which member holds the limit: double_float for floats,
        // unsigned_int for the rest. Scale is checked for floats only;
        // FlagsAndCodecFollowTheValueType already requires 1 for the others.
        if (c.value_type == F) {
            // Exact comparison works because no arithmetic is involved; a factor with dropped
            // digits, such as 0.00145 in place of 0.00145204372, fails.
            EXPECT_EQ(s->value_factor_offset.scale_factor.double_float, c.scale);
            EXPECT_EQ(s->value_min_max.max.double_float, c.max);
        } else {
            // As doubles, 18446744073709551615 and the integers just below it all become 2^64, so
            // this line cannot tell them apart. That is why the timestamp is compared again as an
            // integer after the loop.
            EXPECT_EQ(static_cast<double>(s->value_min_max.max.unsigned_int), c.max);
        }
    }
    // The largest limit is the whole 64-bit range, not its rounded double.
    EXPECT_EQ(FindSignal("RSDS4SigSts1TimeStamp2")->value_min_max.max.unsigned_int,
              18446744073709551615U);
}

// A signal's position is also its value slot, so two swapped entries would deliver their values to
// each other's record members. Each position is therefore compared, not just the set of names.
TEST(SignalTable, StatusSignalsStandInRecordMemberOrder) {
    struct Case {
        std::size_t group;
        std::vector<std::string> roles;
    };
    const Case cases[] = {
        {50, {"Counter",
              "CRC",
              "Blockage",
              "DtnListFaultReason",
              "DtnListSysSftyFailureFlag",
              "Interference",
              "RdrEmsnSts",
              "RdrStsDetn",
              "RSPStatusInfo",
              "ScanID",
              "TimeStamp0",
              "TimeStamp1",
              "TimeStamp2",
              "TimeStamp3",
              "TimeStampStatus",
              "SWVersMajor",
              "SWVersMinor",
              "IfVersMajor",
              "IfVersMinor",
              "XAxisOffs",
              "YAxisOffs",
              "ZAxisOffs",
              "XOrientAng",
              "YOrientAng",
              "ZOrientAng",
              "PhaseNoise"}},
        {51,
         {"Counter", "CRC", "ScanID", "TimeStampObj", "InterferenceLev", "StateMachineStatus",
          "AziMisAlnmntAng", "EleMisAlnmntAng", "BlockageLev", "CalRltSts", "ObjSysSftyFailureFlag",
          "CommFltReason", "StsSysSftyFailureFlag", "CalPrgrsSts", "ObjListFaultReason", "CalSts",
          "RdrStsObj", "TrackStatusInfo", "PCANSyncStatusInfo"}},
    };
    for (const Case& c : cases) {
        const std::string group = NameOf(groups[c.group].name);
        SCOPED_TRACE(group);
        const auto members = SignalsOf(c.group);
        // Guards the subscript into roles: 26 names are expected for group 50 and 19 for group 51.
        ASSERT_EQ(members.size(), c.roles.size());
        for (std::size_t k = 0; k < members.size(); ++k) {
            EXPECT_EQ(NameOf(members[k]->name), group + c.roles[k]) << "position " << k;
        }
    }
}

}  // namespace
}  // namespace initialfrontsideradarlefthal
