// Tests of the scan publisher: order and content of a scan's publications,
// the one-shot faults, and the bus sink.
#include "fsrl/radar_sim/scan_publisher.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "fsrl/radar_sim/signal_database.h"
#include "orx/afw/core/signal_property_status.h"
#include "radar_receiver.h"
#include "signal_comm/signal_bus.h"

namespace {

using fsrl::radar_sim::GroupPayloadLength;
using fsrl::radar_sim::GroupSink;
using fsrl::radar_sim::kGroupCount;
using fsrl::radar_sim::RadarScanValues;
using fsrl::radar_sim::ScanPublisher;
using fsrl_tools_test::GroupReceiver;
using orx::afw::core::ErrorCode;
using orx::afw::core::SignalPropertyStatusCode;
using orx::afw::core::Status;

// Stands in for the bus: it keeps every accepted publication in order of arrival, so the tests can
// replay the payloads to a receiver afterwards.
class RecordingSink final : public GroupSink {
  public:
    Status Publish(std::size_t group, orx::memory::span<const std::uint8_t> payload) override {
        if (refuse) {
            return ErrorCode::kFailure;
        }
        // The span only borrows the publisher's bytes, so they are copied to outlive the call.
        published.emplace_back(group, std::vector<std::uint8_t>(payload.begin(), payload.end()));
        return ErrorCode::kSuccess;
    }

    // While set, Publish fails and records nothing, which lets a test tell a sink error from an
    // encoder error.
    bool refuse{false};
    std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> published;
};

class ScanPublisherTest : public ::testing::Test {
  protected:
    // The payloads of `group` published so far, in order.
    std::vector<std::vector<std::uint8_t>> PayloadsOf(std::size_t group) const {
        // Returns copies, so the result stays valid when later publications make the record grow.
        std::vector<std::vector<std::uint8_t>> payloads;
        for (const auto& [g, payload] : sink.published) {
            if (g == group) {
                payloads.push_back(payload);
            }
        }
        return payloads;
    }

    // Declared before `sut`, which is constructed with it; members are initialised in order of
    // declaration.
    RecordingSink sink;
    ScanPublisher sut{sink};
    RadarScanValues values{};
};

// Position in the record must equal the group index, which proves the order and that no group is
// missing or sent twice.
TEST_F(ScanPublisherTest, ScanPublishesAllGroupsInIndexOrderWithTheirLengths) {
    ASSERT_TRUE(sut.PublishScan(values).ok());
    ASSERT_EQ(sink.published.size(), kGroupCount);
    for (std::size_t group = 0U; group < kGroupCount; ++group) {
        EXPECT_EQ(sink.published[group].first, group);
        EXPECT_EQ(sink.published[group].second.size(), GroupPayloadLength(group));
    }
    EXPECT_EQ(sut.counts().published, kGroupCount);
}

// Each case publishes three scans and arms one fault between the first and the second. Replaying
// the group to one receiver shows that the fault strikes once and that the third scan is accepted
// again.
TEST_F(ScanPublisherTest, FaultsHitOnlyTheNextPublicationOfTheirGroup) {
    struct Case {
        const char* label;
        void (*arm)(ScanPublisher&, std::size_t group);
        // What a receiver says about the three payloads of the group that
        // reach it, the second scan being the one with the fault.
        std::vector<SignalPropertyStatusCode> verdicts;
        std::uint64_t skipped;
        std::uint64_t corrupted;
    };
    // A skipped message reaches nobody, hence two verdicts instead of three. Bytes 5 and 30 lie
    // behind the three header bytes, so the damage is in the data and the CRC must reveal it.
    // After the counter jump the third payload is again one step past the second, so it is
    // accepted, and a jump counts as neither skipped nor corrupted.
    const Case cases[] = {
        {"skip: the message is lost, the counter goes on from where it was",
         [](ScanPublisher& p, std::size_t g) { p.SkipNext(g); },
         {SignalPropertyStatusCode::kE2eOk, SignalPropertyStatusCode::kE2eOk},
         1U,
         0U},
        {"corrupt: wrong CRC once, then accepted again",
         [](ScanPublisher& p, std::size_t g) { p.CorruptNext(g, 30U, 0x10U); },
         {SignalPropertyStatusCode::kE2eOk, SignalPropertyStatusCode::kE2eWrongCRC,
          SignalPropertyStatusCode::kE2eOk},
         0U,
         1U},
        {"corrupt with mask 0 still changes the byte",
         [](ScanPublisher& p, std::size_t g) { p.CorruptNext(g, 5U, 0U); },
         {SignalPropertyStatusCode::kE2eOk, SignalPropertyStatusCode::kE2eWrongCRC,
          SignalPropertyStatusCode::kE2eOk},
         0U,
         1U},
        {"counter jump beyond the allowed delta: wrong sequence once",
         [](ScanPublisher& p, std::size_t g) { p.JumpCounter(g, 100U); },
         {SignalPropertyStatusCode::kE2eOk, SignalPropertyStatusCode::kE2eWrongSequence,
          SignalPropertyStatusCode::kE2eOk},
         0U,
         0U},
    };
    constexpr std::size_t kGroup = 14U;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh sink and publisher for each case, so counters, armed faults and counts do not
        // carry over from the previous one.
        RecordingSink recording;
        ScanPublisher publisher{recording};
        ASSERT_TRUE(publisher.PublishScan(values).ok());
        c.arm(publisher, kGroup);
        ASSERT_TRUE(publisher.PublishScan(values).ok());
        ASSERT_TRUE(publisher.PublishScan(values).ok());

        // The same receiver takes all payloads of the group, since a sequence verdict depends on
        // the counter received before.
        GroupReceiver receiver{kGroup};
        std::vector<SignalPropertyStatusCode> verdicts;
        for (const auto& [g, payload] : recording.published) {
            if (g == kGroup) {
                verdicts.push_back(receiver.Receive(payload).second);
            }
        }
        EXPECT_EQ(verdicts, c.verdicts);
        EXPECT_EQ(publisher.counts().skipped, c.skipped);
        EXPECT_EQ(publisher.counts().corrupted, c.corrupted);
        // Every other group arrived three times, untouched.
        for (std::size_t group = 0U; group < kGroupCount; ++group) {
            if (group == kGroup) {
                continue;
            }
            GroupReceiver other{group};
            std::size_t accepted = 0U;
            for (const auto& [g, payload] : recording.published) {
                // The group is compared first so that the receiver is not fed payloads of other
                // groups, which would disturb its CRC and sequence checks.
                if (g == group && other.Receive(payload).first == ErrorCode::kSuccess) {
                    ++accepted;
                }
            }
            EXPECT_EQ(accepted, 3U) << "group " << group;
        }
    }
}

TEST_F(ScanPublisherTest, CorruptionFlipsTheChosenByteAfterProtection) {
    // The publication before the fault is the reference; the scan values stay the same, so
    // differences come from the header or the fault.
    ASSERT_TRUE(sut.PublishGroup(51U, values).ok());
    // The byte offset wraps at the payload length: 25 modulo 21 is 4. Mask 0x81 flips the highest
    // and the lowest bit of that byte.
    sut.CorruptNext(51U, 21U + 4U, 0x81U);  // byte 4 of 21
    ASSERT_TRUE(sut.PublishGroup(51U, values).ok());
    const auto payloads = PayloadsOf(51U);
    ASSERT_EQ(payloads.size(), 2U);
    for (std::size_t byte = 0U; byte < payloads[1].size(); ++byte) {
        if (byte == 4U) {
            EXPECT_EQ(payloads[1][byte], payloads[0][byte] ^ 0x81U);
        } else if (byte > 2U) {  // CRC and counter differ from scan to scan
            EXPECT_EQ(payloads[1][byte], payloads[0][byte]) << "byte " << byte;
        }
    }
}

TEST_F(ScanPublisherTest, SinkAndEncoderErrorsArePassedOn) {
    // Detection 120 is the first of group 24 (24 * 5), so groups 0 to 23 are already published
    // when the encoder refuses the scan.
    values.detections[120].range = -3.0;  // group 24
    EXPECT_EQ(sut.PublishScan(values).code(), ErrorCode::kValueTooLarge);
    EXPECT_EQ(sink.published.size(), 24U) << "stops at the group that fails";

    // The range is made valid again so that the next error can come from the sink alone.
    values.detections[120].range = 3.0;
    sink.refuse = true;
    EXPECT_EQ(sut.PublishGroup(0U, values).code(), ErrorCode::kFailure);
    // The sink still refuses here, yet the result is kBadArgument: an unknown group is rejected
    // before anything reaches the sink.
    EXPECT_EQ(sut.PublishGroup(kGroupCount, values).code(), ErrorCode::kBadArgument);
    // Arming a fault for an unknown group throws, unlike publishing, which reports through its
    // status.
    EXPECT_THROW(sut.SkipNext(kGroupCount), std::out_of_range);
}

// The bus is one instance shared by the process. It is reset before and after each test so that
// groups declared in one test cannot collide with those of the next.
class BusSinkTest : public ::testing::Test {
  protected:
    void SetUp() override { orx::signal_comm::SignalBus::Instance().Reset(); }
    void TearDown() override { orx::signal_comm::SignalBus::Instance().Reset(); }
};

TEST_F(BusSinkTest, PublishesInDomainFsrl) {
    auto& bus = orx::signal_comm::SignalBus::Instance();
    fsrl::radar_sim::BusSink sink;
    // Checked after the sink is built: declaring the groups must not count as a publication.
    EXPECT_FALSE(bus.LastPublication("fsrl").has_value());
    ScanPublisher publisher{sink};
    ASSERT_TRUE(publisher.PublishScan(RadarScanValues{}).ok());
    EXPECT_TRUE(bus.LastPublication("fsrl").has_value());
    EXPECT_EQ(publisher.counts().published, kGroupCount);
}

TEST_F(BusSinkTest, RefusedDeclarationThrows) {
    // Declares the group first with length 5, which does not match its real payload, so the sink's
    // own declaration of the same group is refused. The constructor has no status to return and
    // throws instead.
    ASSERT_EQ(orx::signal_comm::SignalBus::Instance().DeclareGroup("fsrl", "RSDS4SigSts1", 5U),
              orx::signal_comm::BusResult::kOk);
    EXPECT_THROW(fsrl::radar_sim::BusSink{}, std::runtime_error);
}

}  // namespace
