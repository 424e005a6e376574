// E2E Profile 5: which groups it can protect, its CRC against an independent
// reference, the receiver's outcomes, and the sender.
#include "orx/e2e/profile5.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "e2e_test_support.h"
#include "orx/e2e/profile5_sender.h"

namespace {

using e2e_test::Bytes;
using orx::afw::core::ErrorCode;
using orx::e2e::Profile5Config;
using orx::e2e::Profile5ConfigOf;
using orx::e2e::Profile5Receiver;
using orx::e2e::Profile5Sender;
using orx::e2e::Profile5Status;

TEST(Profile5ConfigTest, ReadsTheParametersOfADatabaseGroup) {
    const auto config = Profile5ConfigOf(e2e_test::Groups()[e2e_test::kStatusGroup1]);
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->length, 61U);
    EXPECT_EQ(config->header_offset, 0U);
    EXPECT_EQ(config->max_delta_counter, 14U);
    EXPECT_EQ(config->data_id, e2e_test::Groups()[e2e_test::kStatusGroup1].data_id);
}

TEST(Profile5ConfigTest, RefusesGroupsProfile5CannotProtect) {
    struct Case {
        const char* label;
        void (*change)(SignalAdapter_SignalGroup&);
        bool accepted;
    };
    const Case cases[] = {
        {"as made", [](SignalAdapter_SignalGroup&) {}, true},
        {"profile 1",
         [](SignalAdapter_SignalGroup& g) { g.profile_name = SIGNAL_DB_E2E_PROFILE_01; }, false},
        {"ZEL profile",
         [](SignalAdapter_SignalGroup& g) { g.profile_name = SIGNAL_DB_E2E_PROFILE_ZEL; }, false},
        {"length not whole bytes", [](SignalAdapter_SignalGroup& g) { g.data_length = 83; }, false},
        {"offset not whole bytes", [](SignalAdapter_SignalGroup& g) { g.offset = 4; }, false},
        {"header ends on the last byte", [](SignalAdapter_SignalGroup& g) { g.offset = 56; }, true},
        {"header beyond the last byte", [](SignalAdapter_SignalGroup& g) { g.offset = 64; }, false},
        {"payload of the header alone", [](SignalAdapter_SignalGroup& g) { g.data_length = 24; },
         true},
        {"payload shorter than the header",
         [](SignalAdapter_SignalGroup& g) { g.data_length = 16; }, false},
        {"empty payload", [](SignalAdapter_SignalGroup& g) { g.data_length = 0; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SignalAdapter_SignalGroup group = e2e_test::MakeGroup("G", 10);
        c.change(group);
        EXPECT_EQ(Profile5ConfigOf(group).has_value(), c.accepted);
    }
}

TEST(Profile5CrcTest, CoversEveryByteButTheCrcAndThenTheDataId) {
    std::mt19937 random{3};
    const Profile5Config config{0xA1B2U, 21, 0, 14};
    const Bytes payload = e2e_test::RandomBytes(random, 21);
    EXPECT_EQ(orx::e2e::Profile5Crc(config, payload.data()),
              e2e_test::ReferenceProfile5Crc(payload, 0xA1B2U));
    // The CRC field itself does not enter the CRC.
    Bytes other = payload;
    other[0] ^= 0xFFU;
    other[1] ^= 0x0FU;
    EXPECT_EQ(orx::e2e::Profile5Crc(config, other.data()),
              orx::e2e::Profile5Crc(config, payload.data()));
}

TEST(Profile5CrcTest, HeaderInsideThePayloadSkipsOnlyTheCrcField) {
    std::mt19937 random{5};
    const Profile5Config config{0x0102U, 12, 4, 14};
    const Bytes payload = e2e_test::RandomBytes(random, 12);
    Bytes without_crc(payload.begin(), payload.begin() + 4);
    without_crc.insert(without_crc.end(), payload.begin() + 6, payload.end());
    without_crc.push_back(0x02);
    without_crc.push_back(0x01);
    EXPECT_EQ(orx::e2e::Profile5Crc(config, payload.data()),
              e2e_test::ReferenceCrc16(without_crc.data(), without_crc.size()));
}

// A receiver fed by a sender of the same group.
class Profile5ReceiverTest : public ::testing::Test {
  protected:
    static constexpr std::size_t kLength = 8;

    Bytes Message(std::uint8_t counter) {
        Bytes payload(kLength, 0x5A);
        sender_.set_counter(counter);
        EXPECT_TRUE(sender_.Protect({payload.data(), payload.size()}).ok());
        return payload;
    }
    Profile5Status Receive(const Bytes& payload) {
        return sut_.Check(config_, payload.data(), payload.size(), true);
    }

    SignalAdapter_SignalGroup group_ = e2e_test::MakeGroup("G", kLength, 0x0BEEU);
    Profile5Config config_ = *Profile5ConfigOf(group_);
    Profile5Sender sender_ = *Profile5Sender::Create({&group_, nullptr, nullptr, nullptr, nullptr});
    Profile5Receiver sut_;
};

TEST_F(Profile5ReceiverTest, CounterSequences) {
    struct Case {
        const char* label;
        std::vector<int> counters;  // -1: nothing received
        Profile5Status last;
        std::uint8_t counter_after;
    };
    const Case cases[] = {
        {"first message with counter 0", {0}, Profile5Status::kOk, 0},
        {"first message with counter 14 (delta 15)", {14}, Profile5Status::kWrongSequence, 14},
        {"first message with counter 13 (delta 14)", {13}, Profile5Status::kOkSomeLost, 13},
        {"in order", {0, 1, 2, 3}, Profile5Status::kOk, 3},
        {"one lost", {0, 2}, Profile5Status::kOkSomeLost, 2},
        {"largest accepted jump", {0, 14}, Profile5Status::kOkSomeLost, 14},
        {"jump beyond 14", {0, 15}, Profile5Status::kWrongSequence, 15},
        {"stream accepted again after a wrong sequence", {0, 100, 101}, Profile5Status::kOk, 101},
        {"repeated", {0, 0}, Profile5Status::kRepeated, 0},
        {"counter wraps", {254, 255, 0}, Profile5Status::kOk, 0},
        {"backwards is a jump of 255", {5, 4}, Profile5Status::kWrongSequence, 4},
        {"no new data keeps the counter", {0, -1}, Profile5Status::kNoNewData, 0},
        {"nothing ever received", {-1}, Profile5Status::kNoNewData, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        sut_.Reset();
        Profile5Status status = Profile5Status::kError;
        for (const int counter : c.counters) {
            if (counter < 0) {
                status = sut_.Check(config_, nullptr, 0, false);
            } else {
                status = Receive(Message(static_cast<std::uint8_t>(counter)));
            }
        }
        EXPECT_EQ(status, c.last) << orx::e2e::ToString(status);
        EXPECT_EQ(sut_.counter(), c.counter_after);
    }
}

TEST_F(Profile5ReceiverTest, ErrorsLeaveTheCounterAlone) {
    ASSERT_EQ(Receive(Message(0)), Profile5Status::kOk);

    Bytes corrupted = Message(1);
    corrupted[kLength - 1] ^= 0x01U;
    EXPECT_EQ(Receive(corrupted), Profile5Status::kError);
    Bytes bad_crc = Message(1);
    bad_crc[1] ^= 0x80U;
    EXPECT_EQ(Receive(bad_crc), Profile5Status::kError);
    const Bytes good = Message(1);
    EXPECT_EQ(sut_.Check(config_, good.data(), kLength - 1, true), Profile5Status::kError);
    EXPECT_EQ(sut_.Check(config_, good.data(), kLength + 1, true), Profile5Status::kError);
    EXPECT_EQ(sut_.Check(config_, nullptr, kLength, true), Profile5Status::kError);
    EXPECT_EQ(sut_.counter(), 0U);

    // The message after the errors is still the next in sequence.
    EXPECT_EQ(Receive(good), Profile5Status::kOk);
}

TEST_F(Profile5ReceiverTest, AnotherDataIdIsAnError) {
    SignalAdapter_SignalGroup foreign = group_;
    foreign.data_id = static_cast<std::uint16_t>(group_.data_id ^ 0x0100U);
    auto foreign_sender = *Profile5Sender::Create(
        orx::e2e::SignalGroupContext{&foreign, nullptr, nullptr, nullptr, nullptr});
    Bytes payload(kLength, 0x5A);
    ASSERT_TRUE(foreign_sender.Protect({payload.data(), payload.size()}).ok());
    EXPECT_EQ(Receive(payload), Profile5Status::kError);
}

TEST(Profile5StatusTest, MapsOntoTheProfileIndependentStatus) {
    EXPECT_EQ(ToCheckStatus(Profile5Status::kOk), orx::e2e::E2E_P_OK);
    EXPECT_EQ(ToCheckStatus(Profile5Status::kOkSomeLost), orx::e2e::E2E_P_OK);
    EXPECT_EQ(ToCheckStatus(Profile5Status::kRepeated), orx::e2e::E2E_P_REPEATED);
    EXPECT_EQ(ToCheckStatus(Profile5Status::kWrongSequence), orx::e2e::E2E_P_WRONGSEQUENCE);
    EXPECT_EQ(ToCheckStatus(Profile5Status::kError), orx::e2e::E2E_P_ERROR);
    EXPECT_EQ(ToCheckStatus(Profile5Status::kNoNewData), orx::e2e::E2E_P_NONEWDATA);
}

TEST(Profile5SenderTest, WritesCounterAndCrcAndAdvancesTheCounter) {
    const auto context = e2e_test::DatabaseContext(e2e_test::kStatusGroup2);
    auto sut = Profile5Sender::Create(context);
    ASSERT_TRUE(sut.ok());
    std::mt19937 random{9};
    Bytes payload = e2e_test::RandomBytes(random, 21);
    sut->set_counter(255);
    ASSERT_TRUE(sut->Protect({payload.data(), payload.size()}).ok());
    EXPECT_EQ(payload[2], 255U);
    const std::uint16_t crc =
        e2e_test::ReferenceProfile5Crc(payload, context.signal_group_->data_id);
    EXPECT_EQ(payload[0], crc & 0xFFU);
    EXPECT_EQ(payload[1], crc >> 8);
    EXPECT_EQ(sut->counter(), 0U);
}

TEST(Profile5SenderTest, RefusesWrongPayloadsAndGroups) {
    auto sut = *Profile5Sender::Create(e2e_test::DatabaseContext(0));
    Bytes short_payload(47, 0xEE);
    EXPECT_EQ(sut.Protect({short_payload.data(), short_payload.size()}).code(),
              ErrorCode::kBadArgument);
    EXPECT_EQ(short_payload, Bytes(47, 0xEE));
    EXPECT_EQ(sut.counter(), 0U);

    EXPECT_EQ(Profile5Sender::Create(orx::e2e::SignalGroupContext{}).status().code(),
              ErrorCode::kBadArgument);
    SignalAdapter_SignalGroup profile1 = e2e_test::MakeGroup("G", 8);
    profile1.profile_name = SIGNAL_DB_E2E_PROFILE_01;
    EXPECT_EQ(
        Profile5Sender::Create({&profile1, nullptr, nullptr, nullptr, nullptr}).status().code(),
        ErrorCode::kBadArgument);
}

}  // namespace
