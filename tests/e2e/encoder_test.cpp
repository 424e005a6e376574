// The group encoder: round trips through the decoder for all 52 groups, also
// of values that went through single precision, values it must refuse, and
// what it leaves untouched.
#include "orx/e2e/group_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "e2e_test_support.h"
#include "orx/e2e/decode_plan.h"

namespace {

using e2e_test::Bytes;
using orx::afw::core::ErrorCode;
using orx::e2e::EncodeRounding;
using orx::e2e::GroupEncoder;
using Value = SignalAdapter_SignalValue;

bool IsScaled(const SignalAdapter_Signal& signal) {
    return (signal.codec_flags & SIGNAL_DB_SIGNAL_CODEC_FLAGS_FACTOR_OFFSET_FLOAT) != 0;
}

std::uint64_t RandomRaw(std::mt19937_64& random, unsigned bits) {
    const std::uint64_t value = random();
    return bits >= 64 ? value : value & ((1ULL << bits) - 1);
}

// Random raw values of every signal of a group, and the decoded values that
// belong to them.
struct Sample {
    std::vector<std::uint64_t> raws;
    std::vector<Value> values;
};

Sample RandomSample(const orx::e2e::SignalGroupContext& context, std::mt19937_64& random) {
    Sample sample;
    for (std::size_t i = 0; i < context.signal_group_->nbr_of_signals; ++i) {
        const SignalAdapter_Signal& signal = context.signals_[i];
        const std::uint64_t raw = RandomRaw(random, signal.value_bit_length);
        sample.raws.push_back(raw);
        sample.values.push_back(IsScaled(signal)
                                    ? Value::FromDouble(e2e_test::ReferenceScale(
                                          raw, signal.value_factor_offset.scale_factor.double_float,
                                          signal.value_factor_offset.offset.double_float))
                                    : Value::FromUnsigned(raw));
    }
    return sample;
}

TEST(EncoderTest, RoundTripThroughTheDecoderForEveryGroup) {
    std::mt19937_64 random{17};
    for (unsigned group = 0; group < e2e_test::kGroupCount; ++group) {
        const auto context = e2e_test::DatabaseContext(group);
        SCOPED_TRACE(e2e_test::NameOf(context.signal_group_->name));
        auto sut = GroupEncoder::Create(context);
        ASSERT_TRUE(sut.ok());
        orx::e2e::DecodePlan plan;
        ASSERT_TRUE(plan.Build(context.signals_, sut->signal_count(), sut->payload_length()));
        orx::memory::BoundedVector<Value> decoded{sut->signal_count()};
        for (int round = 0; round < 20; ++round) {
            const Sample sample = RandomSample(context, random);
            Bytes payload(sut->payload_length(), 0xCC);
            ASSERT_TRUE(sut->Encode({sample.values.data(), sample.values.size()},
                                    {payload.data(), payload.size()})
                            .ok());
            plan.Decode(payload.data(), decoded);
            for (std::size_t i = 0; i < sample.values.size(); ++i) {
                const SignalAdapter_Signal& signal = context.signals_[i];
                EXPECT_EQ(
                    e2e_test::ReferenceReadBits(
                        payload.data(), static_cast<std::size_t>(signal.value_relative_bit_offset),
                        signal.value_bit_length),
                    sample.raws[i])
                    << e2e_test::NameOf(signal.name);
                EXPECT_EQ(decoded[i].unsigned_int, sample.values[i].unsigned_int)
                    << e2e_test::NameOf(signal.name);
            }
        }
    }
}

TEST(EncoderTest, ValuesRoundedToSinglePrecisionEncodeToTheSameRawValue) {
    // The records hold decoded values rounded to float; the replay tool
    // encodes them again.
    std::mt19937_64 random{23};
    for (unsigned group = 0; group < e2e_test::kGroupCount; ++group) {
        const auto context = e2e_test::DatabaseContext(group);
        SCOPED_TRACE(e2e_test::NameOf(context.signal_group_->name));
        const auto sut = *GroupEncoder::Create(context);
        for (int round = 0; round < 20; ++round) {
            const Sample sample = RandomSample(context, random);
            for (std::size_t i = 0; i < sample.values.size(); ++i) {
                if (!IsScaled(context.signals_[i])) {
                    continue;
                }
                const double single = static_cast<float>(sample.values[i].double_float);
                const auto raw = sut.ToRaw(i, Value::FromDouble(single));
                ASSERT_TRUE(raw.ok()) << e2e_test::NameOf(context.signals_[i].name);
                EXPECT_EQ(*raw, sample.raws[i]);
            }
        }
    }
}

class DetectionEncoderTest : public ::testing::Test {
  protected:
    std::size_t Index(std::string_view role) { return e2e_test::SignalIndex(context_, role); }

    orx::e2e::SignalGroupContext context_ = e2e_test::DatabaseContext(0);
    GroupEncoder sut_ = *GroupEncoder::Create(context_);
};

TEST_F(DetectionEncoderTest, ValuesTheFieldCannotHoldAreRefused) {
    constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    struct Case {
        const char* label;
        const char* role;
        Value value;
        EncodeRounding rounding;
        ErrorCode code;  // kSuccess: accepted with `raw`
        std::uint64_t raw;
    };
    const Case cases[] = {
        {"largest range", "Range0", Value::FromDouble(327.67), EncodeRounding::kExact,
         ErrorCode::kSuccess, 32767},
        {"one step beyond", "Range0", Value::FromDouble(327.68), EncodeRounding::kExact,
         ErrorCode::kValueTooLarge, 0},
        {"far beyond, rounding to nearest", "Range0", Value::FromDouble(1000.0),
         EncodeRounding::kNearest, ErrorCode::kValueTooLarge, 0},
        {"one step below zero", "Range0", Value::FromDouble(-0.01), EncodeRounding::kNearest,
         ErrorCode::kValueTooLarge, 0},
        {"between steps", "Range0", Value::FromDouble(300.004), EncodeRounding::kExact,
         ErrorCode::kBadArgument, 0},
        {"between steps, rounding to nearest", "Range0", Value::FromDouble(300.004),
         EncodeRounding::kNearest, ErrorCode::kSuccess, 30000},
        {"just below zero, rounding to nearest", "Range0", Value::FromDouble(-0.004),
         EncodeRounding::kNearest, ErrorCode::kSuccess, 0},
        {"lowest RCS", "RCS2", Value::FromDouble(-40.005), EncodeRounding::kExact,
         ErrorCode::kSuccess, 0},
        {"highest RCS", "RCS2", Value::FromDouble(40.32), EncodeRounding::kExact,
         ErrorCode::kSuccess, 255},
        {"RCS below its offset", "RCS2", Value::FromDouble(-40.32), EncodeRounding::kExact,
         ErrorCode::kValueTooLarge, 0},
        {"not a number", "AziAng1", Value::FromDouble(kNan), EncodeRounding::kNearest,
         ErrorCode::kBadArgument, 0},
        {"infinite", "AziAng1", Value::FromDouble(kInfinity), EncodeRounding::kNearest,
         ErrorCode::kBadArgument, 0},
        {"largest scan id", "ScanID", Value::FromUnsigned(255), EncodeRounding::kExact,
         ErrorCode::kSuccess, 255},
        {"scan id too wide", "ScanID", Value::FromUnsigned(256), EncodeRounding::kExact,
         ErrorCode::kValueTooLarge, 0},
        {"two-bit mode too wide", "Mode3", Value::FromUnsigned(4), EncodeRounding::kNearest,
         ErrorCode::kValueTooLarge, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto raw = sut_.ToRaw(Index(c.role), c.value, c.rounding);
        if (c.code == ErrorCode::kSuccess) {
            ASSERT_TRUE(raw.ok());
            EXPECT_EQ(*raw, c.raw);
        } else {
            EXPECT_EQ(raw.status().code(), c.code);
        }
    }
    EXPECT_EQ(sut_.ToRaw(sut_.signal_count(), Value::FromUnsigned(0)).status().code(),
              ErrorCode::kBadArgument);
}

TEST_F(DetectionEncoderTest, AFailedEncodeWritesNothingAndNamesTheSignal) {
    std::vector<Value> values(sut_.signal_count(), Value::FromUnsigned(0));
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (IsScaled(context_.signals_[i])) {
            values[i] = context_.signals_[i].value_factor_offset.offset;
        }
    }
    const std::size_t range = Index("Range3");
    values[range] = Value::FromDouble(400.0);
    Bytes payload(48, 0xAB);
    std::size_t failed = 0;
    EXPECT_EQ(sut_.Encode({values.data(), values.size()}, {payload.data(), payload.size()},
                          EncodeRounding::kExact, &failed)
                  .code(),
              ErrorCode::kValueTooLarge);
    EXPECT_EQ(failed, range);
    EXPECT_EQ(payload, Bytes(48, 0xAB));

    // Fixed, the whole payload is written: fields as given, the spare bits zero.
    values[range] = Value::FromDouble(300.0);
    ASSERT_TRUE(sut_.Encode({values.data(), values.size()}, {payload.data(), payload.size()}).ok());
    EXPECT_EQ(e2e_test::ReferenceReadBits(payload.data(), 377, 7), 0U);
    EXPECT_EQ(e2e_test::ReferenceReadBits(payload.data(), 40 + 69 * 3, 15), 30000U);
}

TEST_F(DetectionEncoderTest, EncodeSignalChangesOnlyItsField) {
    Bytes payload(48, 0xFF);
    const std::size_t range = Index("Range1");
    ASSERT_TRUE(
        sut_.EncodeSignal(range, Value::FromDouble(0.0), {payload.data(), payload.size()}).ok());
    Bytes expected(48, 0xFF);
    e2e_test::ReferenceWriteBits(expected.data(), 40 + 69, 15, 0);
    EXPECT_EQ(payload, expected);
    EXPECT_EQ(
        sut_.EncodeSignal(range, Value::FromDouble(-1.0), {payload.data(), payload.size()}).code(),
        ErrorCode::kValueTooLarge);
    EXPECT_EQ(payload, expected);
}

TEST_F(DetectionEncoderTest, RefusesPayloadsAndValueListsOfAnotherSize) {
    std::vector<Value> values(sut_.signal_count(), Value::FromUnsigned(0));
    Bytes short_payload(47, 0);
    EXPECT_EQ(sut_.Encode({values.data(), values.size()}, {short_payload.data(), 47}).code(),
              ErrorCode::kBadArgument);
    EXPECT_EQ(sut_.EncodeSignal(0, values[0], {short_payload.data(), 47}).code(),
              ErrorCode::kBadArgument);
    Bytes payload(48, 0);
    EXPECT_EQ(sut_.Encode({values.data(), values.size() - 1}, {payload.data(), 48}).code(),
              ErrorCode::kBadArgument);
}

TEST_F(DetectionEncoderTest, FindsSignalsByName) {
    EXPECT_EQ(sut_.FindSignal("RSDS4Detn000To004Range2"), Index("Range2"));
    EXPECT_FALSE(sut_.FindSignal("RSDS4Detn000To004Range5").has_value());
    EXPECT_FALSE(sut_.FindSignal("").has_value());
}

TEST(EncoderCreateTest, RefusesGroupsTheDecoderWouldRefuse) {
    EXPECT_EQ(GroupEncoder::Create(orx::e2e::SignalGroupContext{}).status().code(),
              ErrorCode::kBadArgument);
    auto odd_length =
        e2e_test::MakeDatabase(e2e_test::MakeGroup("G", 4), {e2e_test::MakeUnsigned("A", 0, 8)});
    odd_length.group.data_length = 31;
    EXPECT_EQ(GroupEncoder::Create(odd_length.Context()).status().code(), ErrorCode::kBadArgument);
    const auto outside =
        e2e_test::MakeDatabase(e2e_test::MakeGroup("G", 4), {e2e_test::MakeUnsigned("A", 30, 8)});
    EXPECT_EQ(GroupEncoder::Create(outside.Context()).status().code(), ErrorCode::kBadArgument);
}

}  // namespace
