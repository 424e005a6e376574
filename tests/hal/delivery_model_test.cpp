// The reference model of delivery against the rules it encodes: the Profile 5
// receiver against the profile's facts, and the publication rules on small
// hand-made schedules. The scans' bytes come from the radar simulator's
// encoder, so that every group carries a valid CRC and counter.
#include "delivery_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "delivery_signal_table.h"
#include "fsrl/radar_sim/radar_scan_values.h"
#include "fsrl/radar_sim/scan_encoder.h"
#include "fsrl/radar_sim/signal_database.h"

namespace fsrl_test::delivery {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Profile5ReceiverTest, CrcHasTheCheckValueOfCrc16CcittFalse) {
    const std::string text = "123456789";
    EXPECT_EQ(Profile5Receiver::Crc16(reinterpret_cast<const std::uint8_t*>(text.data()),
                                      text.size(), 0xFFFFU),
              0x29B1U);
}

// A protected message of 8 bytes with counter `counter` for Data ID 0x1234.
Bytes Message(std::uint8_t counter, std::uint8_t payload = 0x5AU) {
    Bytes bytes{0U, 0U, counter, payload, 1U, 2U, 3U, 4U};
    const std::uint8_t id[2] = {0x34U, 0x12U};
    const std::uint16_t crc =
        Profile5Receiver::Crc16(id, 2U, Profile5Receiver::Crc16(bytes.data() + 2, 6U, 0xFFFFU));
    bytes[0] = static_cast<std::uint8_t>(crc & 0xFFU);
    bytes[1] = static_cast<std::uint8_t>(crc >> 8U);
    return bytes;
}

// The model's own table against values known from the signal database.
TEST(DeliverySignalTableTest, HoldsTheReadGroupsE2eParameters) {
    const struct {
        std::size_t group;
        std::uint16_t data_id;
        std::size_t length;
    } cases[] = {{0U, 0x4C01U, 48U},
                 {17U, 0x4C12U, 48U},
                 {39U, 0x4C28U, 48U},
                 {50U, 0x4E01U, 61U},
                 {51U, 0x4E02U, 21U}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group);
        const auto entry = ReadGroupE2e(c.group);
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->data_id, c.data_id);
        EXPECT_EQ(entry->length, c.length);
        EXPECT_EQ(entry->max_delta_counter, 14U);
    }
    EXPECT_FALSE(ReadGroupE2e(40U).has_value());  // object groups are not read
    EXPECT_FALSE(ReadGroupE2e(52U).has_value());
}

TEST(Profile5ReceiverTest, AcceptsByTheProfilesRules) {
    Bytes corrupted = Message(1U);
    corrupted[5] ^= 0x10U;
    Bytes short_message = Message(1U);
    short_message.pop_back();
    const struct {
        const char* label;
        std::vector<Bytes> messages;
        std::vector<bool> accepted;
    } cases[] = {
        {"a first counter of 0 is OK", {Message(0U), Message(1U)}, {true, true}},
        {"a small first jump is OKSOMELOST", {Message(13U)}, {true}},
        {"a far first counter is WRONGSEQUENCE, the next one OK",
         {Message(100U), Message(101U)},
         {false, true}},
        {"the same counter again is REPEATED", {Message(0U), Message(0U, 7U)}, {true, false}},
        {"a jump above MaxDeltaCounter",
         {Message(0U), Message(16U), Message(17U)},
         {true, false, true}},
        {"counters wrap",
         {Message(0U), Message(250U), Message(255U), Message(1U)},
         {true, false, true, true}},
        {"a wrong CRC leaves the state",
         {Message(0U), corrupted, Message(1U)},
         {true, false, true}},
        {"a wrong length leaves the state",
         {Message(0U), short_message, Message(1U)},
         {true, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Profile5Receiver sut{8U, 0x1234U, 14U};
        for (std::size_t i = 0; i < c.messages.size(); ++i) {
            EXPECT_EQ(sut.Accept(c.messages[i]), c.accepted[i]) << "message " << i;
        }
    }
}

// Feeds the model whole scans, group by group, with the simulator's bytes
// (the simulator's counters start at 0 for every group).
class DeliveryModelTest : public ::testing::Test {
  protected:
    static constexpr std::size_t kStatus1 = DeliveryModel::kStatus1;
    static constexpr std::size_t kStatus2 = DeliveryModel::kStatus2;

    static ScanFacts Scan(std::uint32_t serial, std::uint64_t time_stamp, std::uint32_t run = 0U) {
        return ScanFacts{serial, run, static_cast<std::uint8_t>(serial + 10U), time_stamp};
    }
    void Publish(Micros t_us, std::size_t group, const ScanFacts& facts) {
        fsrl::radar_sim::RadarScanValues values;
        values.scan_id = facts.scan_id;
        values.status1.time_stamp_mid = facts.time_stamp;
        Bytes bytes(fsrl::radar_sim::GroupPayloadLength(group));
        ASSERT_TRUE(encoder_.ProtectGroup(group, values, {bytes.data(), bytes.size()}).ok());
        sut_.Publish(t_us, group, facts, bytes);
    }
    void PublishDetections(Micros t_us, const ScanFacts& facts) {
        for (std::size_t g = 0; g < DeliveryModel::kDetectionGroups; ++g) {
            Publish(t_us, g, facts);
        }
    }
    void PublishAll(Micros t_us, const ScanFacts& facts) {
        PublishDetections(t_us, facts);
        Publish(t_us, kStatus1, facts);
        Publish(t_us, kStatus2, facts);
    }
    static std::vector<std::uint32_t> Serials(const std::vector<DetectionDelivery>& deliveries) {
        std::vector<std::uint32_t> serials;
        for (const auto& d : deliveries) {
            serials.push_back(d.pieces.status1);
        }
        return serials;
    }
    static std::vector<std::uint32_t> Serials(const std::vector<StatusDelivery>& deliveries) {
        std::vector<std::uint32_t> serials;
        for (const auto& d : deliveries) {
            serials.push_back(d.pieces.status1);
        }
        return serials;
    }

    ModelRules rules_{};
    DeliveryModel sut_{rules_};
    fsrl::radar_sim::ScanEncoder encoder_;
};

TEST_F(DeliveryModelTest, AWholeScanIsPublishedAtTheCallThatReadsItsLastGroup) {
    sut_.StartWatch(0);
    PublishDetections(10, Scan(0U, 5'000'000U));
    const CallExpectation first = sut_.Call(21);
    EXPECT_TRUE(first.checks);
    EXPECT_FALSE(first.success);  // the status groups were never accepted
    EXPECT_TRUE(first.detections.empty());

    Publish(30, kStatus1, Scan(0U, 5'000'000U));
    Publish(32, kStatus2, Scan(0U, 5'000'000U));
    const CallExpectation second = sut_.Call(41);
    EXPECT_FALSE(second.checks);
    EXPECT_TRUE(second.success);
    EXPECT_EQ(Serials(second.detections), std::vector<std::uint32_t>{0U});
    EXPECT_EQ(Serials(second.statuses), std::vector<std::uint32_t>{0U});
    EXPECT_TRUE(sut_.Call(61).detections.empty());  // once
}

// A second call in the same task reads nothing new, and succeeds.
TEST_F(DeliveryModelTest, ASecondCallInOneTaskReadsNothingNew) {
    sut_.StartWatch(0);
    PublishDetections(10, Scan(0U, 5'000'000U));
    PublishAll(12, Scan(1U, 5'050'000U));
    const CallExpectation first = sut_.Call(21);
    EXPECT_TRUE(first.success);
    EXPECT_EQ(Serials(first.detections), std::vector<std::uint32_t>{1U});
    const CallExpectation second = sut_.Call(21, true);
    EXPECT_TRUE(second.success);
    EXPECT_TRUE(second.detections.empty() && second.statuses.empty());
}

// Status 1 of a newer scan and status 2 of an older one complete two
// statuses in one call: the newer must come, the older may be left out.
TEST_F(DeliveryModelTest, OfTwoStatusesCompletingInOneCallTheNewestMustCome) {
    sut_.StartWatch(0);
    PublishAll(10, Scan(0U, 9'000'000U));
    ASSERT_EQ(sut_.Call(21).statuses.size(), 1U);
    Publish(30, kStatus1, Scan(1U, 9'050'000U));  // scan 1 waits for status 2
    ASSERT_TRUE(sut_.Call(41).statuses.empty());
    Publish(50, kStatus2, Scan(1U, 9'050'000U));
    ASSERT_EQ(Serials(sut_.Call(61).statuses), std::vector<std::uint32_t>{1U});
    // A restart sign (status 1 far behind) lets the next status start a new base.
    Publish(70, kStatus1, Scan(2U, 1'000U, 1U));
    ASSERT_TRUE(sut_.Call(81).restart_sign);
    Publish(90, kStatus2, Scan(3U, 4'000U, 1U));  // opens the slot of id 13
    Publish(92, kStatus1, Scan(4U, 3'000U, 1U));  // status 1 of id 14
    ASSERT_TRUE(sut_.Call(101).statuses.empty());
    Publish(110, kStatus1, Scan(3U, 4'000U, 1U));
    Publish(112, kStatus2, Scan(4U, 3'000U, 1U));
    const CallExpectation both = sut_.Call(121);
    // The older one lies behind the published one: only the newest starts
    // the new time base.
    ASSERT_EQ(Serials(both.statuses), std::vector<std::uint32_t>{3U});
    EXPECT_TRUE(both.statuses[0].required);
}

TEST_F(DeliveryModelTest, TimeStampsFarBehindStartANewTimeBaseAndNearOnesAreDropped) {
    const struct {
        const char* label;
        std::uint64_t next_time_stamp;
        bool restart_sign;
        std::size_t published;
    } cases[] = {
        {"newer", 9'000'001U, false, 1U},
        {"out of order", 8'500'000U, false, 0U},
        {"exactly 1000 ms behind", 8'000'000U, false, 0U},
        // A restart sign: that call uses nothing.
        {"more than 1000 ms behind", 7'999'999U, true, 0U},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        DeliveryModel sut{rules_};
        sut.StartWatch(0);
        sut_ = sut;
        encoder_ = fsrl::radar_sim::ScanEncoder{};
        PublishAll(10, Scan(0U, 9'000'000U));
        ASSERT_EQ(sut_.Call(21).detections.size(), 1U);
        PublishAll(30, Scan(1U, c.next_time_stamp));
        const CallExpectation call = sut_.Call(41);
        EXPECT_EQ(call.restart_sign, c.restart_sign);
        EXPECT_EQ(call.detections.size(), c.published);
        EXPECT_EQ(call.statuses.size(), c.published);
    }
}

TEST_F(DeliveryModelTest, ARepeatedStatusCounterIsARestartSignThatClosesTheSlots) {
    sut_.StartWatch(0);
    PublishAll(10, Scan(0U, 9'000'000U));
    ASSERT_EQ(sut_.Call(21).detections.size(), 1U);
    PublishDetections(30, Scan(1U, 9'050'000U));  // scan 1's detections wait for status 1
    ASSERT_TRUE(sut_.Call(41).detections.empty());
    encoder_.sender(kStatus1).set_counter(0U);  // the radar restarted: counter 0 again
    Publish(50, kStatus1, Scan(1U, 9'050'000U));
    const CallExpectation sign = sut_.Call(61);
    EXPECT_TRUE(sign.restart_sign);
    EXPECT_FALSE(sign.success);
    Publish(70, kStatus1, Scan(1U, 9'050'000U));
    EXPECT_TRUE(sut_.Call(81).detections.empty());  // its detections were dropped
}

TEST_F(DeliveryModelTest, ThePieceASlotHoldsAlreadyReopensIt) {
    sut_.StartWatch(0);
    PublishAll(10, Scan(0U, 9'000'000U));
    ASSERT_EQ(sut_.Call(21).detections.size(), 1U);
    const ScanFacts old_scan = Scan(1U, 9'050'000U);
    for (std::size_t g = 0; g < 20U; ++g) {
        Publish(30, g, old_scan);
    }
    ASSERT_TRUE(sut_.Call(41).detections.empty());
    ScanFacts clash = Scan(2U, 9'100'000U);
    clash.scan_id = old_scan.scan_id;
    PublishDetections(50, clash);  // group 0 again: the old pieces go
    ASSERT_TRUE(sut_.Call(61).detections.empty());
    Publish(70, kStatus1, clash);
    const CallExpectation call = sut_.Call(81);
    ASSERT_EQ(call.detections.size(), 1U);
    for (const std::uint32_t serial : call.detections[0].pieces.groups) {
        EXPECT_EQ(serial, 2U);
    }
}

TEST_F(DeliveryModelTest, EveryCallOfALossDrainsAndTheFirstScanAfterItIsANewBase) {
    sut_.StartWatch(0);
    PublishAll(10, Scan(0U, 9'000'000U));
    ASSERT_EQ(sut_.Call(21).detections.size(), 1U);
    PublishDetections(30, Scan(1U, 9'050'000U));
    EXPECT_FALSE(sut_.Call(1'000'019).checks);
    const CallExpectation lost = sut_.Call(1'000'031);
    EXPECT_TRUE(lost.checks && lost.communication_lost && lost.drains);
    EXPECT_TRUE(lost.success);
    ASSERT_TRUE(lost.marked.has_value());
    EXPECT_EQ(lost.marked->pieces.status1, 0U);
    const CallExpectation again = sut_.Call(1'000'041);
    EXPECT_TRUE(again.communication_lost && again.drains);
    Publish(1'000'050, kStatus1, Scan(1U, 9'050'000U));  // scan 1's detections were drained
    PublishAll(1'000'052, Scan(2U, 8'650'000U));         // 350 ms behind: a new base
    const CallExpectation back = sut_.Call(1'000'061);
    EXPECT_FALSE(back.communication_lost);
    EXPECT_EQ(Serials(back.detections), std::vector<std::uint32_t>{2U});
}

TEST_F(DeliveryModelTest, ServiceModeChangesAreNotifiedAtChecks) {
    sut_.RequestServiceMode(ServiceMode::kActive);
    EXPECT_TRUE(sut_.Call(21).service_mode_notified);
    sut_.RequestServiceMode(ServiceMode::kInactive);
    sut_.RequestServiceMode(ServiceMode::kActive);
    EXPECT_FALSE(sut_.Call(1'000'021).service_mode_notified);  // back where it was
    sut_.RequestServiceMode(ServiceMode::kInactive);
    EXPECT_FALSE(sut_.Call(1'000'041).service_mode_notified);  // no check
}

TEST_F(DeliveryModelTest, ASlotExpiresOnceOneThousandAndOneMillisecondsHavePassed) {
    for (const Micros last_read : {Micros{1'000'999 + 21}, Micros{1'001'000 + 21}}) {
        SCOPED_TRACE(last_read);
        DeliveryModel sut{rules_};
        sut_ = sut;
        encoder_ = fsrl::radar_sim::ScanEncoder{};
        Publish(10, 0U, Scan(0U, 5'000'000U));
        ASSERT_TRUE(sut_.Call(21).detections.empty());
        for (std::size_t g = 1; g < DeliveryModel::kDetectionGroups; ++g) {
            Publish(last_read - 5, g, Scan(0U, 5'000'000U));
        }
        Publish(last_read - 5, kStatus1, Scan(0U, 5'000'000U));
        Publish(last_read - 5, kStatus2, Scan(0U, 5'000'000U));
        const CallExpectation call = sut_.Call(last_read);
        EXPECT_EQ(call.detections.size(), last_read - 21 <= 1'000'999 ? 1U : 0U);
        EXPECT_EQ(call.statuses.size(), 1U);
    }
}

}  // namespace
}  // namespace fsrl_test::delivery
