// The decode plan: the database's edge cases, agreement with a bit-by-bit
// reference decoder on random payloads of all 52 groups, the fields that the
// single-load path cannot reach, limits, the tables it refuses, and plans
// shared by groups of one layout.
#include "orx/e2e/decode_plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e_test_support.h"
#include "orx/e2e/signal_storage_buffer.h"
#include "orx/testing/counting_memory_resource.h"
#include "orx/testing/e2e_faults.h"

namespace {

using e2e_test::Bytes;
using orx::e2e::DecodePlan;
using orx::e2e::SignalGroupContext;
using Values = orx::memory::BoundedVector<SignalAdapter_SignalValue>;

// Tells which member of the value slots is meaningful: scaled signals use double_float for value,
// scale, offset and limits, the others unsigned_int.
bool IsScaled(const SignalAdapter_Signal& signal) {
    return (signal.codec_flags & SIGNAL_DB_SIGNAL_CODEC_FLAGS_FACTOR_OFFSET_FLOAT) != 0;
}

// What decoding must give for `signal`: the value's bits and whether it is
// outside the limits, computed bit by bit and with the arithmetic spelled out.
struct Expected {
    // For a scaled signal this is the bit pattern of the double, otherwise the raw integer. One
    // integer comparison then serves both kinds, and it demands doubles equal to the last bit.
    std::uint64_t bits;
    bool outside;
};

Expected Reference(const SignalAdapter_Signal& signal, const std::uint8_t* payload) {
    const std::uint64_t raw = e2e_test::ReferenceReadBits(
        payload, static_cast<std::size_t>(signal.value_relative_bit_offset),
        signal.value_bit_length);
    // A signal that skips the limit test is never outside, whatever its value, and so adds nothing
    // to the expected count.
    const bool tested = (signal.flags & SIGNAL_DB_SIGNAL_FLAGS_SKIP_MIN_MAX_CALC) == 0;
    if (!IsScaled(signal)) {
        // Integer limits are inclusive and compared exactly, without the tolerance that scaled
        // values get.
        const bool outside = tested && (raw < signal.value_min_max.min.unsigned_int ||
                                        raw > signal.value_min_max.max.unsigned_int);
        return {raw, outside};
    }
    const double scale = signal.value_factor_offset.scale_factor.double_float;
    const double value =
        e2e_test::ReferenceScale(raw, scale, signal.value_factor_offset.offset.double_float);
    // Within a millionth of a raw step of a limit counts as on it.
    const double tolerance = std::fabs(scale) * 1e-6;
    // The tolerance uses the absolute scale, so it stays positive when the scale is negative. With
    // scale -0.5 it is 5e-7: a value of 2.0 at a minimum of 2.0 is inside, while 1.5, one raw step
    // further, is outside.
    const bool outside = tested && (value < signal.value_min_max.min.double_float - tolerance ||
                                    value > signal.value_min_max.max.double_float + tolerance);
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return {bits, outside};
}

// Decodes `payload` with a plan of the group and compares every slot with the
// reference; returns the plan's out-of-limits count.
std::size_t DecodeAndCompare(const SignalGroupContext& context, const Bytes& payload) {
    // Each call builds a new plan, so nothing carries over from an earlier payload. The checks are
    // EXPECT rather than ASSERT because a fatal assertion cannot be used in a function that
    // returns a value.
    const std::size_t count = context.signal_group_->nbr_of_signals;
    DecodePlan sut;
    EXPECT_TRUE(sut.Build(context.signals_, count, payload.size()));
    Values values{count};
    const std::size_t outside = sut.Decode(payload.data(), values);
    EXPECT_EQ(values.size(), count);
    std::size_t expected_outside = 0;
    // The second bound keeps the loop from reading slots that do not exist when decoding gave
    // fewer values than expected; the size check above has then already failed.
    for (std::size_t i = 0; i < count && i < values.size(); ++i) {
        const Expected expected = Reference(context.signals_[i], payload.data());
        EXPECT_EQ(values[i].unsigned_int, expected.bits)
            << e2e_test::NameOf(context.signals_[i].name);
        // Each out-of-limits signal counts once, so the sum must equal the single number that
        // Decode returns for the whole group.
        expected_outside += expected.outside ? 1U : 0U;
    }
    EXPECT_EQ(outside, expected_outside);
    return outside;
}

void AgreesWithTheReferenceOnEveryGroup() {
    // The fixed seed gives the same payloads on every run, so a failure can be repeated.
    std::mt19937 random{2024};
    for (unsigned group = 0; group < e2e_test::kGroupCount; ++group) {
        const SignalGroupContext context = e2e_test::DatabaseContext(group);
        SCOPED_TRACE(e2e_test::NameOf(context.signal_group_->name));
        // The database gives the group length in bits, while payloads and Build work in bytes.
        const std::size_t length = context.signal_group_->data_length / 8U;
        for (int round = 0; round < 40; ++round) {
            DecodeAndCompare(context, e2e_test::RandomBytes(random, length));
        }
        // All bits set: every field at its largest raw value.
        DecodeAndCompare(context, Bytes(length, 0xFF));
    }
}

TEST(DecoderTest, AgreesWithTheReferenceOnRandomPayloadsOfEveryGroup) {
    AgreesWithTheReferenceOnEveryGroup();
}

// Where the processor decodes eight slots at a time, the steps of other
// machines must give the same values too.
TEST(DecoderTest, AgreesWithTheReferenceWithoutLaneGroups) {
    // The guard has a name so that it lives to the end of the test; the plans are both built and
    // run inside the call below, while it is in force.
    const orx::testing::ScopedE2eDecodeWithoutLanes without_lanes;
    AgreesWithTheReferenceOnEveryGroup();
}

// A payload of zeros for one database group, with chosen raw fields.
class DatabaseGroupTest : public ::testing::Test {
  protected:
    // Prepares the fixture for one group and must come before Set and Decode. Calling it again
    // zeroes the payload, so fields set for an earlier group are gone.
    void Use(unsigned group) {
        context_ = e2e_test::DatabaseContext(group);
        payload_.assign(context_.signal_group_->data_length / 8U, 0);
        values_ = Values{context_.signal_group_->nbr_of_signals};
        // A failed assertion here returns from Use only; the calling test is marked as failed but
        // goes on.
        ASSERT_TRUE(
            sut_.Build(context_.signals_, context_.signal_group_->nbr_of_signals, payload_.size()));
    }
    // Finds the signal by group name plus role, and SignalIndex throws if there is none. Only the
    // bits of that field are rewritten, ones and zeros alike, so a second Set of the same role
    // replaces the first and leaves the neighbours alone. The index returned is also the slot in
    // values_, because slots are numbered by position.
    std::size_t Set(std::string_view role, std::uint64_t raw) {
        const std::size_t index = e2e_test::SignalIndex(context_, role);
        const SignalAdapter_Signal& signal = context_.signals_[index];
        e2e_test::ReferenceWriteBits(payload_.data(),
                                     static_cast<std::size_t>(signal.value_relative_bit_offset),
                                     signal.value_bit_length, raw);
        return index;
    }
    // The same values_ takes the result of every decode, so a test must read a slot before it
    // decodes again.
    std::size_t Decode() { return sut_.Decode(payload_.data(), values_); }

    SignalGroupContext context_{};
    Bytes payload_;
    Values values_;
    DecodePlan sut_;
};

TEST_F(DatabaseGroupTest, DetectionRangeAtAndBeyondItsMaximum) {
    Use(0);
    // One raw step is 0.01, so 30000 gives 300.00, the last value within the limits. The other
    // fields are zero and must be within theirs for the count to be 0.
    const std::size_t range = Set("Range0", 30000);
    EXPECT_EQ(Decode(), 0U);
    EXPECT_DOUBLE_EQ(values_[range].double_float, 300.0);

    // 32767 * 0.01 is 327.67. The value is reported as it is, not clamped to 300, and only the
    // count tells that it is outside.
    Set("Range0", 32767);
    EXPECT_EQ(Decode(), 1U) << "kept, but counted out of limits";
    EXPECT_DOUBLE_EQ(values_[range].double_float, 327.67);
}

TEST_F(DatabaseGroupTest, DetectionRcsReachesBothLimitsExactly) {
    Use(3);
    // The value is raw * 0.315 - 40.005: raw 0 gives the minimum -40.005, and raw 255 gives 80.325
    // - 40.005 = 40.32, the maximum. Neither may be counted, even if rounding puts the double
    // slightly off the limit.
    const std::size_t rcs = Set("RCS4", 0);
    EXPECT_EQ(Decode(), 0U);
    EXPECT_DOUBLE_EQ(values_[rcs].double_float, -40.005);
    Set("RCS4", 255);
    EXPECT_EQ(Decode(), 0U);
    EXPECT_DOUBLE_EQ(values_[rcs].double_float, 40.32);
    // RCS4 ends at bit 376; the bits after it carry nothing.
    payload_[47] = static_cast<std::uint8_t>(payload_[47] | 0xFEU);
    // Byte 47 holds bits 376 to 383, and 0xFE sets 377 to 383, the seven just after the field. Bit
    // 376 itself is untouched, so the value and the count must stay the same.
    EXPECT_EQ(Decode(), 0U);
    EXPECT_DOUBLE_EQ(values_[rcs].double_float, 40.32);
}

TEST_F(DatabaseGroupTest, ElevationBeyondItsLimitIsCounted) {
    Use(39);
    const std::size_t elevation = Set("EleAng2", 255);
    EXPECT_EQ(Decode(), 1U);
    EXPECT_DOUBLE_EQ(values_[elevation].double_float, 0.52);
}

TEST_F(DatabaseGroupTest, StatusTimeStampsAreDecodedWhole) {
    Use(e2e_test::kStatusGroup1);
    const char* roles[] = {"TimeStamp0", "TimeStamp1", "TimeStamp2", "TimeStamp3"};
    // These patterns expose a detour through double, which has 53 significant bits:
    // 0x8000000000000001 would lose its lowest bit. The first and third have a different value in
    // each byte, so swapped bytes would show as well.
    const std::uint64_t stamps[] = {0x8877665544332211ULL, ~0ULL, 0x0123456789ABCDEFULL,
                                    0x8000000000000001ULL};
    std::size_t index[4];
    for (int i = 0; i < 4; ++i) {
        index[i] = Set(roles[i], stamps[i]);
    }
    // All four stamps are written before the one decode, so a field that spilled into its
    // neighbour would be seen.
    EXPECT_EQ(Decode(), 0U);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(roles[i]);
        EXPECT_EQ(values_[index[i]].unsigned_int, stamps[i]);
    }
}

TEST_F(DatabaseGroupTest, EightBitFaultReasonsKeepValuesAbove127) {
    struct Case {
        unsigned group;
        const char* role;
    };
    for (const Case c : {Case{e2e_test::kStatusGroup1, "DtnListFaultReason"},
                         Case{e2e_test::kStatusGroup2, "CommFltReason"},
                         Case{e2e_test::kStatusGroup2, "ObjListFaultReason"}}) {
        SCOPED_TRACE(c.role);
        // The cases come from two groups, so the plan, the payload and the value slots are set up
        // anew for each.
        Use(c.group);
        // As a signed byte, 128 would read as -128 and 255 as -1; both must come out as positive
        // numbers.
        const std::size_t index = Set(c.role, 128);
        EXPECT_EQ(context_.signals_[index].value_byte_length, 2U);
        Decode();
        EXPECT_EQ(values_[index].unsigned_int, 128U);
        Set(c.role, 255);
        Decode();
        EXPECT_EQ(values_[index].unsigned_int, 255U);
    }
}

TEST_F(DatabaseGroupTest, ObjectFieldsInTheLastBytes) {
    // Object groups run from 40 to 49, so this is the last of them.
    Use(e2e_test::kFirstObjectGroup + 9);
    // Raw 50 gives 5.0 and is the last value inside the limits; raw 51, set further down, is the
    // first one counted.
    const std::size_t accel = Set("StdLongAccl1", 50);
    const std::size_t counter = Set("MsgCntr", 15);
    EXPECT_EQ(Decode(), 0U);
    EXPECT_DOUBLE_EQ(values_[accel].double_float, 5.0);
    EXPECT_EQ(values_[counter].unsigned_int, 15U);
    Set("StdLongAccl1", 51);
    EXPECT_EQ(Decode(), 1U);
}

TEST_F(DatabaseGroupTest, IntegerLimitsAreTested) {
    Use(e2e_test::kStatusGroup2);
    // 100 is the last level inside the limits. 101 is counted as outside but still stored
    // unchanged.
    Set("InterferenceLev", 100);
    EXPECT_EQ(Decode(), 0U);
    const std::size_t level = Set("InterferenceLev", 101);
    EXPECT_EQ(Decode(), 1U);
    EXPECT_EQ(values_[level].unsigned_int, 101U);
}

// Hand-made groups for what the database lacks.
struct LayoutCase {
    const char* label;
    // Payload length in bytes. Every field in signals must end within length * 8 bits, or Build
    // refuses the table.
    std::size_t length;
    std::vector<SignalAdapter_Signal> signals;
};

TEST(DecoderLayoutTest, FieldsEveryPathMustReach) {
    using e2e_test::MakeScaled;
    using e2e_test::MakeUnsigned;
    // The offsets set fields against the payload's end and the width of an 8-byte load. B at bit
    // 71 is the last of 72 bits. Wide at bit 3 ends at bit 66 and so touches nine bytes, more than
    // one load holds. A 57-bit field at bit 7 ends at bit 63 and just fits. Tail fills bits 121 to
    // 127 of 16 bytes, where a load starting at its own byte 15 would run past the end.
    const LayoutCase cases[] = {
        {"signal ending on the last bit",
         9,
         {MakeUnsigned("A", 60, 11), MakeUnsigned("B", 71, 1),
          MakeScaled("C", 0, 5, 0.5, 1, 1, 9)}},
        {"64-bit field over nine bytes",
         12,
         {MakeUnsigned("Wide", 3, 64), MakeUnsigned("Rest", 67, 29)}},
        {"64-bit field ending on the last bit",
         9,
         {MakeUnsigned("A", 0, 8), MakeUnsigned("B", 8, 64)}},
        {"payload shorter than one load",
         5,
         {MakeUnsigned("A", 0, 3), MakeScaled("B", 3, 30, 0.25, -7, -7, 100),
          MakeUnsigned("C", 33, 7)}},
        {"scaled 64-bit field", 10, {MakeScaled("Big", 16, 64, 0.5, 0, 0, 1e30)}},
        {"wide tested integer", 10, {MakeUnsigned("Wide", 5, 60, 7, 1ULL << 59, true)}},
        {"57-bit fields off a byte boundary",
         24,
         {MakeUnsigned("A", 7, 57), MakeUnsigned("B", 64, 64),
          MakeScaled("C", 135, 57, 1e-3, 0, 0, 1e12)}},
        {"52-bit integer, the widest on the single load",
         10,
         {MakeUnsigned("A", 4, 52, 3, 1ULL << 51, true)}},
        {"field before the end that needs an earlier load",
         16,
         {MakeScaled("Tail", 121, 7, 0.1, 0, 0, 10), MakeUnsigned("Head", 0, 16)}},
    };
    std::mt19937 random{99};
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The context points into this object's group and signals, so the database must stay alive
        // while its contexts are in use.
        const auto database = e2e_test::MakeDatabase(e2e_test::MakeGroup("G", c.length), c.signals);
        for (int round = 0; round < 200; ++round) {
            DecodeAndCompare(database.Context(), e2e_test::RandomBytes(random, c.length));
        }
        // These two payloads reach both limits for certain, which random ones may not: for the
        // 60-bit field limited to 7 and 2^59, all ones give 2^60 - 1, above the maximum, and all
        // zeros give 0, below the minimum.
        DecodeAndCompare(database.Context(), Bytes(c.length, 0xFF));
        DecodeAndCompare(database.Context(), Bytes(c.length, 0x00));
    }
}

TEST(DecoderLayoutTest, LimitsOfAFallingScaleAndOfAnEmptyRange) {
    // With a negative scale the order of the limits turns round in raw terms: the maximum 8.0
    // belongs to the smaller raw value and the minimum 2.0 to the larger. The second signal has
    // its minimum 5.0 above its maximum 4.0, so no value can be inside.
    const auto database = e2e_test::MakeDatabase(
        e2e_test::MakeGroup("G", 8), {e2e_test::MakeScaled("Falling", 0, 8, -0.5, 10.0, 2.0, 8.0),
                                      e2e_test::MakeScaled("Empty", 8, 8, 1.0, 0.0, 5.0, 4.0)});
    DecodePlan sut;
    ASSERT_TRUE(sut.Build(database.signals.data(), 2, 8));
    Values values{2};
    // Falling: raw 4 gives 8.0 and raw 16 gives 2.0, the limits.
    struct Case {
        std::uint8_t raw;
        std::size_t outside;  // the empty range adds one always
    };
    // Raw 3 gives 8.5 and raw 17 gives 1.5, each one step outside, so the count is 2 with the
    // empty range. Raw 4, 10 and 16 give 8.0, 5.0 and 2.0, which are inside and leave 1.
    for (const Case c : {Case{3, 2}, Case{4, 1}, Case{10, 1}, Case{16, 1}, Case{17, 2}}) {
        SCOPED_TRACE(static_cast<int>(c.raw));
        Bytes payload(8, 0);
        payload[0] = c.raw;
        EXPECT_EQ(sut.Decode(payload.data(), values), c.outside);
        EXPECT_DOUBLE_EQ(values[0].double_float, 10.0 - 0.5 * c.raw);
    }
}

TEST(DecoderLayoutTest, RefusesTablesItCannotDecode) {
    struct Case {
        const char* label;
        // The lambdas below capture nothing, so they convert to this plain function pointer.
        void (*change)(SignalAdapter_Signal&);
    };
    // Each change is applied to a fresh copy of one valid signal, 8 bits at offset 0 of an 8-byte
    // payload, so the refusal can be traced to that change. In the last case the field would end
    // after bit 57 + 8 = 65, one more than the 64 there are.
    const Case cases[] = {
        {"slot other than its position",
         [](SignalAdapter_Signal& s) { s.value_storage_start_index = 1; }},
        {"no codec information", [](SignalAdapter_Signal& s) { s.flags = 0; }},
        {"big endian",
         [](SignalAdapter_Signal& s) {
             // Assigning the flags drops the little-endian flag and keeps the scaling, so byte
             // order alone is at fault.
             s.codec_flags = SIGNAL_DB_SIGNAL_CODEC_FLAGS_FACTOR_OFFSET_FLOAT;
         }},
        {"signed raw value",
         [](SignalAdapter_Signal& s) {
             s.codec_type = SIGNAL_DB_SIGNAL_CODEC_VALUE_TYPE_SIGNED_INTEGER;
         }},
        {"scaled and unscaled at once",
         [](SignalAdapter_Signal& s) {
             s.codec_flags |= SIGNAL_DB_SIGNAL_CODEC_FLAGS_SKIP_FACTOR_OFFSET_CALC;
         }},
        {"float without scaling",
         [](SignalAdapter_Signal& s) {
             // The value type is still float, but nothing says how to get one from the raw
             // integer.
             s.codec_flags = SIGNAL_DB_SIGNAL_CODEC_FLAGS_LITTLE_ENDIAN;
         }},
        {"scaled integer",
         [](SignalAdapter_Signal& s) {
             s.value_type = SIGNAL_DB_SIGNAL_VALUE_TYPE_UNSIGNED_INTEGER;
         }},
        {"signed value type",
         [](SignalAdapter_Signal& s) {
             s.value_type = SIGNAL_DB_SIGNAL_VALUE_TYPE_SIGNED_INTEGER;
         }},
        {"infinite scale",
         [](SignalAdapter_Signal& s) {
             s.value_factor_offset.scale_factor.double_float = INFINITY;
         }},
        {"no bits", [](SignalAdapter_Signal& s) { s.value_bit_length = 0; }},
        {"65 bits", [](SignalAdapter_Signal& s) { s.value_bit_length = 65; }},
        {"negative offset", [](SignalAdapter_Signal& s) { s.value_relative_bit_offset = -1; }},
        {"one bit beyond the payload",
         [](SignalAdapter_Signal& s) { s.value_relative_bit_offset = 57; }},
    };
    const auto good = e2e_test::MakeDatabase(e2e_test::MakeGroup("G", 8),
                                             {e2e_test::MakeScaled("S", 0, 8, 0.5, 0, 0, 100)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DecodePlan sut;
        // The good build comes first so that the refused one has a working plan to leave intact.
        ASSERT_TRUE(sut.Build(good.signals.data(), 1, 8));
        SignalAdapter_Signal bad = good.signals[0];
        c.change(bad);
        EXPECT_FALSE(sut.Build(&bad, 1, 8));
        EXPECT_EQ(sut.size(), 1U) << "a refused build leaves the plan as it was";
        Values values{1};
        Bytes payload(8, 0);
        // Raw 4 at scale 0.5 decodes to 2.0, which shows that the plan still works by the old
        // table, not just that its size is unchanged.
        payload[0] = 4;
        sut.Decode(payload.data(), values);
        EXPECT_DOUBLE_EQ(values[0].double_float, 2.0);
    }
    DecodePlan sut;
    // A null table is refused when signals are promised, but accepted for a count of 0, which
    // gives an empty plan.
    EXPECT_FALSE(sut.Build(nullptr, 1, 8));
    EXPECT_TRUE(sut.Build(nullptr, 0, 8));
    EXPECT_EQ(sut.size(), 0U);
}

// Plans are shared by layout: the decoded tables, not where they lie.
orx::e2e::SharedDecodePlan AcquireFor(unsigned group) {
    const SignalGroupContext context = e2e_test::DatabaseContext(group);
    return orx::e2e::SharedDecodePlan::Acquire(context.signals_,
                                               context.signal_group_->nbr_of_signals,
                                               context.signal_group_->data_length / 8U);
}

TEST(SharedDecodePlanTest, GroupsOfOneLayoutShareOnePlan) {
    // All handles are kept until the clear below, since the use counts checked later are the
    // numbers of handles alive at once.
    std::vector<orx::e2e::SharedDecodePlan> plans;
    for (unsigned group = 0; group < e2e_test::kGroupCount; ++group) {
        plans.push_back(AcquireFor(group));
        ASSERT_TRUE(plans.back());
    }
    for (unsigned group = 0; group < e2e_test::kGroupCount; ++group) {
        SCOPED_TRACE(group);
        // Groups 0 to 39 map to 0, groups 40 to 49 map to 40, and the two status groups each stand
        // for themselves.
        const unsigned first_of_layout = group < e2e_test::kFirstObjectGroup ? 0U
                                         : group < e2e_test::kStatusGroup1
                                             ? e2e_test::kFirstObjectGroup
                                             : group;
        // Comparing addresses proves that the plan is the same object, not an equal copy.
        EXPECT_EQ(&*plans[group], &*plans[first_of_layout]);
    }
    EXPECT_EQ(plans[0].use_count(), 40U);
    EXPECT_EQ(plans[e2e_test::kFirstObjectGroup].use_count(), 10U);
    EXPECT_NE(&*plans[e2e_test::kStatusGroup1], &*plans[e2e_test::kStatusGroup2]);
    EXPECT_NE(&*plans[0], &*plans[e2e_test::kFirstObjectGroup]);

    // A copy shares, a moved-from handle is empty, the last holder frees.
    orx::e2e::SharedDecodePlan copy = plans[e2e_test::kStatusGroup2];
    // One handle is in the vector and one is the copy.
    EXPECT_EQ(copy.use_count(), 2U);
    orx::e2e::SharedDecodePlan moved = std::move(copy);
    EXPECT_FALSE(copy);  // NOLINT(bugprone-use-after-move): moved-from state is specified
    // An empty handle may still be dereferenced and then shows a plan of size 0.
    EXPECT_EQ(copy->size(), 0U);
    plans.clear();
    EXPECT_EQ(moved.use_count(), 1U);
    EXPECT_EQ(moved->size(), 19U);
}

TEST(SharedDecodePlanTest, TablesThatDecodeDifferentlyDoNotShare) {
    struct Case {
        const char* label;
        void (*change)(SignalAdapter_Signal&);
    };
    const Case cases[] = {
        {"scale",
         [](SignalAdapter_Signal& s) { s.value_factor_offset.scale_factor.double_float = 0.02; }},
        {"offset",
         [](SignalAdapter_Signal& s) { s.value_factor_offset.offset.double_float = -1.0; }},
        {"bit offset", [](SignalAdapter_Signal& s) { s.value_relative_bit_offset = 41; }},
        {"bit length", [](SignalAdapter_Signal& s) { s.value_bit_length = 14; }},
        {"maximum", [](SignalAdapter_Signal& s) { s.value_min_max.max.double_float = 250.0; }},
        {"limits not tested",
         [](SignalAdapter_Signal& s) {
             s.flags =
                 static_cast<std::uint8_t>(s.flags | SIGNAL_DB_SIGNAL_FLAGS_SKIP_MIN_MAX_CALC);
         }},
    };
    const SignalGroupContext context = e2e_test::DatabaseContext(0);
    const orx::e2e::SharedDecodePlan original = AcquireFor(0);
    const std::size_t range = e2e_test::SignalIndex(context, "Range0");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The signals are copied because the database tables are const; only the copy is changed.
        std::vector<SignalAdapter_Signal> signals(context.signals_, context.signals_ + 48);
        c.change(signals[range]);
        const auto changed = orx::e2e::SharedDecodePlan::Acquire(signals.data(), 48, 48);
        ASSERT_TRUE(changed);
        EXPECT_NE(&*changed, &*original);
        // If the changed table had joined the original plan, this count would be 2.
        EXPECT_EQ(original.use_count(), 1U);
    }
    // Other names, the same layout: shared.
    std::vector<SignalAdapter_Signal> renamed(context.signals_, context.signals_ + 48);
    for (auto& signal : renamed) {
        e2e_test::CopyName(signal.name, "Other");
    }
    // The shared plan is found although the table lies at another address and its names differ, so
    // neither takes part in the comparison.
    EXPECT_EQ(&*orx::e2e::SharedDecodePlan::Acquire(renamed.data(), 48, 48), &*original);
    // A refused table gives no plan.
    renamed[range].value_bit_length = 0;
    EXPECT_FALSE(orx::e2e::SharedDecodePlan::Acquire(renamed.data(), 48, 48));
}

TEST(SharedDecodePlanTest, PlansOfAnotherMemoryResourceAreNotShared) {
    const orx::e2e::SharedDecodePlan outside = AcquireFor(0);
    // Declared outside the block so that it outlives the plans allocated from it and can be asked
    // about leftovers at the end.
    orx::testing::CountingMemoryResource counting;
    {
        // Declared before the handles, so it is destroyed after them and the resource is still the
        // default when they release their plan.
        const orx::testing::ScopedDefaultResource scoped{&counting};
        const orx::e2e::SharedDecodePlan first = AcquireFor(0);
        EXPECT_NE(&*first, &*outside);
        const std::size_t blocks = counting.blocks_in_use();
        EXPECT_GT(blocks, 0U) << "the plan comes from the default resource";
        // Group 1 has the layout of group 0, so this must find the plan just made and leave the
        // number of blocks in use as it was.
        const orx::e2e::SharedDecodePlan second = AcquireFor(1);
        EXPECT_EQ(&*second, &*first);
        EXPECT_EQ(counting.blocks_in_use(), blocks);
    }
    EXPECT_EQ(counting.blocks_in_use(), 0U);
}

TEST(SharedDecodePlanTest, AcquireAndReleaseFromManyThreads) {
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    // Each thread writes only its own element and the vector is not resized, so no lock is needed;
    // the main thread reads it after the joins.
    std::vector<const DecodePlan*> seen(kThreads, nullptr);
    // This handle keeps the plan of groups 0 to 39 alive throughout, so every thread must get this
    // very address, whichever of those groups it asks for.
    const orx::e2e::SharedDecodePlan held = AcquireFor(5);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &seen] {
            for (int round = 0; round < 200; ++round) {
                const auto plan = AcquireFor(static_cast<unsigned>((t + round) % 40));
                // No handle outside the threads holds the status plan, so it can be freed and
                // built again while other threads ask for it.
                const auto status = AcquireFor(e2e_test::kStatusGroup1);
                if (round == 0) {
                    seen[static_cast<std::size_t>(t)] = &*plan;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const DecodePlan* plan : seen) {
        EXPECT_EQ(plan, &*held);
    }
    // With all threads joined only one handle is left; a higher count would mean that a release
    // was lost.
    EXPECT_EQ(held.use_count(), 1U);
}

TEST(DecoderLayoutTest, DecodeNeedsRoomForEveryValue) {
    const SignalGroupContext context = e2e_test::DatabaseContext(0);
    DecodePlan sut;
    ASSERT_TRUE(sut.Build(context.signals_, 48, 48));
    // The group has 48 values and room for 47, so Decode must throw rather than write past the
    // end.
    Values too_small{47};
    const Bytes payload(48, 0);
    EXPECT_THROW(sut.Decode(payload.data(), too_small), std::bad_alloc);
}

}  // namespace
