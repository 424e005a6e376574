// A HAL under test, end to end: an application root in stepping mode with
// manual clocks, the radar's groups published on the host signal bus by the
// radar simulator's publisher, and the HAL created by instance id through the
// shared library's public interface.
#ifndef TESTS_HAL_HAL_TEST_FIXTURE_H
#define TESTS_HAL_HAL_TEST_FIXTURE_H

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "frontsideradarlefthal.h"
#include "fsrl/radar_sim/radar_scan_values.h"
#include "fsrl/radar_sim/scan_publisher.h"
#include "orx/afw/core/executable.h"
#include "orx/afw/core/task.h"
#include "orx/testing/device_supervisor_controls.h"
#include "orx/testing/manual_wall_clock.h"
#include "orx/testing/test_clocks.h"

namespace fsrl_test {

using front_side_radar_left_hal::FrontSideRadarLeftHal;
using front_side_radar_left_hal::ServiceMode;
using fsrl::radar_sim::RadarScanValues;
using orx::afw::core::ErrorCode;
using orx::afw::core::Status;
using orx::afw::core::Subscription;

inline constexpr std::size_t kStatus1Group = 50U;
inline constexpr std::size_t kStatus2Group = 51U;
inline constexpr std::size_t kDetectionGroups = 40U;

// A scan whose 200 detections all carry values of their own, populated,
// with the given scan id and mid-range time stamp.
inline RadarScanValues MakeScan(std::uint8_t scan_id, std::uint64_t mid_time_stamp) {
    RadarScanValues scan;
    scan.scan_id = scan_id;
    scan.status1.time_stamp_short = mid_time_stamp - 3U;
    scan.status1.time_stamp_near = mid_time_stamp - 2U;
    scan.status1.time_stamp_mid = mid_time_stamp;
    scan.status1.time_stamp_long = mid_time_stamp + 1U;
    scan.status1.x_axis_offset = 3.7;
    scan.status1.y_axis_offset = 0.85;
    scan.status1.z_orientation = 45.0;
    scan.status1.blockage = 2U;
    scan.status1.interference = 2U;
    scan.status1.sensor_state = 1U;
    scan.status1.emitting = 1U;
    scan.status1.time_stamp_status = 1U;
    scan.status2.calibration_state = 1U;
    scan.status2.azimuth_misalignment = 1.5;
    for (std::size_t i = 0; i < scan.detections.size(); ++i) {
        auto& detection = scan.detections[i];
        detection.range = 1.0 + 0.5 * static_cast<double>(i);
        detection.snr = 20.0;
        detection.rcs = 0.315 * static_cast<double>(i % 100) - 10.08;
        detection.azimuth = 0.001 * static_cast<double>(i);
        detection.range_rate = -0.025 * static_cast<double>(i);
        detection.dynamic = (i % 2U) == 0U;
        detection.mode = static_cast<fsrl::radar_sim::DetectionMode>(i % 4U);
        detection.quality = fsrl::radar_sim::DetectionQuality::kHigh;
    }
    return scan;
}

class HalTest : public ::testing::Test {
  protected:
    // Starts the application at a wall-clock time far from the epoch, so that
    // the first processing call checks communication as it would on a car.
    static constexpr orx::afw::core::WallClock::TimePoint kStart{std::chrono::seconds{1'000'000}};

    void SetUp() override {
        orx::testing::ResetDeviceSupervisor();
        sink_ = std::make_unique<fsrl::radar_sim::BusSink>();
        publisher_ = std::make_unique<fsrl::radar_sim::ScanPublisher>(*sink_);
        app_ = std::make_unique<orx::afw::core::Executable>("app", clock_);
        ASSERT_EQ(app_->Start(orx::afw::core::ExecutionMode::kStepping), ErrorCode::kSuccess);
    }

    void TearDown() override {
        RunOnQueue([this] { hal_ = FrontSideRadarLeftHal{}; });
        app_->Stop();
        orx::testing::ResetDeviceSupervisor();
    }

    void CreateHal() {
        RunOnQueue([this] {
            auto hal = FrontSideRadarLeftHal::Create(app_.get(), "Initial");
            ASSERT_TRUE(hal.ok());
            hal_ = std::move(hal).value();
        });
    }

    orx::afw::core::DispatchQueue& queue() { return app_->context()->dispatch_queue(); }

    // Runs `function` as a task of the application's queue, as the platform
    // would: each task is a transaction of its own.
    template <typename F>
    void RunOnQueue(F&& function) {
        ASSERT_EQ(orx::afw::core::PostFunction(queue(), std::forward<F>(function)),
                  ErrorCode::kSuccess);
        queue().RunPending();
    }

    // One processing call on the queue.
    Status Cycle() {
        std::optional<Status> result;
        RunOnQueue([this, &result] { result = hal_.ProcessFsrlInput(); });
        return result.value_or(ErrorCode::kBadState);
    }

    void Publish(const RadarScanValues& scan) { ASSERT_TRUE(publisher_->PublishScan(scan).ok()); }
    void PublishGroup(std::size_t group, const RadarScanValues& scan) {
        ASSERT_TRUE(publisher_->PublishGroup(group, scan).ok());
    }
    void PublishStatus(const RadarScanValues& status1, const RadarScanValues& status2) {
        PublishGroup(kStatus1Group, status1);
        PublishGroup(kStatus2Group, status2);
    }
    // Detection groups [first, last) carry `scan`.
    void PublishDetections(std::size_t first, std::size_t last, const RadarScanValues& scan) {
        for (std::size_t group = first; group < last; ++group) {
            PublishGroup(group, scan);
        }
    }

    radar_service::CornerRadarDetections Detections() {
        std::optional<radar_service::CornerRadarDetections> result;
        RunOnQueue([this, &result] { result = hal_.GetFsrlDetections().value(); });
        return result.value();
    }
    radar_service::RadarStatus RadarStatus() {
        std::optional<radar_service::RadarStatus> result;
        RunOnQueue([this, &result] { result = hal_.GetFsrlStatus().value(); });
        return result.value();
    }

    // Counts the notifications of the three subscriptions.
    void SubscribeAll() {
        RunOnQueue([this] {
            detections_subscription_ =
                hal_.SubscribeToFsrlDetections([this] { ++detection_notifications_; });
            status_subscription_ = hal_.SubscribeToFsrlStatus([this] { ++status_notifications_; });
            service_mode_subscription_ =
                hal_.SubscribeToServiceMode([this] { ++service_mode_notifications_; });
        });
    }

    std::shared_ptr<orx::testing::ManualWallClock> clock_{
        std::make_shared<orx::testing::ManualWallClock>(kStart)};
    orx::testing::ManualMonoClock mono_clock_{orx::MonoClock::time_point{std::chrono::hours{1}}};
    std::unique_ptr<fsrl::radar_sim::BusSink> sink_;
    std::unique_ptr<fsrl::radar_sim::ScanPublisher> publisher_;
    std::unique_ptr<orx::afw::core::Executable> app_;
    FrontSideRadarLeftHal hal_;
    Subscription detections_subscription_;
    Subscription status_subscription_;
    Subscription service_mode_subscription_;
    int detection_notifications_{0};
    int status_notifications_{0};
    int service_mode_notifications_{0};
};

}  // namespace fsrl_test

#endif  // TESTS_HAL_HAL_TEST_FIXTURE_H
