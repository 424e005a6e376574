// Tests of the host device supervisor's liveness watches, read through a
// device activator client.
#include "device_activator/device_supervisor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <utility>

#include "device_activator/device_activator.h"
#include "orx/testing/device_supervisor_controls.h"

namespace {

using namespace std::chrono_literals;
using device_activator::DeviceActivator;
using device_activator::DeviceErrorCode;
using device_activator::supervisor::Clock;

// Fixture that replaces real time with two members the tests move by hand. The supervisor's state
// outlives a single test, so it is reset on both sides of each one, and a freshly initialised
// client reads the result.
class DeviceSupervisorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        orx::testing::ResetDeviceSupervisor();
        auto created = DeviceActivator::Create(nullptr);
        ASSERT_TRUE(created.ok());
        client_ = std::move(created).value();
        ASSERT_TRUE(client_.Init().ok());
    }
    // The watches made here hold lambdas that capture the fixture, so they have to be dropped
    // before it is destroyed.
    void TearDown() override { orx::testing::ResetDeviceSupervisor(); }

    // Watches "FSRL" on the test's clock and liveness source.
    void WatchFsrl(std::chrono::milliseconds timeout = 1000ms) {
        // Both lambdas read the members when they are called, so a test can move now_ or
        // last_seen_ afterwards without watching again.
        device_activator::supervisor::Watch(
            "FSRL", [this] { return last_seen_; }, timeout, [this] { return now_; });
    }

    // Whether the client reports an alive timeout for `device`; empty when the
    // device is not listed.
    std::optional<bool> AliveTimeout(std::string_view device = "FSRL") {
        const auto errors = client_.GetRequestedDeviceErrors();
        EXPECT_TRUE(errors.ok());
        const auto entry = errors->find(device);
        // An unlisted device gives nullopt rather than false, which lets tests tell "not known"
        // from "known and alive".
        if (entry == errors->end()) {
            return std::nullopt;
        }
        return entry->second.contains(DeviceErrorCode::kAliveTimeoutExceeded);
    }

    DeviceActivator client_;
    // Starting 100 s after the epoch keeps times computed backwards, such as 5000 ms ago, above
    // zero.
    Clock::time_point now_{Clock::time_point{} + 100s};
    // Empty means the device has never been seen.
    std::optional<Clock::time_point> last_seen_;
};

// With no sighting, silence is measured from the Watch call. The limit is inclusive: 999 ms is
// still fine, 999 + 1 = 1000 ms is a timeout.
TEST_F(DeviceSupervisorTest, ADeviceNeverSeenTimesOutCountingFromTheWatch) {
    WatchFsrl();
    EXPECT_EQ(AliveTimeout(), std::optional<bool>{false}) << "a watched device is listed";
    now_ += 999ms;
    EXPECT_EQ(AliveTimeout(), std::optional<bool>{false});
    now_ += 1ms;
    EXPECT_EQ(AliveTimeout(), std::optional<bool>{true});
}

TEST_F(DeviceSupervisorTest, TheTimeoutComesAndGoesWithTheLivenessSource) {
    WatchFsrl();
    struct Step {
        const char* label;
        std::chrono::milliseconds seen_ago;
        bool timed_out;
    };
    const Step steps[] = {
        {"just seen", 0ms, false},          {"seen 999 ms ago", 999ms, false},
        {"seen 1000 ms ago", 1000ms, true}, {"silent for longer", 5000ms, true},
        {"seen again", 10ms, false},
    };
    // The clock stands still here and only the sighting moves, so the last step shows that a
    // timeout clears as soon as a fresh sighting arrives.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        last_seen_ = now_ - step.seen_ago;
        EXPECT_EQ(AliveTimeout(), std::optional<bool>{step.timed_out});
    }
}

TEST_F(DeviceSupervisorTest, WatchedAndControlledErrorsAddUp) {
    WatchFsrl();
    // Two seconds of silence exceed the 1000 ms limit, so the watch supplies one error and the
    // control supplies the second.
    now_ += 2s;
    orx::testing::SetDeviceError("FSRL", DeviceErrorCode::kSecOCFailure);
    auto errors = client_.GetRequestedDeviceErrors();
    EXPECT_EQ(errors->at(std::string_view{"FSRL"}).size(), 2U);

    orx::testing::ClearDeviceErrors("FSRL");
    EXPECT_EQ(AliveTimeout(), std::optional<bool>{true}) << "the controls leave the watch alone";

    // A sighting at the current time silences the watch, so the timeout expected below can come
    // only from the control.
    last_seen_ = now_;
    orx::testing::SetDeviceError("FSRL", DeviceErrorCode::kAliveTimeoutExceeded);
    EXPECT_EQ(AliveTimeout(), std::optional<bool>{true}) << "the watch leaves the controls alone";
}

TEST_F(DeviceSupervisorTest, UnwatchEndsTheTimeoutButKeepsTheDevice) {
    WatchFsrl();
    now_ += 2s;
    EXPECT_EQ(AliveTimeout(), std::optional<bool>{true});
    device_activator::supervisor::Unwatch("FSRL");
    EXPECT_EQ(AliveTimeout(), std::optional<bool>{false});
    // Repeating an Unwatch, or naming an unknown device, must pass without an exception.
    device_activator::supervisor::Unwatch("FSRL");
    device_activator::supervisor::Unwatch("unknown");
}

TEST_F(DeviceSupervisorTest, AWatchOfTheSameDeviceReplacesTheEarlierOne) {
    WatchFsrl(1000ms);
    now_ += 1500ms;
    EXPECT_EQ(AliveTimeout(), std::optional<bool>{true});
    // Had counting gone on from the first watch, silence would be 1500 + 1999 = 3499 ms at the
    // next check, over the 2000 ms limit. The expected false therefore proves a restart.
    WatchFsrl(2000ms);  // starts counting anew, with the longer timeout
    now_ += 1999ms;
    EXPECT_EQ(AliveTimeout(), std::optional<bool>{false});
    now_ += 1ms;
    EXPECT_EQ(AliveTimeout(), std::optional<bool>{true});
}

TEST_F(DeviceSupervisorTest, WatchesOfOtherDevicesDoNotTouchThisOne) {
    device_activator::supervisor::Watch(
        "FSRR", [] { return std::optional<Clock::time_point>{}; }, 1000ms, [this] { return now_; });
    WatchFsrl();
    // The sighting is set to where the clock is about to land, so FSRL has 0 ms of silence while
    // FSRR, never seen, has 5 s.
    last_seen_ = now_ + 5s;
    now_ += 5s;
    EXPECT_EQ(AliveTimeout("FSRR"), std::optional<bool>{true});
    EXPECT_EQ(AliveTimeout("FSRL"), std::optional<bool>{false});
}

TEST_F(DeviceSupervisorTest, AWatchWithoutClockUsesTheSteadyClock) {
    const Clock::time_point seen = Clock::now();
    device_activator::supervisor::Watch(
        "FSRL", [seen] { return std::optional<Clock::time_point>{seen - 1h}; }, 1000ms);
    EXPECT_EQ(AliveTimeout(), std::optional<bool>{true});
}

TEST_F(DeviceSupervisorTest, AWatchNeedsADeviceASourceAndATimeout) {
    using device_activator::supervisor::Watch;
    const auto never = [] { return std::optional<Clock::time_point>{}; };
    EXPECT_THROW(Watch("", never, 1000ms), std::invalid_argument);
    EXPECT_THROW(Watch("FSRL", nullptr, 1000ms), std::invalid_argument);
    EXPECT_THROW(Watch("FSRL", never, -1ms), std::invalid_argument);
    // A rejected watch must leave no trace: the device stays unlisted.
    EXPECT_EQ(AliveTimeout(), std::nullopt);
}

TEST_F(DeviceSupervisorTest, ResetForgetsTheWatches) {
    WatchFsrl();
    now_ += 2s;
    orx::testing::ResetDeviceSupervisor();
    // Reset removes the device itself, unlike Unwatch, which leaves it listed without the timeout.
    EXPECT_EQ(AliveTimeout(), std::nullopt);
}

}  // namespace
