// Tests of the group decoder behind `fsrl decode`: every signal of every
// group decodes as its bits say, each group keeps its own E2E receiver
// state, and the output names enumerators.
#include "fsrl/tool/group_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "fsrl/radar_sim/radar_scene.h"
#include "fsrl/radar_sim/scan_publisher.h"
#include "fsrl/radar_sim/signal_database.h"

namespace {

using fsrl::radar_sim::GroupSink;
using fsrl::radar_sim::kGroupCount;
using fsrl::radar_sim::RadarScene;
using fsrl::radar_sim::ScanPublisher;
using fsrl::tool::DecodedGroup;
using fsrl::tool::GroupDecoder;
using orx::afw::core::ErrorCode;
using orx::afw::core::SignalPropertyStatusCode;
using orx::e2e::Profile5Status;

using Payload = std::vector<std::uint8_t>;

// The payloads of the last scan published, by group.
class LastScanSink final : public GroupSink {
  public:
    orx::afw::core::Status Publish(std::size_t group,
                                   orx::memory::span<const std::uint8_t> payload) override {
        payloads.at(group).assign(payload.begin(), payload.end());
        return ErrorCode::kSuccess;
    }
    std::vector<Payload> payloads = std::vector<Payload>(kGroupCount);
};

// The raw value of `bits` bits from bit `offset` on, least significant
// first: the little-endian rule of the signal database, bit by bit.
std::uint64_t RawBits(const Payload& payload, std::size_t offset, std::size_t bits) {
    std::uint64_t raw = 0U;
    for (std::size_t bit = 0U; bit < bits; ++bit) {
        const std::size_t at = offset + bit;
        raw |= static_cast<std::uint64_t>((payload.at(at / 8U) >> (at % 8U)) & 1U) << bit;
    }
    return raw;
}

std::size_t SignalIndex(std::size_t group, std::string_view name) {
    const SignalAdapter_Signal* signals = fsrl::radar_sim::GroupSignals(group);
    for (std::size_t k = 0U; k < fsrl::radar_sim::GroupEntry(group).nbr_of_signals; ++k) {
        if (fsrl::radar_sim::SignalName(signals[k]) == name) {
            return k;
        }
    }
    ADD_FAILURE() << "no signal " << name;
    return 0U;
}

class GroupDecoderTest : public ::testing::Test {
  protected:
    // Publishes scan `n` of the scene into `sink`.
    void Publish(std::uint64_t n) { ASSERT_TRUE(publisher.PublishScan(scene.Scan(n)).ok()); }

    const DecodedGroup& Decode(std::size_t group, const Payload& payload) {
        return decoder.Decode(42, group, payload.data(), payload.size());
    }

    RadarScene scene{7U};
    LastScanSink sink;
    ScanPublisher publisher{sink};
    GroupDecoder decoder;
};

TEST_F(GroupDecoderTest, DecodesEverySignalOfEveryGroupAsItsBitsSay) {
    Publish(3U);
    for (std::size_t group = 0U; group < kGroupCount; ++group) {
        SCOPED_TRACE(std::string{fsrl::radar_sim::GroupName(group)});
        const Payload& payload = sink.payloads[group];
        const DecodedGroup& decoded = Decode(group, payload);
        EXPECT_EQ(decoded.verdict.first, ErrorCode::kSuccess);
        EXPECT_EQ(decoded.verdict.second, SignalPropertyStatusCode::kE2eOk);
        EXPECT_EQ(decoded.group, group);
        EXPECT_EQ(decoded.t_us, 42);
        const SignalAdapter_SignalGroup& entry = fsrl::radar_sim::GroupEntry(group);
        ASSERT_EQ(decoded.values.size(), entry.nbr_of_signals);
        const SignalAdapter_Signal* signals = fsrl::radar_sim::GroupSignals(group);
        for (std::size_t k = 0U; k < entry.nbr_of_signals; ++k) {
            const SignalAdapter_Signal& signal = signals[k];
            SCOPED_TRACE(std::string{fsrl::radar_sim::SignalName(signal)});
            const std::uint64_t raw =
                RawBits(payload, static_cast<std::size_t>(signal.value_relative_bit_offset),
                        signal.value_bit_length);
            if (signal.value_type == SIGNAL_DB_SIGNAL_VALUE_TYPE_FLOAT) {
                const double expected = static_cast<double>(raw) *
                                            signal.value_factor_offset.scale_factor.double_float +
                                        signal.value_factor_offset.offset.double_float;
                EXPECT_DOUBLE_EQ(decoded.values[k].double_float, expected);
            } else {
                EXPECT_EQ(decoded.values[k].unsigned_int, raw);
            }
        }
    }
}

TEST_F(GroupDecoderTest, EachGroupKeepsItsOwnReceiverState) {
    constexpr std::size_t kDetections = 0U;
    constexpr std::size_t kStatus = fsrl::radar_sim::kStatus1Group;
    Publish(0U);
    const Payload first_detections = sink.payloads[kDetections];
    const Payload first_status = sink.payloads[kStatus];
    Publish(1U);
    const Payload second_detections = sink.payloads[kDetections];
    Publish(2U);
    Publish(3U);
    const Payload fourth_detections = sink.payloads[kDetections];
    const Payload fourth_status = sink.payloads[kStatus];
    Payload corrupt = fourth_detections;
    corrupt[10] ^= 0x04U;
    publisher.JumpCounter(kDetections, 20U);
    Publish(4U);
    const Payload jumped = sink.payloads[kDetections];

    struct Step {
        const char* name;
        std::size_t group;
        Payload payload;
        std::size_t length;
        SignalPropertyStatusCode status;
        Profile5Status profile5;
    };
    const std::vector<Step> steps = {
        {"first", kDetections, first_detections, 48U, SignalPropertyStatusCode::kE2eOk,
         Profile5Status::kOk},
        {"the same again", kDetections, first_detections, 48U,
         SignalPropertyStatusCode::kE2eRepeated, Profile5Status::kRepeated},
        {"the next", kDetections, second_detections, 48U, SignalPropertyStatusCode::kE2eOk,
         Profile5Status::kOk},
        {"another group's first, unaffected", kStatus, first_status, 61U,
         SignalPropertyStatusCode::kE2eOk, Profile5Status::kOk},
        {"a flipped bit", kDetections, corrupt, 48U, SignalPropertyStatusCode::kE2eWrongCRC,
         Profile5Status::kError},
        {"a short delivery", kDetections, fourth_detections, 47U,
         SignalPropertyStatusCode::kE2eWrongCRC, Profile5Status::kError},
        {"two lost, as the last good one is the second", kDetections, fourth_detections, 48U,
         SignalPropertyStatusCode::kE2eOk, Profile5Status::kOkSomeLost},
        {"a counter jump beyond the allowed delta", kDetections, jumped, 48U,
         SignalPropertyStatusCode::kE2eWrongSequence, Profile5Status::kWrongSequence},
        {"the status group's own sequence", kStatus, fourth_status, 61U,
         SignalPropertyStatusCode::kE2eOk, Profile5Status::kOkSomeLost},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const DecodedGroup& decoded =
            decoder.Decode(0, step.group, step.payload.data(), step.length);
        EXPECT_EQ(decoded.verdict.second, step.status);
        EXPECT_EQ(decoded.verdict.first == ErrorCode::kSuccess,
                  step.status == SignalPropertyStatusCode::kE2eOk);
        EXPECT_EQ(decoded.profile5, step.profile5);
        EXPECT_EQ(decoded.received_length, step.length);
    }
}

TEST_F(GroupDecoderTest, TheBytesAShortDeliveryLacksReadAsZeros) {
    constexpr std::size_t kGroup = fsrl::radar_sim::kStatus1Group;
    Publish(0U);
    const Payload& payload = sink.payloads[kGroup];
    ASSERT_EQ(Decode(kGroup, payload).verdict.second, SignalPropertyStatusCode::kE2eOk);
    // Only the E2E header arrives; the protection's buffer still holds the whole payload.
    const DecodedGroup& cut = decoder.Decode(0, kGroup, payload.data(), 3U);
    EXPECT_EQ(cut.verdict.second, SignalPropertyStatusCode::kE2eWrongCRC);
    const SignalAdapter_Signal* signals = fsrl::radar_sim::GroupSignals(kGroup);
    std::size_t beyond = 0U;
    for (std::size_t k = 0U; k < cut.values.size(); ++k) {
        const SignalAdapter_Signal& signal = signals[k];
        if (signal.value_relative_bit_offset < 24) {
            continue;
        }
        ++beyond;
        SCOPED_TRACE(std::string{fsrl::radar_sim::SignalName(signal)});
        if (signal.value_type == SIGNAL_DB_SIGNAL_VALUE_TYPE_FLOAT) {
            EXPECT_EQ(cut.values[k].double_float, signal.value_factor_offset.offset.double_float);
        } else {
            EXPECT_EQ(cut.values[k].unsigned_int, 0U);
        }
    }
    EXPECT_GT(beyond, 10U);

    // A frame without data (an empty FD frame of the group's identifier).
    const DecodedGroup& empty = decoder.Decode(0, kGroup, nullptr, 0U);
    EXPECT_EQ(empty.verdict.second, SignalPropertyStatusCode::kE2eWrongCRC);
    EXPECT_EQ(empty.received_length, 0U);
}

TEST(EnumeratorName, NamesTheEnumeratorsOfEnumeratedSignalsOnly) {
    const std::size_t start = fsrl::radar_sim::GroupEntry(0U).signal_start_index;
    const std::size_t mode = start + SignalIndex(0U, "RSDS4Detn000To004Mode0");
    const std::size_t range = start + SignalIndex(0U, "RSDS4Detn000To004Range0");
    const std::size_t sts2 =
        fsrl::radar_sim::GroupEntry(fsrl::radar_sim::kStatus2Group).signal_start_index;
    const std::size_t fault =
        sts2 + SignalIndex(fsrl::radar_sim::kStatus2Group, "RSDS4SigSts2CommFltReason");
    EXPECT_EQ(fsrl::tool::EnumeratorName(mode, 0U), "RSRxDetectionMode_Short");
    EXPECT_EQ(fsrl::tool::EnumeratorName(mode, 2U), "RSRxDetectionMode_Mid");
    EXPECT_EQ(fsrl::tool::EnumeratorName(mode, 4U), "");
    EXPECT_EQ(fsrl::tool::EnumeratorName(fault, 8U), "CommFltReason_CommFltReasonGlobalSnapshot");
    EXPECT_EQ(fsrl::tool::EnumeratorName(fault, 3U), "") << "not one of the flags";
    EXPECT_EQ(fsrl::tool::EnumeratorName(range, 0U), "");
    EXPECT_EQ(fsrl::tool::EnumeratorName(1000000U, 0U), "");
}

TEST_F(GroupDecoderTest, JsonAndTextNameTheVerdictTheSignalsAndTheEnumerators) {
    Publish(0U);
    constexpr std::size_t kSts2 = fsrl::radar_sim::kStatus2Group;
    Payload payload = sink.payloads[kSts2];
    // CommFltReason (bits 130..137) = 3, a value outside its enumeration.
    payload[16] = static_cast<std::uint8_t>((payload[16] & 0x03U) | (3U << 2U));
    payload[17] = static_cast<std::uint8_t>(payload[17] & 0xFCU);
    const DecodedGroup& decoded = Decode(kSts2, payload);
    const nlohmann::ordered_json json = fsrl::tool::DecodedJson(decoded);
    EXPECT_EQ(json["t_us"], 42);
    EXPECT_EQ(json["group"], "RSDS4SigSts2");
    EXPECT_EQ(json["e2e"], "kE2eWrongCRC") << "the bits changed after protection";
    EXPECT_EQ(json["profile5"], "kError");
    EXPECT_EQ(json["accepted"], false);
    EXPECT_EQ(json["length"], 21);
    const nlohmann::ordered_json& signals = json["signals"];
    ASSERT_EQ(signals.size(), 19U);
    EXPECT_EQ(signals.begin().key(), "RSDS4SigSts2Counter") << "in signal table order";
    EXPECT_EQ(signals["RSDS4SigSts2CommFltReason"], 3);
    EXPECT_TRUE(signals["RSDS4SigSts2CalSts"].is_string());
    EXPECT_TRUE(signals["RSDS4SigSts2AziMisAlnmntAng"].is_number_float());
    EXPECT_TRUE(signals["RSDS4SigSts2TimeStampObj"].is_number_unsigned());

    const std::string text = fsrl::tool::DecodedText(decoded);
    EXPECT_EQ(text.rfind("0.000042 RSDS4SigSts2 kE2eWrongCRC(kError) Counter=", 0), 0U) << text;
    EXPECT_NE(text.find(" CommFltReason=3 "), std::string::npos) << text;
    EXPECT_NE(text.find(" CalSts=" + signals["RSDS4SigSts2CalSts"].get<std::string>()),
              std::string::npos)
        << text;
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(std::count(text.begin(), text.end(), '='), 19);
}

// The text line as it was made from the JSON tree: NAME=VALUE with the
// group's name left off, strings bare and numbers as the library dumps them.
std::string TextFromTree(const nlohmann::ordered_json& json) {
    const std::string group = json["group"];
    const std::int64_t t_us = json["t_us"];
    std::string text = std::to_string(t_us / 1000000) + "." +
                       std::to_string(t_us % 1000000 + 1000000).substr(1U) + " " + group + " " +
                       json["e2e"].get<std::string>();
    if (json["profile5"] != "kOk") {
        text += "(" + json["profile5"].get<std::string>() + ")";
    }
    if (json["length"] != fsrl::radar_sim::GroupPayloadLength(*fsrl::radar_sim::FindGroup(group))) {
        text += " length=" + json["length"].dump();
    }
    for (const auto& [key, value] : json["signals"].items()) {
        std::string name = key;
        if (name.rfind(group, 0U) == 0U && name.size() > group.size()) {
            name.erase(0U, group.size());
        }
        text += " " + name + "=" + (value.is_string() ? value.get<std::string>() : value.dump());
    }
    return text + "\n";
}

// The lines of `fsrl decode` are written without a JSON tree: they must be
// the bytes the JSON library writes for the tree, over every group, for
// intact, corrupted (random bits: enumerators outside their lists, extreme
// floats) and short deliveries, at times with and without whole seconds.
TEST_F(GroupDecoderTest, StreamedLinesAreTheBytesOfTheJsonTree) {
    Publish(5U);
    std::mt19937 random{12345U};
    std::uniform_int_distribution<int> byte{0, 255};
    struct Case {
        const char* what;
        bool randomise;
        std::size_t cut;  // bytes left off the end
        std::int64_t t_us;
    };
    const Case cases[] = {
        {"intact", false, 0U, 42},
        {"random bits", true, 0U, 1000000},
        {"random bits again", true, 0U, 987654321},
        {"short delivery", false, 7U, 3},
        {"random and short", true, 1U, 50000000},
    };
    for (const Case& c : cases) {
        for (std::size_t group = 0U; group < kGroupCount; ++group) {
            SCOPED_TRACE(std::string{c.what} + " " +
                         std::string{fsrl::radar_sim::GroupName(group)});
            Payload payload = sink.payloads[group];
            if (c.randomise) {
                for (std::uint8_t& b : payload) {
                    b = static_cast<std::uint8_t>(byte(random));
                }
            }
            payload.resize(payload.size() - std::min(c.cut, payload.size()));
            const DecodedGroup& decoded =
                decoder.Decode(c.t_us, group, payload.data(), payload.size());
            const nlohmann::ordered_json tree = fsrl::tool::DecodedJson(decoded);
            std::string line = "prefix ";
            fsrl::tool::AppendDecodedJson(line, decoded);
            EXPECT_EQ(line, "prefix " + tree.dump());
            EXPECT_EQ(nlohmann::ordered_json::parse(line.substr(7U)), tree);
            EXPECT_EQ(fsrl::tool::DecodedText(decoded), TextFromTree(tree));
        }
    }
}

}  // namespace
