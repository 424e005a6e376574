// The Initial HAL end to end: bytes published on the host signal bus come out
// of GetFsrlDetections and GetFsrlStatus, with the notifications, failure
// handling, communication-loss supervision and service mode around them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "frontsideradarlefthal_p.h"
#include "hal_test_fixture.h"
#include "orx/afw/core/contextual_object.h"
#include "orx/afw/core/transaction.h"
#include "orx/testing/counting_memory_resource.h"
#include "orx/testing/log_capture.h"
#include "orx/testing/signal_comm_faults.h"

namespace fsrl_test {
namespace {

using orx::testing::DeviceActivatorOperation;
using std::chrono::milliseconds;

constexpr char kReadWarning[] = "Failed to read at least one property from signal database";

using InitialHalTest = HalTest;

// A second variant, registered while it lives.
class OtherDescriptor final : public FrontSideRadarLeftHal::Descriptor {
  public:
    OtherDescriptor() : Descriptor("Other") {}
    orx::afw::core::StatusOr<FrontSideRadarLeftHal::ImplPtr> Create(
        const orx::afw::core::ContextualObject* /*context_parent*/) const override {
        return ErrorCode::kNotSupported;
    }
};

TEST_F(InitialHalTest, TheLoadedLibraryRegistersTheInitialVariant) {
    RunOnQueue([this] {
        EXPECT_TRUE(FrontSideRadarLeftHal::Create(app_.get(), "Initial").ok());
        EXPECT_TRUE(FrontSideRadarLeftHal::Create(app_.get(), "NoInstanceId").ok());
        const OtherDescriptor other;
        const orx::testing::LogCapture log;
        EXPECT_EQ(FrontSideRadarLeftHal::Create(app_.get(), "NoInstanceId").status().code(),
                  ErrorCode::kFailure);
        EXPECT_EQ(log.CountContaining("since there are 2 registered instances"), 1U);
        EXPECT_TRUE(FrontSideRadarLeftHal::Create(app_.get(), "Initial").ok());
        EXPECT_EQ(FrontSideRadarLeftHal::Create(app_.get(), "Other").status().code(),
                  ErrorCode::kNotSupported);
    });
}

TEST_F(InitialHalTest, CompleteScanIsPublishedOnceWithOneNotificationEach) {
    CreateHal();
    SubscribeAll();
    const RadarScanValues scan = MakeScan(7U, 1000U);
    Publish(scan);

    EXPECT_TRUE(Cycle().ok());

    EXPECT_EQ(detection_notifications_, 1);
    EXPECT_EQ(status_notifications_, 1);
    const auto detections = Detections();
    EXPECT_TRUE(detections.info().is_valid());
    EXPECT_EQ(detections.info().scan_id(), 7U);
    EXPECT_EQ(detections.info().time_stamps().mid_range(), 1000);
    EXPECT_EQ(detections.info().time_stamps().short_range(), 997);
    EXPECT_FLOAT_EQ(detections.info().mounting_information().phi_offset(), 0.785398185F);
    for (const std::size_t i : {0U, 1U, 4U, 5U, 99U, 199U}) {
        SCOPED_TRACE(i);
        const auto& detection = detections.detections()[i];
        EXPECT_EQ(detection.range(), static_cast<float>(scan.detections[i].range));
        EXPECT_EQ(detection.azimuth(), static_cast<float>(scan.detections[i].azimuth));
        EXPECT_EQ(detection.is_dynamic(), scan.detections[i].dynamic);
        EXPECT_EQ(static_cast<int>(detection.mode()), static_cast<int>(i % 4U));
        EXPECT_EQ(detection.quality_aggregated(), radar_service::QualityAggregated::kHigh);
    }
    const auto status = RadarStatus();
    EXPECT_EQ(status.scan_id(), 7U);
    EXPECT_EQ(status.blockage(), radar_service::SensorBlockage::kNoBlockage);
    EXPECT_EQ(status.calibration_status(), radar_service::CalibrationStatus::kComplete);
    EXPECT_TRUE(status.is_sensor_status_on());
    EXPECT_FALSE(status.fault_reason().is_communication_faulty());

    // The same bytes again are no new scan.
    EXPECT_TRUE(Cycle().ok());
    EXPECT_EQ(detection_notifications_, 1);
    EXPECT_EQ(status_notifications_, 1);
}

// The scan ids seen in one call's detection groups are forgotten when it
// returns: the next call opens only the slots of its own scan ids (slot 7,
// emptied when it was published, would be opened again and say so).
TEST_F(InitialHalTest, EachCallOpensOnlyTheSlotsOfItsOwnScanIds) {
    CreateHal();
    Publish(MakeScan(7U, 1000U));
    ASSERT_TRUE(Cycle().ok());

    const orx::testing::LogCapture log{orx::log::LoggingLevel::kDebug};
    Publish(MakeScan(8U, 2000U));
    ASSERT_TRUE(Cycle().ok());
    EXPECT_EQ(log.Count("Initialized detections for scan: 8"), 1U);
    EXPECT_EQ(log.Count("Initialized status for scan: 8"), 1U);
    EXPECT_EQ(log.CountContaining("Initialized detections for scan: 7"), 0U);
}

TEST_F(InitialHalTest, BeforeAnyScanTheRecordsAreDefaults) {
    CreateHal();
    EXPECT_FALSE(Detections().info().is_valid());
    EXPECT_EQ(Detections().info().scan_id(), 0U);
    EXPECT_EQ(RadarStatus().blockage(), radar_service::SensorBlockage::kBlockageUnknown);
}

// Scan 255 gets its status and detections 0..99 in the first call, scan 0 the
// other half; the second call completes both. Scan ids are checked in
// ascending order, so scan 0 (newer) is published first and scan 255 (older)
// is then no longer newer: one notification. The other order would give two.
TEST_F(InitialHalTest, WrappingScanIdsAreCheckedInAscendingOrder) {
    CreateHal();
    SubscribeAll();
    const RadarScanValues old_scan = MakeScan(255U, 100U);
    const RadarScanValues new_scan = MakeScan(0U, 200U);

    PublishStatus(old_scan, old_scan);
    PublishDetections(0U, 20U, old_scan);
    PublishDetections(20U, 40U, new_scan);
    EXPECT_TRUE(Cycle().ok());
    EXPECT_EQ(detection_notifications_, 0);

    PublishStatus(new_scan, new_scan);
    PublishDetections(0U, 20U, new_scan);
    PublishDetections(20U, 40U, old_scan);
    EXPECT_TRUE(Cycle().ok());

    EXPECT_EQ(detection_notifications_, 1);
    EXPECT_EQ(Detections().info().scan_id(), 0U);
    EXPECT_EQ(Detections().info().time_stamps().mid_range(), 200);
}

// Status 1 of scan 5 with status 2 of scan 6, then the other way round: both
// status slots complete in the second call, scan 6 (status 1's, checked
// first, newer) is published and scan 5 (older) is then dropped.
TEST_F(InitialHalTest, StatusGroupsOfTwoScanIdsFillTwoSlots) {
    CreateHal();
    SubscribeAll();
    const RadarScanValues scan5 = MakeScan(5U, 300U);
    const RadarScanValues scan6 = MakeScan(6U, 400U);
    Publish(scan5);
    PublishGroup(kStatus2Group, scan6);
    EXPECT_TRUE(Cycle().ok());
    EXPECT_EQ(status_notifications_, 0);

    PublishStatus(scan6, scan5);
    EXPECT_TRUE(Cycle().ok());

    EXPECT_EQ(status_notifications_, 1);
    EXPECT_EQ(RadarStatus().scan_id(), 6U);
}

// A corrupted detection group stops the detection read: nothing of it is
// translated (the next call's values win where the first detection would
// have), the warning comes once, and the status of the same call is processed.
TEST_F(InitialHalTest, CorruptedDetectionGroupCostsTheDetectionsOfThatCall) {
    CreateHal();
    SubscribeAll();
    const orx::testing::LogCapture log{orx::log::LoggingLevel::kWarn};
    const RadarScanValues first = MakeScan(7U, 1000U);
    RadarScanValues second = first;
    for (auto& detection : second.detections) {
        detection.range += 1.0;
    }
    // The group after the first corrupted one is corrupted too: it would be
    // reported if it were read.
    publisher_->CorruptNext(14U, 10U, 0x5AU);  // RSDS4Detn070To074
    publisher_->CorruptNext(15U, 10U, 0x5AU);  // RSDS4Detn075To079
    Publish(first);

    EXPECT_EQ(Cycle().code(), ErrorCode::kFailure);
    EXPECT_EQ(log.Count(kReadWarning), 1U);
    EXPECT_EQ(log.CountContaining("'RSDS4Detn070To074'"), 1U);
    EXPECT_EQ(log.CountContaining("'RSDS4Detn075To079'"), 0U);
    EXPECT_EQ(status_notifications_, 1);
    EXPECT_EQ(detection_notifications_, 0);

    Publish(second);
    EXPECT_TRUE(Cycle().ok());
    EXPECT_EQ(detection_notifications_, 1);
    EXPECT_EQ(Detections().detections()[0].range(), static_cast<float>(second.detections[0].range));
}

// A call whose status read fails still reads, translates and publishes its
// detections: scan 8's detection slot, opened by the status of the first
// call, is completed by the second, whose status group 2 is corrupted.
TEST_F(InitialHalTest, UnreadableStatusStillProcessesDetections) {
    CreateHal();
    SubscribeAll();
    const RadarScanValues scan8 = MakeScan(8U, 2000U);
    PublishStatus(scan8, scan8);
    PublishDetections(0U, 40U, MakeScan(7U, 1000U));
    EXPECT_TRUE(Cycle().ok());
    EXPECT_EQ(detection_notifications_, 0);

    const orx::testing::LogCapture log{orx::log::LoggingLevel::kWarn};
    publisher_->CorruptNext(kStatus2Group, 3U, 0x01U);
    const RadarScanValues scan9 = MakeScan(9U, 3000U);
    PublishStatus(scan9, scan9);
    PublishDetections(0U, 40U, scan8);
    EXPECT_EQ(Cycle().code(), ErrorCode::kFailure);

    EXPECT_EQ(log.Count(kReadWarning), 1U);
    EXPECT_EQ(status_notifications_, 1);  // only the first call's
    EXPECT_EQ(detection_notifications_, 1);
    EXPECT_EQ(Detections().info().scan_id(), 8U);
    EXPECT_EQ(Detections().detections()[0].range(), static_cast<float>(scan8.detections[0].range));
}

// A call whose status read and detection read both fail warns once.
TEST_F(InitialHalTest, BothReadsFailingWarnOnce) {
    CreateHal();
    SubscribeAll();
    const orx::testing::LogCapture log{orx::log::LoggingLevel::kWarn};
    publisher_->CorruptNext(kStatus2Group, 3U, 0x01U);
    publisher_->CorruptNext(0U, 10U, 0x5AU);  // RSDS4Detn000To004
    Publish(MakeScan(7U, 1000U));

    EXPECT_EQ(Cycle().code(), ErrorCode::kFailure);
    EXPECT_EQ(log.Count(kReadWarning), 1U);
    EXPECT_EQ(status_notifications_, 0);
    EXPECT_EQ(detection_notifications_, 0);
}

TEST_F(InitialHalTest, CommunicationLossMarksTheStatusOnEveryCallAndReadsNothing) {
    CreateHal();
    SubscribeAll();
    Publish(MakeScan(12U, 1000U));
    ASSERT_TRUE(Cycle().ok());
    ASSERT_EQ(status_notifications_, 1);

    orx::testing::SetDeviceError("FSRL", device_activator::DeviceErrorCode::kAliveTimeoutExceeded);
    clock_->Advance(milliseconds{1000});
    Publish(MakeScan(13U, 2000U));
    for (int call = 0; call < 3; ++call) {
        EXPECT_TRUE(Cycle().ok());
    }

    EXPECT_EQ(status_notifications_, 4);
    EXPECT_EQ(detection_notifications_, 1);  // scan 13 was not read
    const auto status = RadarStatus();
    EXPECT_EQ(status.scan_id(), 12U);
    EXPECT_TRUE(status.fault_reason().is_communication_faulty());
    EXPECT_EQ(status.blockage(), radar_service::SensorBlockage::kBlockageUnknown);
    EXPECT_EQ(status.calibration_status(), radar_service::CalibrationStatus::kComplete);

    // Back: the same call reads again and a newer status clears the marking.
    orx::testing::ClearDeviceErrors("FSRL");
    EXPECT_TRUE(Cycle().ok());
    EXPECT_EQ(Detections().info().scan_id(), 13U);
    EXPECT_FALSE(RadarStatus().fault_reason().is_communication_faulty());
}

TEST_F(InitialHalTest, OtherDevicesAndSecOcFailuresAreNoLoss) {
    CreateHal();
    SubscribeAll();
    orx::testing::SetDeviceError("FSRR", device_activator::DeviceErrorCode::kAliveTimeoutExceeded);
    orx::testing::SetDeviceError("FSRL", device_activator::DeviceErrorCode::kSecOCFailure);
    Publish(MakeScan(7U, 1000U));
    EXPECT_TRUE(Cycle().ok());
    EXPECT_EQ(detection_notifications_, 1);
    EXPECT_FALSE(RadarStatus().fault_reason().is_communication_faulty());
}

TEST_F(InitialHalTest, CommunicationIsCheckedAtMostEverySecond) {
    CreateHal();
    const auto checks = [] {
        return orx::testing::DeviceActivatorCallCount(
            DeviceActivatorOperation::kGetRequestedDeviceErrors);
    };
    EXPECT_EQ(checks(), 0U);
    (void)Cycle();
    EXPECT_EQ(checks(), 1U);  // the first call checks at once

    clock_->Advance(milliseconds{999});
    (void)Cycle();
    EXPECT_EQ(checks(), 1U);

    clock_->Advance(milliseconds{1});
    (void)Cycle();
    EXPECT_EQ(checks(), 2U);

    // A clock that goes back waits until it is a second past the last check.
    clock_->Advance(milliseconds{-5000});
    (void)Cycle();
    clock_->Advance(milliseconds{5999});
    (void)Cycle();
    EXPECT_EQ(checks(), 2U);
    clock_->Advance(milliseconds{1});
    (void)Cycle();
    EXPECT_EQ(checks(), 3U);
}

TEST_F(InitialHalTest, ServiceModeGoesThroughTheDeviceActivator) {
    CreateHal();
    SubscribeAll();
    (void)Cycle();  // the first check reads the mode: inactive

    const orx::testing::LogCapture log{orx::log::LoggingLevel::kDebug};
    RunOnQueue([this] {
        EXPECT_TRUE(hal_.RequestServiceMode(ServiceMode::kActive).ok());
        EXPECT_EQ(*hal_.GetServiceMode(), ServiceMode::kActive);
    });
    EXPECT_EQ(log.Count("RequestDeviceActive called | Service Mode: 1 | DeviceID: FSRL"), 1U);
    EXPECT_EQ(
        orx::testing::DeviceActivatorCallCount(DeviceActivatorOperation::kRequestDeviceActive), 1U);
    EXPECT_EQ(orx::testing::LastRequestedDeviceId(), "FSRL");
    EXPECT_EQ(service_mode_notifications_, 0);  // a request calls no subscriber

    (void)Cycle();  // within the second: no check, no notification
    EXPECT_EQ(service_mode_notifications_, 0);
    clock_->Advance(milliseconds{1000});
    (void)Cycle();
    EXPECT_EQ(service_mode_notifications_, 1);
    clock_->Advance(milliseconds{1000});
    (void)Cycle();
    EXPECT_EQ(service_mode_notifications_, 1);  // unchanged mode

    RunOnQueue([this] {
        EXPECT_TRUE(hal_.RequestServiceMode(ServiceMode::kInactive).ok());
        EXPECT_EQ(*hal_.GetServiceMode(), ServiceMode::kInactive);
        EXPECT_EQ(hal_.RequestServiceMode(static_cast<ServiceMode>(2)).code(), ErrorCode::kFailure);
    });
    EXPECT_EQ(log.Count("CancelDeviceActiveRequest called"), 1U);
    EXPECT_EQ(log.Count("Invalid service_mode_state requested"), 1U);
    EXPECT_EQ(orx::testing::LastCancelledDeviceId(), "FSRL");
    EXPECT_EQ(
        orx::testing::DeviceActivatorCallCount(DeviceActivatorOperation::kRequestDeviceActive), 1U);
    EXPECT_EQ(orx::testing::DeviceActivatorCallCount(
                  DeviceActivatorOperation::kCancelDeviceActiveRequest),
              1U);
    clock_->Advance(milliseconds{1000});
    (void)Cycle();
    EXPECT_EQ(service_mode_notifications_, 2);
}

// A request made before the first processing call is a change too: the
// first communication check notifies it.
TEST_F(InitialHalTest, ServiceModeRequestedBeforeTheFirstCheckIsNotified) {
    CreateHal();
    SubscribeAll();
    RunOnQueue([this] { EXPECT_TRUE(hal_.RequestServiceMode(ServiceMode::kActive).ok()); });
    (void)Cycle();
    EXPECT_EQ(service_mode_notifications_, 1);
    clock_->Advance(milliseconds{1000});
    (void)Cycle();
    EXPECT_EQ(service_mode_notifications_, 1);
}

// Only the radar's own entry counts: another device requested active leaves
// the service mode inactive and calls no subscriber.
TEST_F(InitialHalTest, AnotherDevicesRequestIsNotTheServiceMode) {
    CreateHal();
    SubscribeAll();
    RunOnQueue([this] {
        auto other = device_activator::DeviceActivator::Create(app_.get());
        ASSERT_TRUE(other.ok());
        ASSERT_TRUE(other->Init().ok());
        ASSERT_TRUE(other->RequestDeviceActive(device_activator::DeviceId{"FSRR", 4U}).ok());
        EXPECT_EQ(*hal_.GetServiceMode(), ServiceMode::kInactive);
    });
    (void)Cycle();
    EXPECT_EQ(service_mode_notifications_, 0);
}

TEST_F(InitialHalTest, ServiceModeErrorsPassThrough) {
    CreateHal();
    orx::testing::SetDeviceActivatorFault(DeviceActivatorOperation::kRequestDeviceActive,
                                          ErrorCode::kBusy);
    orx::testing::SetDeviceActivatorFault(DeviceActivatorOperation::kGetRequestedDeviceStates,
                                          ErrorCode::kTimeout);
    RunOnQueue([this] {
        EXPECT_EQ(hal_.RequestServiceMode(ServiceMode::kActive).code(), ErrorCode::kBusy);
        EXPECT_EQ(hal_.GetServiceMode().status().code(), ErrorCode::kFailure);
    });
}

TEST_F(InitialHalTest, FailedErrorQueryWarnsAndCountsAsNoLoss) {
    CreateHal();
    SubscribeAll();
    const orx::testing::LogCapture log{orx::log::LoggingLevel::kWarn};
    orx::testing::SetDeviceActivatorFault(DeviceActivatorOperation::kGetRequestedDeviceErrors,
                                          ErrorCode::kFailure);
    Publish(MakeScan(7U, 1000U));
    EXPECT_TRUE(Cycle().ok());
    EXPECT_EQ(log.Count("Failed to read requested_device_errors from device_activator"), 1U);
    EXPECT_EQ(detection_notifications_, 1);
}

// Counts the allocations that the thread which made it asks of it; the
// signal bus's notification thread allocates its tasks concurrently.
class ThisThreadCountingResource final : public orx::pmr::memory_resource {
  public:
    [[nodiscard]] std::size_t allocations() const noexcept { return allocations_.load(); }
    [[nodiscard]] std::size_t blocks_in_use() const noexcept { return blocks_.load(); }

  private:
    void* do_allocate(std::size_t bytes, std::size_t alignment) override {
        if (std::this_thread::get_id() == owner_) {
            allocations_.fetch_add(1U);
            blocks_.fetch_add(1U);
        }
        return upstream_->allocate(bytes, alignment);
    }
    void do_deallocate(void* block, std::size_t bytes, std::size_t alignment) override {
        if (std::this_thread::get_id() == owner_) {
            blocks_.fetch_sub(1U);
        }
        upstream_->deallocate(block, bytes, alignment);
    }
    [[nodiscard]] bool do_is_equal(const memory_resource& other) const noexcept override {
        return this == &other;
    }

    std::thread::id owner_{std::this_thread::get_id()};
    orx::pmr::memory_resource* upstream_{orx::pmr::NewDeleteResource()};
    std::atomic<std::size_t> allocations_{0U};
    std::atomic<std::size_t> blocks_{0U};
};

TEST_F(InitialHalTest, AProcessingCallAllocatesOnlyTheDecodedValueStorage) {
    CreateHal();
    SubscribeAll();
    Publish(MakeScan(7U, 1000U));
    (void)Cycle();  // the first call checks communication
    clock_->Advance(milliseconds{10});
    Publish(MakeScan(8U, 2000U));
    queue().RunPending();

    // Called on the queue's thread directly (stepping mode), in a transaction
    // of its own, so that no other task runs in between.
    // The bus's thread may allocate an invalidation task from the resource
    // meanwhile and free it later, so the resource lives as long as the process.
    static ThisThreadCountingResource counting;
    std::size_t allocations = 0U;
    {
        const std::size_t before = counting.allocations();
        const std::size_t blocks_before = counting.blocks_in_use();
        const orx::testing::ScopedDefaultResource scoped{&counting};
        orx::afw::core::Transaction::Begin();
        EXPECT_TRUE(hal_.ProcessFsrlInput().ok());
        allocations = counting.allocations() - before;
        EXPECT_EQ(counting.blocks_in_use(), blocks_before);
    }
    EXPECT_EQ(detection_notifications_, 2);
    EXPECT_EQ(status_notifications_, 2);
    EXPECT_EQ(allocations, 42U);  // one decoded-value storage per group read
}

// Start-up failures, by what the platform refuses.
TEST_F(InitialHalTest, WithoutSignalAdapterEveryCallFailsWithoutReading) {
    struct Case {
        const char* name;
        bool device_activator_fails;
        std::size_t logged;
    };
    for (const Case& c : {Case{"device activator created", false, 1U},
                          Case{"device activator not created", true, 0U}}) {
        SCOPED_TRACE(c.name);
        const orx::testing::LogCapture log;
        orx::testing::SetSignalCommFault(orx::testing::SignalCommFunction::kCreateContext, -1);
        if (c.device_activator_fails) {
            orx::testing::SetDeviceActivatorFault(DeviceActivatorOperation::kCreate,
                                                  ErrorCode::kFailure);
        }
        CreateHal();
        orx::testing::ClearSignalCommFaults();
        orx::testing::ClearDeviceActivatorFaults();
        EXPECT_EQ(log.Count("Error creating HAL monitor Signal Adapter"), c.logged);
        EXPECT_EQ(log.Count("HAL monitor Signal Adapter created"), 0U);
        Publish(MakeScan(7U, 1000U));
        const orx::testing::LogCapture calls;
        EXPECT_EQ(Cycle().code(), ErrorCode::kFailure);
        EXPECT_EQ(calls.Count(kReadWarning), 0U);
        EXPECT_FALSE(Detections().info().is_valid());
    }
}

TEST_F(InitialHalTest, FailedDeviceActivatorInitIsLoggedAndTheClientKept) {
    const orx::testing::LogCapture log;
    orx::testing::SetDeviceActivatorFault(DeviceActivatorOperation::kInit, ErrorCode::kFailure);
    CreateHal();
    EXPECT_EQ(log.Count("HAL monitor Signal Adapter created"), 1U);
    EXPECT_EQ(log.Count("Device Activator was not initialized successfully"), 1U);
    EXPECT_EQ(orx::testing::DeviceActivatorCallCount(DeviceActivatorOperation::kInit), 1U);
}

TEST_F(InitialHalTest, NullParentStartsAndProcessingFailsWithOneWarning) {
    const orx::testing::LogCapture log;
    RunOnQueue([this] {
        auto hal = FrontSideRadarLeftHal::Create(nullptr, "Initial");
        ASSERT_TRUE(hal.ok());
        hal_ = std::move(hal).value();
    });
    EXPECT_EQ(log.Count("InitialFrontSideRadarLeftHal::Impl: context_parent contextual object was "
                        "not present"),
              1U);
    SubscribeAll();
    const orx::testing::LogCapture calls{orx::log::LoggingLevel::kWarn};
    EXPECT_EQ(Cycle().code(), ErrorCode::kFailure);
    EXPECT_EQ(calls.lines().size(), 1U);
    EXPECT_FALSE(Detections().info().is_valid());
    EXPECT_EQ(RadarStatus().scan_id(), 0U);
}

// A parent that has no execution context yet (made outside the application's
// start) gets a working HAL and the warning that says where to create it.
TEST_F(InitialHalTest, ParentWithoutAnExecutionContextWarnsAtStart) {
    const orx::afw::core::ContextualObject orphan{nullptr, "orphan"};
    ASSERT_EQ(orphan.context(), nullptr);
    const orx::testing::LogCapture log;
    RunOnQueue([this, &orphan] {
        auto hal = FrontSideRadarLeftHal::Create(&orphan, "Initial");
        ASSERT_TRUE(hal.ok());
        hal_ = std::move(hal).value();
    });
    EXPECT_EQ(log.Count("InitialFrontSideRadarLeftHal::Impl: context_parent ExecutionContext not "
                        "present at initialization. For the Component to get hold of its "
                        "context_parent ExecutionContext, it should be created in "
                        "Executable::OnWillStart."),
              1U);
    EXPECT_EQ(log.CountContaining("contextual object was not present"), 0U);
    EXPECT_EQ(Cycle().code(), ErrorCode::kFailure);
    RunOnQueue([this] { hal_ = FrontSideRadarLeftHal{}; });
}

}  // namespace
}  // namespace fsrl_test
