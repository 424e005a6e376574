// The check observer of the host E2E library: every check of a group is
// reported with the verdict the check returns and the bytes it checked;
// a call refused before the check is not; removing the observer ends it.
#include "orx/e2e/check_observer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <vector>

#include "e2e_test_support.h"
#include "orx/e2e/check_signal_group.h"
#include "orx/e2e/profile5_sender.h"

namespace {

using e2e_test::Bytes;
using orx::afw::core::ErrorCode;
using orx::afw::core::SignalPropertyStatusCode;
using orx::e2e::CheckReport;
using orx::e2e::Profile5Status;

struct Seen {
    const SignalAdapter_SignalGroup* group;
    Profile5Status status;
    ErrorCode code;
    SignalPropertyStatusCode extended;
    Bytes bytes;
};

class Recorder final : public orx::e2e::CheckObserver {
  public:
    void OnCheck(const CheckReport& report) noexcept override {
        seen.push_back({report.group, report.status, report.code, report.extended,
                        Bytes(report.payload, report.payload + report.length)});
    }
    std::vector<Seen> seen;
};

class CheckObserverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(protection_, nullptr);
        previous_ = orx::e2e::SetCheckObserver(&recorder_);
    }
    void TearDown() override { orx::e2e::SetCheckObserver(previous_); }

    // A message with `counter` in the payload buffer, `flip` flipping a bit after protection.
    Bytes Put(std::uint8_t counter, bool flip = false) {
        Bytes payload(protection_->payload_buffer_length(), 0x5AU);
        sender_.set_counter(counter);
        EXPECT_TRUE(sender_.Protect({payload.data(), payload.size()}).ok());
        if (flip) {
            payload[7] ^= 0x04U;
        }
        std::memcpy(protection_->payload_buffer(), payload.data(), payload.size());
        return payload;
    }
    orx::e2e::CheckResult Check(bool new_data = true) {
        return orx::e2e::CheckSignalGroup(context_, storage_, new_data, *protection_);
    }

    orx::e2e::SignalGroupContext context_ = e2e_test::DatabaseContext(3);
    orx::e2e::E2eProtectionProfile5Ptr protection_ =
        orx::e2e::E2eProtectionProfile5::Create(context_);
    orx::e2e::Profile5Sender sender_ = *orx::e2e::Profile5Sender::Create(context_);
    orx::e2e::SignalStorageBuffer storage_ = orx::e2e::MakeSignalStorageBuffer(context_);
    Recorder recorder_;
    orx::e2e::CheckObserver* previous_{nullptr};
};

TEST_F(CheckObserverTest, ReportsEveryCheckWithItsVerdictAndBytes) {
    struct Step {
        const char* label;
        int counter;  // -1: no new data
        bool flip;
        Profile5Status status;
        ErrorCode code;
        SignalPropertyStatusCode extended;
    };
    const Step steps[] = {
        {"nothing yet", -1, false, Profile5Status::kNoNewData, ErrorCode::kNotAvailable,
         SignalPropertyStatusCode::kE2eNoNewData},
        {"first", 0, false, Profile5Status::kOk, ErrorCode::kSuccess,
         SignalPropertyStatusCode::kE2eOk},
        {"same again", 0, false, Profile5Status::kRepeated, ErrorCode::kFailure,
         SignalPropertyStatusCode::kE2eRepeated},
        {"some lost", 3, false, Profile5Status::kOkSomeLost, ErrorCode::kSuccess,
         SignalPropertyStatusCode::kE2eOk},
        {"nothing new after an accepted one", -1, false, Profile5Status::kNoNewData,
         ErrorCode::kSuccess, SignalPropertyStatusCode::kE2eNoNewData},
        {"flipped bit", 4, true, Profile5Status::kError, ErrorCode::kFailure,
         SignalPropertyStatusCode::kE2eWrongCRC},
        {"far jump", 100, false, Profile5Status::kWrongSequence, ErrorCode::kFailure,
         SignalPropertyStatusCode::kE2eWrongSequence},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        recorder_.seen.clear();
        const Bytes sent =
            step.counter < 0 ? Bytes{} : Put(static_cast<std::uint8_t>(step.counter), step.flip);
        const orx::e2e::CheckResult verdict = Check(step.counter >= 0);
        ASSERT_EQ(recorder_.seen.size(), 1U);
        const Seen& seen = recorder_.seen.front();
        EXPECT_EQ(seen.group, context_.signal_group_);
        EXPECT_EQ(seen.status, step.status);
        EXPECT_EQ(seen.code, step.code);
        EXPECT_EQ(seen.extended, step.extended);
        EXPECT_EQ(seen.code, verdict.first);
        EXPECT_EQ(seen.extended, verdict.second);
        EXPECT_EQ(seen.bytes, sent);  // empty without new data
    }
}

TEST_F(CheckObserverTest, AShortDeliveryReportsTheBytesReceived) {
    const Bytes sent = Put(0);
    static_cast<void>(
        orx::e2e::CheckSignalGroup(context_, storage_, true, *protection_, sent.size() - 5U));
    ASSERT_EQ(recorder_.seen.size(), 1U);
    EXPECT_EQ(recorder_.seen[0].extended, SignalPropertyStatusCode::kE2eWrongCRC);
    EXPECT_EQ(recorder_.seen[0].bytes, Bytes(sent.begin(), sent.end() - 5));
}

TEST_F(CheckObserverTest, ACallRefusedBeforeTheCheckIsNotReported) {
    const orx::e2e::SignalGroupContext other = e2e_test::DatabaseContext(4);
    static_cast<void>(Put(0));
    EXPECT_EQ(orx::e2e::CheckSignalGroup(other, storage_, true, *protection_).first,
              ErrorCode::kBadArgument);
    EXPECT_EQ(orx::e2e::CheckSignalGroup(context_, storage_, true, nullptr).first,
              ErrorCode::kBadArgument);
    EXPECT_TRUE(recorder_.seen.empty());
}

TEST_F(CheckObserverTest, RemovingTheObserverEndsTheReportsAndGivesItBack) {
    EXPECT_EQ(orx::e2e::SetCheckObserver(nullptr), &recorder_);
    static_cast<void>(Put(0));
    EXPECT_EQ(Check().first, ErrorCode::kSuccess);
    EXPECT_TRUE(recorder_.seen.empty());
    EXPECT_EQ(orx::e2e::SetCheckObserver(&recorder_), nullptr);
}

}  // namespace

// A check without new data that skips the decode must leave each protection
// as the full check leaves it, and tell the observer the same: two twin
// receivers get the same messages, and every "no new data" step is a full
// check on one and CheckNoNewData on the other.
TEST(CheckNoNewDataTest, AnswersAndLeavesTheStateAsTheFullCheckWithoutNewData) {
    const orx::e2e::SignalGroupContext context = e2e_test::DatabaseContext(3);
    const orx::e2e::E2eProtectionProfile5Ptr full =
        orx::e2e::E2eProtectionProfile5::Create(context);
    const orx::e2e::E2eProtectionProfile5Ptr quick =
        orx::e2e::E2eProtectionProfile5::Create(context);
    ASSERT_NE(full, nullptr);
    ASSERT_NE(quick, nullptr);
    orx::e2e::Profile5Sender sender = *orx::e2e::Profile5Sender::Create(context);
    orx::e2e::SignalStorageBuffer full_storage = orx::e2e::MakeSignalStorageBuffer(context);
    orx::e2e::SignalStorageBuffer quick_storage = orx::e2e::MakeSignalStorageBuffer(context);
    Recorder full_seen;
    Recorder quick_seen;
    orx::e2e::CheckObserver* const previous = orx::e2e::SetCheckObserver(nullptr);

    // -1: no new data; -2: a corrupted message; else a message with that counter. The first
    // step checks a message: without new data before any, the full check decodes the zeros of
    // the buffer, which CheckNoNewData does not claim to.
    const int steps[] = {0, -1, -1, -2, -1, 1, -1, 1, -1, 9, -1, 200, -1, 201, -1};
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(::testing::Message() << "step " << i << " (" << steps[i] << ")");
        orx::e2e::CheckResult got_full{};
        orx::e2e::CheckResult got_quick{};
        if (steps[i] == -1) {
            orx::e2e::SetCheckObserver(&full_seen);
            got_full = orx::e2e::CheckSignalGroup(context, full_storage, false, *full);
            orx::e2e::SetCheckObserver(&quick_seen);
            got_quick = quick->CheckNoNewData();
        } else {
            Bytes payload(full->payload_buffer_length(), static_cast<std::uint8_t>(0x30U + i));
            sender.set_counter(static_cast<std::uint8_t>(steps[i] < 0 ? 2 : steps[i]));
            ASSERT_TRUE(sender.Protect({payload.data(), payload.size()}).ok());
            if (steps[i] == -2) {
                payload[7] ^= 0x04U;
            }
            std::memcpy(full->payload_buffer(), payload.data(), payload.size());
            std::memcpy(quick->payload_buffer(), payload.data(), payload.size());
            orx::e2e::SetCheckObserver(&full_seen);
            got_full = orx::e2e::CheckSignalGroup(context, full_storage, true, *full);
            orx::e2e::SetCheckObserver(&quick_seen);
            got_quick = orx::e2e::CheckSignalGroup(context, quick_storage, true, *quick);
        }
        orx::e2e::SetCheckObserver(nullptr);
        EXPECT_EQ(got_quick, got_full);
        EXPECT_EQ(quick->last_status(), full->last_status());
        EXPECT_EQ(quick->check_op_status(), full->check_op_status());
        EXPECT_EQ(quick->counter(), full->counter());
        EXPECT_EQ(quick->out_of_limits_total(), full->out_of_limits_total());
        EXPECT_EQ(quick->last_out_of_limits(), full->last_out_of_limits());
        ASSERT_EQ(quick_seen.seen.size(), full_seen.seen.size());
        const Seen& a = quick_seen.seen.back();
        const Seen& b = full_seen.seen.back();
        EXPECT_EQ(a.group, b.group);
        EXPECT_EQ(a.status, b.status);
        EXPECT_EQ(a.code, b.code);
        EXPECT_EQ(a.extended, b.extended);
        EXPECT_EQ(a.bytes, b.bytes);
    }
    orx::e2e::SetCheckObserver(previous);
}
