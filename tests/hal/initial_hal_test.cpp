// The Initial HAL end to end: bytes published on the host signal bus come out
// of GetFsrlDetections and GetFsrlStatus, with the notifications, failure
// handling, communication-loss supervision and service mode around them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "frontsideradarlefthal_p.h"
#include "hal_test_fixture.h"
#include "orx/afw/core/contextual_object.h"
#include "orx/afw/core/transaction.h"
#include "orx/testing/counting_memory_resource.h"
#include "orx/testing/log_capture.h"
#include "orx/testing/signal_comm_faults.h"
#include "signal_comm/signal_bus.h"

namespace fsrl_test {
namespace {

using orx::testing::DeviceActivatorOperation;
using std::chrono::milliseconds;

constexpr char kReadWarning[] = "Failed to read at least one property from signal database";

class InitialHalTest : public HalTest {
  protected:
    // A radar whose E2E counters start at 0, as a HAL made anew expects: its
    // receivers take the first counter far from 0 for a jump.
    void NewRadar() { publisher_ = std::make_unique<fsrl::radar_sim::ScanPublisher>(*sink_); }
    // A new radar and a new HAL, subscribed, with the notification counts at
    // 0: one row of a table of cases.
    void StartAfresh() {
        NewRadar();
        CreateHal();
        SubscribeAll();
        detection_notifications_ = 0;
        status_notifications_ = 0;
    }
    // One call that finds the radar lost; the next call finds it back.
    void LoseTheRadarForOneCall() {
        orx::testing::SetDeviceError("FSRL",
                                     device_activator::DeviceErrorCode::kAliveTimeoutExceeded);
        clock_->Advance(std::chrono::milliseconds{1000});
        ASSERT_TRUE(Cycle().ok());
        ASSERT_TRUE(RadarStatus().fault_reason().is_communication_faulty());
        orx::testing::ClearDeviceErrors("FSRL");
    }
};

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

// Status 1 of scan A with status 2 of scan B, then the other way round: both
// status slots complete in the second call and are checked status 1's scan
// first. Each one newer than the published status is published, with a
// notification of its own; one that is older than the status published just
// before it is dropped.
TEST_F(InitialHalTest, StatusGroupsOfTwoScanIdsFillTwoSlots) {
    struct Case {
        const char* label;
        RadarScanValues status1_scan;  // in status group 1 of the second call
        RadarScanValues status2_scan;
        int notifications;
        std::uint8_t shown;
    };
    const Case cases[] = {
        {"status 1's scan newer: the older one is dropped", MakeScan(6U, 400U), MakeScan(5U, 300U),
         1, 6U},
        {"status 1's scan older: both published in turn", MakeScan(5U, 300U), MakeScan(6U, 400U), 2,
         6U},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        StartAfresh();
        Publish(c.status2_scan);
        PublishGroup(kStatus2Group, c.status1_scan);
        EXPECT_TRUE(Cycle().ok());
        EXPECT_EQ(status_notifications_, 0);

        PublishStatus(c.status1_scan, c.status2_scan);
        EXPECT_TRUE(Cycle().ok());

        EXPECT_EQ(status_notifications_, c.notifications);
        EXPECT_EQ(RadarStatus().scan_id(), c.shown);
    }
}

// The radar sends a scan's status groups after its detections. A call that
// falls between them reads the detections of scan 8 alone; the next one
// reads its status groups with the detections of scan 9, so no detection
// group of that call carries scan 8: scan 8, completed by its status groups,
// is published in that call all the same.
TEST_F(InitialHalTest, ScanCompletedByItsStatusGroupsIsPublishedInThatCall) {
    CreateHal();
    SubscribeAll();
    const RadarScanValues scan8 = MakeScan(8U, 2000U);
    Publish(MakeScan(7U, 1000U));
    ASSERT_TRUE(Cycle().ok());
    PublishDetections(0U, kDetectionGroups, scan8);
    ASSERT_TRUE(Cycle().ok());
    ASSERT_EQ(detection_notifications_, 1);

    PublishStatus(scan8, scan8);
    PublishDetections(0U, kDetectionGroups, MakeScan(9U, 3000U));
    EXPECT_TRUE(Cycle().ok());

    EXPECT_EQ(detection_notifications_, 2);
    const auto detections = Detections();
    EXPECT_EQ(detections.info().scan_id(), 8U);
    EXPECT_EQ(detections.info().time_stamps().mid_range(), 2000);
    EXPECT_EQ(detections.detections()[199].range(),
              static_cast<float>(scan8.detections[199].range));
    EXPECT_EQ(RadarStatus().scan_id(), 8U);
}

// Two detection slots that complete in one call: scan S by its status groups
// (its detections came before), scan D by its detections (its status came
// before). They are checked in ascending scan id order, each with a
// notification when published; a scan older than the one published just
// before it is dropped, and only the newer of the two may start a new time
// base (after a loss), so the newest complete scan wins.
TEST_F(InitialHalTest, TwoScansCompletingInOneCall) {
    constexpr std::uint64_t kBase = 10'000'000U;  // microseconds
    struct Case {
        const char* label;
        RadarScanValues by_status;
        RadarScanValues by_detections;
        bool after_loss;
        int notifications;
        std::uint8_t shown;
    };
    const Case cases[] = {
        {"older one first: both published in turn", MakeScan(5U, kBase + 50'000U),
         MakeScan(6U, kBase + 100'000U), false, 2, 6U},
        {"newer one first: the older one is dropped", MakeScan(5U, kBase + 100'000U),
         MakeScan(6U, kBase + 50'000U), false, 1, 5U},
        {"after a loss, one behind, checked after the newer one, starts no time base",
         MakeScan(5U, kBase + 50'000U), MakeScan(6U, kBase - 5'000'000U), true, 1, 5U},
        {"after a loss, one behind, checked before the newer one, starts no time base",
         MakeScan(6U, kBase + 50'000U), MakeScan(5U, kBase - 5'000'000U), true, 1, 6U},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        StartAfresh();
        Publish(MakeScan(1U, kBase));
        ASSERT_TRUE(Cycle().ok());
        if (c.after_loss) {
            LoseTheRadarForOneCall();
        }
        PublishStatus(c.by_detections, c.by_detections);
        PublishDetections(0U, kDetectionGroups, c.by_status);
        ASSERT_TRUE(Cycle().ok());
        ASSERT_EQ(detection_notifications_, 1);

        PublishStatus(c.by_status, c.by_status);
        PublishDetections(0U, kDetectionGroups, c.by_detections);
        EXPECT_TRUE(Cycle().ok());

        EXPECT_EQ(detection_notifications_, 1 + c.notifications);
        EXPECT_EQ(Detections().info().scan_id(), c.shown);
    }
}

// Two statuses that complete in one call: scan A's by its status group 2
// (its status group 1 came before), scan B's by its status group 1 (its
// status group 2 came before). After a loss both lie more than a second
// behind the published status, so only a new time base can publish them,
// and only the newer of the two may start one: the newest status wins,
// whichever of the two is checked first.
TEST_F(InitialHalTest, TheNewestOfTwoStatusesCompletingInOneCallWins) {
    constexpr std::uint64_t kPublished = 10'000'000U;  // microseconds
    constexpr std::uint64_t kOlder = 8'000'000U;
    constexpr std::uint64_t kNewer = 8'050'000U;
    struct Case {
        const char* label;
        RadarScanValues a;  // completed by its status group 2
        RadarScanValues b;  // completed by its status group 1
        std::uint8_t shown;
    };
    const Case cases[] = {
        {"the one of status group 1 newer", MakeScan(5U, kOlder), MakeScan(6U, kNewer), 6U},
        {"the one of status group 2 newer", MakeScan(5U, kNewer), MakeScan(6U, kOlder), 5U},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        StartAfresh();
        Publish(MakeScan(1U, kPublished));
        ASSERT_TRUE(Cycle().ok());
        LoseTheRadarForOneCall();
        const int before = status_notifications_;
        PublishStatus(c.a, c.b);
        ASSERT_TRUE(Cycle().ok());
        ASSERT_EQ(status_notifications_, before);
        PublishStatus(c.b, c.a);
        EXPECT_TRUE(Cycle().ok());
        EXPECT_EQ(status_notifications_, before + 1);
        EXPECT_EQ(RadarStatus().scan_id(), c.shown);
        EXPECT_FALSE(RadarStatus().fault_reason().is_communication_faulty());
    }
}

// Each published scan is notified once, and nothing else is: calls that
// bring nothing new, or an incomplete scan, notify nobody.
TEST_F(InitialHalTest, ADetectionNotificationForEachPublishedScan) {
    CreateHal();
    SubscribeAll();
    Publish(MakeScan(0U, 500U));
    ASSERT_TRUE(Cycle().ok());
    int expected = 1;
    for (std::uint8_t scan_id = 1U; scan_id <= 4U; ++scan_id) {
        SCOPED_TRACE(static_cast<int>(scan_id));
        const RadarScanValues scan = MakeScan(scan_id, 1000U * scan_id);
        PublishDetections(0U, kDetectionGroups / 2U, scan);
        EXPECT_TRUE(Cycle().ok());
        EXPECT_EQ(detection_notifications_, expected);
        Publish(scan);
        EXPECT_TRUE(Cycle().ok());
        EXPECT_EQ(detection_notifications_, ++expected);
        EXPECT_TRUE(Cycle().ok());
        EXPECT_EQ(detection_notifications_, expected);
        EXPECT_EQ(Detections().info().scan_id(), scan_id);
    }
}

// Every group is read and each one that passes is used, so a rejected group
// costs only its own scan: the scan is not published where it lacks the
// group, the groups behind the rejected one are read (and reported when they
// are rejected too), the call fails with one warning, and the next scan,
// one call later, is published whole.
TEST_F(InitialHalTest, ARejectedGroupCostsOnlyItsOwnScan) {
    struct Case {
        const char* label;
        std::vector<std::size_t> corrupted;  // groups of scan 7 with a flipped byte
        bool jump_counters;                  // every group's counter jumps at scan 7
        bool detections_published;
        bool status_published;
        std::vector<const char*> rejected;  // groups named in the rejection lines
    };
    const std::vector<Case> cases = {
        {"a detection group", {14U}, false, false, true, {"RSDS4Detn070To074"}},
        {"two detection groups, the later one read as well",
         {14U, 15U},
         false,
         false,
         true,
         {"RSDS4Detn070To074", "RSDS4Detn075To079"}},
        {"the first and the last detection group",
         {0U, 39U},
         false,
         false,
         true,
         {"RSDS4Detn000To004", "RSDS4Detn195To199"}},
        // Status group 1 brings the scan's time stamps and mounting.
        {"status group 1", {kStatus1Group}, false, false, false, {"RSDS4SigSts1"}},
        {"status group 2", {kStatus2Group}, false, true, false, {"RSDS4SigSts2"}},
        {"status group 1 and a detection group",
         {kStatus1Group, 20U},
         false,
         false,
         false,
         {"RSDS4SigSts1", "RSDS4Detn100To104"}},
        {"every group's counter jumps",
         {},
         true,
         false,
         false,
         {"RSDS4SigSts1", "RSDS4SigSts2", "RSDS4Detn000To004", "RSDS4Detn195To199"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        StartAfresh();
        Publish(MakeScan(6U, 1'000'000U));
        ASSERT_TRUE(Cycle().ok());

        const orx::testing::LogCapture log{orx::log::LoggingLevel::kWarn};
        for (const std::size_t group : c.corrupted) {
            publisher_->CorruptNext(group, 10U, 0x5AU);
        }
        if (c.jump_counters) {
            for (std::size_t group = 0U; group < fsrl::radar_sim::kGroupCount; ++group) {
                publisher_->JumpCounter(group, 20U);
            }
        }
        Publish(MakeScan(7U, 1'050'000U));
        EXPECT_EQ(Cycle().code(), ErrorCode::kFailure);
        EXPECT_EQ(log.Count(kReadWarning), 1U);
        for (const char* group : c.rejected) {
            SCOPED_TRACE(group);
            EXPECT_EQ(log.CountContaining(std::string{"'"} + group + "'"), 1U);
        }
        EXPECT_EQ(Detections().info().scan_id(), c.detections_published ? 7U : 6U);
        EXPECT_EQ(RadarStatus().scan_id(), c.status_published ? 7U : 6U);
        EXPECT_EQ(detection_notifications_, c.detections_published ? 2 : 1);
        EXPECT_EQ(status_notifications_, c.status_published ? 2 : 1);

        const RadarScanValues next = MakeScan(8U, 1'100'000U);
        Publish(next);
        EXPECT_TRUE(Cycle().ok());
        EXPECT_EQ(Detections().info().scan_id(), 8U);
        EXPECT_EQ(Detections().detections()[70].range(),
                  static_cast<float>(next.detections[70].range));
        EXPECT_EQ(RadarStatus().scan_id(), 8U);
        EXPECT_EQ(log.Count(kReadWarning), 1U);
    }
}

// Status group 2 is read after status group 1 was rejected, and completes
// the status whose first half came in the call before.
TEST_F(InitialHalTest, StatusGroup2IsReadAndUsedAfterStatusGroup1Failed) {
    CreateHal();
    SubscribeAll();
    const RadarScanValues scan9 = MakeScan(9U, 3000U);
    Publish(MakeScan(8U, 2000U));
    PublishStatus(scan9, MakeScan(8U, 2000U));
    ASSERT_TRUE(Cycle().ok());
    ASSERT_EQ(status_notifications_, 0);

    publisher_->CorruptNext(kStatus1Group, 3U, 0x01U);
    PublishStatus(MakeScan(10U, 4000U), scan9);
    EXPECT_EQ(Cycle().code(), ErrorCode::kFailure);

    EXPECT_EQ(status_notifications_, 1);
    EXPECT_EQ(RadarStatus().scan_id(), 9U);
    EXPECT_EQ(RadarStatus().calibration_status(), radar_service::CalibrationStatus::kComplete);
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

// The read warning, and the adapter's line of each failing group, are logged
// when the failures start, then at most once a second of the queue's clock
// with the count of the calls not logged in between, and once when the reads
// pass again. A call during a communication loss reads nothing: it neither
// ends the failures nor counts among them.
TEST_F(InitialHalTest, RepeatedReadFailuresAreWarnedOnceASecondWithTheirCount) {
    enum class Step { kSilent, kLost, kHeard };
    struct Phase {
        Step step;
        int calls;
    };
    struct Case {
        const char* label;
        std::vector<Phase> phases;
        std::vector<std::string> warnings;  // FLH's, in order
        std::size_t group_lines;            // SAG's lines of each of the 42 groups read
    };
    const auto more = [](int count) {
        return std::string{kReadWarning} + " (" + std::to_string(count) +
               " more since the last report)";
    };
    const auto again = [](int failed) {
        return "Read every property from signal database again after " + std::to_string(failed) +
               " failed calls";
    };
    const std::vector<Case> cases = {
        {"a radar not heard for 2.5 s, then heard",
         {{Step::kSilent, 250}, {Step::kHeard, 2}},
         {kReadWarning, more(99), more(99), again(250)},
         4U},
        {"one failed call, then a good one",
         {{Step::kSilent, 1}, {Step::kHeard, 1}},
         {kReadWarning, again(1)},
         2U},
        {"a loss between failing calls",
         {{Step::kSilent, 2}, {Step::kLost, 1}, {Step::kSilent, 1}, {Step::kHeard, 1}},
         {kReadWarning, more(1), again(3)},
         // each group: its first failure, the lost call's read of what was
         // sent before the loss (a second on, with the count), and the pass
         3U},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Nothing on the bus: the radar has not been heard.
        RunOnQueue([this] { hal_ = FrontSideRadarLeftHal{}; });
        orx::signal_comm::SignalBus::Instance().Reset();
        sink_ = std::make_unique<fsrl::radar_sim::BusSink>();
        StartAfresh();
        const orx::testing::LogCapture log{orx::log::LoggingLevel::kWarn};
        std::uint8_t scan_id = 1U;
        for (const Phase& phase : c.phases) {
            for (int call = 0; call < phase.calls; ++call) {
                if (phase.step == Step::kLost) {
                    LoseTheRadarForOneCall();
                    continue;
                }
                clock_->Advance(milliseconds{10});
                if (phase.step == Step::kHeard) {
                    Publish(MakeScan(scan_id, 1000U * scan_id));
                    ++scan_id;
                }
                EXPECT_EQ(Cycle().ok(), phase.step == Step::kHeard);
            }
        }
        std::vector<std::string> warnings;
        std::map<std::string, std::size_t> group_lines;
        for (const auto& line : log.lines()) {
            if (line.context_id == "FLH" && line.level == orx::log::LoggingLevel::kWarn) {
                warnings.push_back(line.text);
            }
            const std::size_t quote = line.text.find('\'');
            if (line.context_id == "SAG" && quote != std::string::npos) {
                ++group_lines[line.text.substr(quote, line.text.find('\'', quote + 1U) - quote)];
            }
        }
        EXPECT_EQ(warnings, c.warnings);
        EXPECT_EQ(group_lines.size(), 42U);
        for (const auto& [group, lines] : group_lines) {
            EXPECT_EQ(lines, c.group_lines) << group;
        }
    }
}

// Every call during a loss marks the status and notifies it. The call that
// finds the loss reads the groups published before it once and uses none:
// they are from before the loss, and would otherwise read as new data once
// the radar is heard again. What the radar sends after that call is used.
TEST_F(InitialHalTest, CommunicationLossMarksTheStatusOnEveryCallAndUsesNothingFromBefore) {
    CreateHal();
    SubscribeAll();
    Publish(MakeScan(12U, 1000U));
    ASSERT_TRUE(Cycle().ok());
    ASSERT_EQ(status_notifications_, 1);

    orx::testing::SetDeviceError("FSRL", device_activator::DeviceErrorCode::kAliveTimeoutExceeded);
    clock_->Advance(milliseconds{1000});
    // Sent before the loss is found: half of scan 13 and the whole scan 14.
    PublishDetections(0U, kDetectionGroups / 2U, MakeScan(13U, 2000U));
    Publish(MakeScan(14U, 3000U));
    {
        const orx::testing::LogCapture log{orx::log::LoggingLevel::kWarn};
        for (int call = 0; call < 3; ++call) {
            EXPECT_TRUE(Cycle().ok());
        }
        EXPECT_EQ(log.Count(kReadWarning), 0U);
    }

    EXPECT_EQ(status_notifications_, 4);
    EXPECT_EQ(detection_notifications_, 1);
    const auto status = RadarStatus();
    EXPECT_EQ(status.scan_id(), 12U);
    EXPECT_TRUE(status.fault_reason().is_communication_faulty());
    EXPECT_EQ(status.blockage(), radar_service::SensorBlockage::kBlockageUnknown);
    EXPECT_EQ(status.calibration_status(), radar_service::CalibrationStatus::kComplete);

    // Back: the same call reads again. Scan 14 came before the loss was found
    // and is not published; the second half of scan 13, sent during the loss,
    // does not complete the half from before it.
    orx::testing::ClearDeviceErrors("FSRL");
    PublishDetections(kDetectionGroups / 2U, kDetectionGroups, MakeScan(13U, 2000U));
    PublishStatus(MakeScan(13U, 2000U), MakeScan(13U, 2000U));
    EXPECT_TRUE(Cycle().ok());
    EXPECT_EQ(detection_notifications_, 1);
    EXPECT_EQ(Detections().info().scan_id(), 12U);
    // A scan sent after the loss was found is published, and a newer status
    // clears the marking.
    Publish(MakeScan(15U, 4000U));
    EXPECT_TRUE(Cycle().ok());
    EXPECT_EQ(detection_notifications_, 2);
    EXPECT_EQ(Detections().info().scan_id(), 15U);
    EXPECT_EQ(RadarStatus().scan_id(), 15U);
    EXPECT_FALSE(RadarStatus().fault_reason().is_communication_faulty());
}

// A radar that restarts sends time stamps that fall back, scan ids from 0
// again and E2E counters from 0. The HAL takes a status group 1 more than a
// second behind the newest one, or a group whose counter breaks its
// sequence, for a restart: that call uses nothing, the slots open before it
// are emptied, and the next complete scan is a new time base. After a loss
// the first complete scan is one too. A scan less than a second behind,
// without a loss and with counters that go on, cannot be told from one out of
// order: it is dropped.
TEST_F(InitialHalTest, RadarRestartStartsANewTimeBase) {
    constexpr std::uint64_t kBefore = 100'000'000U;  // microseconds
    struct Case {
        const char* label;
        bool loss;
        std::uint64_t restart_time_stamp;
        bool counters_start_again;
        std::vector<bool> published;  // of post-restart scans 0, 1, 2
    };
    const std::vector<Case> cases = {
        {"far behind", false, 10'000'000U, false, {false, true, true}},
        {"far behind, after a loss", true, 10'000'000U, false, {true, true, true}},
        {"slightly behind, after a loss", true, kBefore - 100'000U, false, {true, true, true}},
        {"slightly behind, without a loss",
         false,
         kBefore - 100'000U,
         false,
         {false, false, false}},
        // The receivers reject the first scan's counters as out of sequence.
        {"far behind, after a loss, counters from 0", true, 10'000'000U, true, {false, true, true}},
        {"far behind, counters from 0", false, 10'000'000U, true, {false, true, true}},
        {"slightly behind, counters from 0", false, kBefore - 100'000U, true, {false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        StartAfresh();
        Publish(MakeScan(10U, kBefore - 50'000U));
        ASSERT_TRUE(Cycle().ok());
        Publish(MakeScan(11U, kBefore));
        ASSERT_TRUE(Cycle().ok());
        ASSERT_EQ(detection_notifications_, 2);
        if (c.loss) {
            orx::testing::SetDeviceError("FSRL",
                                         device_activator::DeviceErrorCode::kAliveTimeoutExceeded);
            clock_->Advance(milliseconds{1000});
            ASSERT_TRUE(Cycle().ok());
            ASSERT_TRUE(RadarStatus().fault_reason().is_communication_faulty());
            orx::testing::ClearDeviceErrors("FSRL");
        }
        if (c.counters_start_again) {
            NewRadar();
        }

        int expected_notifications = 2;
        std::uint8_t shown = 11U;
        for (std::uint8_t scan_id = 0U; scan_id < c.published.size(); ++scan_id) {
            SCOPED_TRACE(static_cast<int>(scan_id));
            Publish(MakeScan(scan_id, c.restart_time_stamp + 50'000U * scan_id));
            (void)Cycle();
            if (c.published[scan_id]) {
                ++expected_notifications;
                shown = scan_id;
            }
            EXPECT_EQ(detection_notifications_, expected_notifications);
            EXPECT_EQ(Detections().info().scan_id(), shown);
            EXPECT_EQ(RadarStatus().scan_id(), shown);
            EXPECT_EQ(RadarStatus().fault_reason().is_communication_faulty(),
                      shown == 11U && c.loss);
        }
    }
}

// A group read again without a new publication is not used again: after a
// loss, the groups of a scan that came before it (here out of order, so not
// published) are still on the bus, but only a scan sent after the loss is the
// new time base.
TEST_F(InitialHalTest, ScanReadAgainAfterALossIsNoNewTimeBase) {
    CreateHal();
    SubscribeAll();
    Publish(MakeScan(10U, 100'000'000U));
    ASSERT_TRUE(Cycle().ok());
    Publish(MakeScan(11U, 99'500'000U));  // out of order
    ASSERT_TRUE(Cycle().ok());
    ASSERT_EQ(detection_notifications_, 1);
    orx::testing::SetDeviceError("FSRL", device_activator::DeviceErrorCode::kAliveTimeoutExceeded);
    clock_->Advance(milliseconds{1000});
    ASSERT_TRUE(Cycle().ok());
    orx::testing::ClearDeviceErrors("FSRL");
    const int status_notifications = status_notifications_;

    const orx::testing::LogCapture log{orx::log::LoggingLevel::kDebug};
    EXPECT_TRUE(Cycle().ok());
    EXPECT_EQ(detection_notifications_, 1);
    EXPECT_EQ(status_notifications_, status_notifications);
    EXPECT_EQ(Detections().info().scan_id(), 10U);
    EXPECT_TRUE(RadarStatus().fault_reason().is_communication_faulty());
    EXPECT_EQ(log.CountContaining("Initialized"), 0U);

    Publish(MakeScan(12U, 99'550'000U));
    EXPECT_TRUE(Cycle().ok());
    EXPECT_EQ(detection_notifications_, 2);
    EXPECT_EQ(Detections().info().scan_id(), 12U);
    EXPECT_EQ(RadarStatus().scan_id(), 12U);
    EXPECT_FALSE(RadarStatus().fault_reason().is_communication_faulty());
}

// The first call checks the communication whatever the queue's clock reads,
// also at its epoch (a replay's clock starts at 0).
TEST_F(InitialHalTest, TheFirstCallChecksCommunicationWhateverTheClockReads) {
    const auto checks = [] {
        return orx::testing::DeviceActivatorCallCount(
            DeviceActivatorOperation::kGetRequestedDeviceErrors);
    };
    using Time = orx::afw::core::WallClock::TimePoint;
    for (const Time start : {Time{}, Time{milliseconds{500}}, Time{milliseconds{999}}, kStart}) {
        SCOPED_TRACE(start.time_since_epoch().count());
        clock_->Set(start);
        StartAfresh();
        orx::testing::SetDeviceError("FSRL",
                                     device_activator::DeviceErrorCode::kAliveTimeoutExceeded);
        Publish(MakeScan(7U, 1000U));
        const std::size_t before = checks();

        EXPECT_TRUE(Cycle().ok());

        EXPECT_EQ(checks(), before + 1U);
        EXPECT_EQ(status_notifications_, 1);
        EXPECT_EQ(detection_notifications_, 0);  // nothing read
        EXPECT_TRUE(RadarStatus().fault_reason().is_communication_faulty());
        orx::testing::ClearDeviceErrors("FSRL");
    }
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

// The bus's thread may allocate an invalidation task from the resource while
// it is the default and free it later, so the resource lives as long as the
// process. It is built during static initialisation, on the main thread
// (which runs the tests), before the bus or any other thread starts: built
// later, its construction would race with the bus thread's use.
ThisThreadCountingResource g_counting_resource;
ThisThreadCountingResource& CountingResource() {
    return g_counting_resource;
}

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
    ThisThreadCountingResource& counting = CountingResource();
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
        // Without the adapter the device activator client is never
        // initialised, so it cannot tell a loss: the call fails as ever and
        // the status is not marked.
        bool communication_lost;
    };
    for (const Case& c : {Case{"device activator created", false, 1U, false},
                          Case{"device activator not created", true, 0U, false},
                          Case{"communication lost", false, 1U, true}}) {
        SCOPED_TRACE(c.name);
        const orx::testing::LogCapture log;
        orx::testing::SetSignalCommFault(orx::testing::SignalCommFunction::kCreateContext, -1);
        if (c.device_activator_fails) {
            orx::testing::SetDeviceActivatorFault(DeviceActivatorOperation::kCreate,
                                                  ErrorCode::kFailure);
        }
        CreateHal();
        SubscribeAll();
        status_notifications_ = 0;
        orx::testing::ClearSignalCommFaults();
        orx::testing::ClearDeviceActivatorFaults();
        EXPECT_EQ(log.Count("Error creating HAL monitor Signal Adapter"), c.logged);
        EXPECT_EQ(log.Count("HAL monitor Signal Adapter created"), 0U);
        if (c.communication_lost) {
            orx::testing::SetDeviceError("FSRL",
                                         device_activator::DeviceErrorCode::kAliveTimeoutExceeded);
        }
        Publish(MakeScan(7U, 1000U));
        const orx::testing::LogCapture calls;
        EXPECT_EQ(Cycle().code(), ErrorCode::kFailure);
        EXPECT_EQ(calls.Count(kReadWarning), 0U);
        EXPECT_EQ(calls.Count("Failed to read requested_device_errors from device_activator"), 1U);
        EXPECT_FALSE(Detections().info().is_valid());
        EXPECT_FALSE(RadarStatus().fault_reason().is_communication_faulty());
        EXPECT_EQ(status_notifications_, 0);
        orx::testing::ClearDeviceErrors("FSRL");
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
