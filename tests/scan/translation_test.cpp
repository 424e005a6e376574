#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <tuple>

#include "radarScanDataManager.h"
#include "scan_test_support.h"

namespace {

using radar_service::CalibrationStatus;
using radar_service::CornerRadarDetections;
using radar_service::Interference;
using radar_service::Mode;
using radar_service::QualityAggregated;
using radar_service::RadarStatus;
using radar_service::SensorBlockage;
using scan_test::EnumOf;
using scan_test::ExpectedDetection;
using scan_test::MakeDetectionGroup;
using scan_test::MakeStatus1;
using scan_test::MakeStatus2;
using scan_test::SameDetection;
using scan_test::TranslateAllDetectionGroups;
using scan_test::TranslateDetectionGroupsTo;
namespace types = initialfrontsideradarlefthal::types;

constexpr std::uint8_t SCAN_ID = 30U;
// The id of groups that are to stay out of scan SCAN_ID.
constexpr std::uint8_t OTHER_SCAN_ID = SCAN_ID + 1U;

// The status published for one scan made of these two groups.
RadarStatus PublishedStatus(const types::RSDS4SigSts1& status1,
                            const types::RSDS4SigSts2& status2) {
    auto sut = std::make_unique<RadarScanDataManager>();
    sut->InitializeStatusData(status1.rsds4sig_sts1scan_id);
    sut->TranslateAndStoreStatus(status1);
    sut->TranslateAndStoreStatus(status2);
    EXPECT_TRUE(sut->UpdateLatestCompleteStatus(status1.rsds4sig_sts1scan_id));
    return sut->GetRadarScanStatus();
}

RadarStatus PublishedStatus1(const types::RSDS4SigSts1& status1) {
    return PublishedStatus(status1, MakeStatus2(status1.rsds4sig_sts1scan_id));
}

RadarStatus PublishedStatus2(const types::RSDS4SigSts2& status2) {
    return PublishedStatus(MakeStatus1(status2.rsds4sig_sts2scan_id, 300U), status2);
}

TEST(ModeSwitchTest, MapsTheFourModesAndEveryOtherValueToShortRange) {
    const struct {
        int value;
        Mode mode;
    } cases[] = {{0, Mode::kShortRange},  {1, Mode::kNearRange},    {2, Mode::kMidRange},
                 {3, Mode::kLongRange},   {4, Mode::kShortRange},   {7, Mode::kShortRange},
                 {-1, Mode::kShortRange}, {127, Mode::kShortRange}, {-128, Mode::kShortRange}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(
            RadarScanDataManager::ModeSwitch(EnumOf<types::RSDS4Detn000To004Mode0Enum>(c.value)),
            c.mode);
        EXPECT_EQ(
            RadarScanDataManager::ModeSwitch(EnumOf<types::RSDS4Detn195To199Mode4Enum>(c.value)),
            c.mode);
    }
}

TEST(QualityASwitchTest, MapsLowMediumHighAndEveryOtherValueToUnknown) {
    const struct {
        int value;
        QualityAggregated quality;
    } cases[] = {{0, QualityAggregated::kLow},       {1, QualityAggregated::kMid},
                 {2, QualityAggregated::kHigh},      {3, QualityAggregated::kUnknown},
                 {9, QualityAggregated::kUnknown},   {-1, QualityAggregated::kUnknown},
                 {-128, QualityAggregated::kUnknown}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(RadarScanDataManager::QualityASwitch(
                      EnumOf<types::RSDS4Detn000To004Quality0Enum>(c.value)),
                  c.quality);
        EXPECT_EQ(RadarScanDataManager::QualityASwitch(
                      EnumOf<types::RSDS4Detn195To199Quality4Enum>(c.value)),
                  c.quality);
    }
}

TEST(Status1TranslationTest, MapsBlockageAndInterference) {
    const struct {
        int value;
        SensorBlockage blockage;
        Interference interference;
    } cases[] = {
        {0, SensorBlockage::kBlockageUnknown, Interference::kInterferenceUnknown},
        {1, SensorBlockage::kFullBlockage, Interference::kFullInterference},
        {2, SensorBlockage::kNoBlockage, Interference::kNoInterference},
        {3, SensorBlockage::kBlockageUnknown, Interference::kInterferenceUnknown},
        {-1, SensorBlockage::kBlockageUnknown, Interference::kInterferenceUnknown},
        {127, SensorBlockage::kBlockageUnknown, Interference::kInterferenceUnknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        types::RSDS4SigSts1 status1 = MakeStatus1(SCAN_ID, 300U);
        status1.rsds4sig_sts1blockage = EnumOf<types::RSDS4SigSts1BlockageEnum>(c.value);
        status1.rsds4sig_sts1interference = EnumOf<types::RSDS4SigSts1InterferenceEnum>(c.value);
        const RadarStatus status = PublishedStatus1(status1);
        EXPECT_EQ(status.blockage(), c.blockage);
        EXPECT_EQ(status.interference(), c.interference);
    }
}

TEST(Status1TranslationTest, TakesTheFaultFlagsFromTheLowFourBitsOfTheFaultReason) {
    const struct {
        int value;
        bool communication;
        bool software;
        bool hardware;
        bool safety;
    } cases[] = {
        {0, false, false, false, false},    {1, true, false, false, false},
        {2, false, true, false, false},     {4, false, false, true, false},
        {8, false, false, false, true},     {15, true, true, true, true},
        {16, false, false, false, false},   {0xF0, false, false, false, false},
        {0x0105, true, false, true, false}, {0x0F00, false, false, false, false},
        {-1, true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        types::RSDS4SigSts1 status1 = MakeStatus1(SCAN_ID, 300U);
        status1.rsds4sig_sts1dtn_list_fault_reason =
            EnumOf<types::RSDS4SigSts1DtnListFaultReasonEnum>(c.value);
        const radar_service::FaultReason faults = PublishedStatus1(status1).fault_reason();
        EXPECT_EQ(faults.is_communication_faulty(), c.communication);
        EXPECT_EQ(faults.is_software_faulty(), c.software);
        EXPECT_EQ(faults.is_hardware_faulty(), c.hardware);
        EXPECT_EQ(faults.is_system_safety_faulty(), c.safety);
        EXPECT_FALSE(faults.is_car_config_faulty());
        EXPECT_FALSE(faults.is_calibration_faulty());
    }
}

TEST(Status1TranslationTest, MapsTheFourStateFlags) {
    struct Case {
        const char* label;
        int value;
        bool expected;
    };
    const Case sensor_on[] = {
        {"inactive", 0, false}, {"active", 1, true}, {"fault", 2, false}, {"other", -1, false}};
    for (const Case& c : sensor_on) {
        SCOPED_TRACE(c.label);
        types::RSDS4SigSts1 status1 = MakeStatus1(SCAN_ID, 300U);
        status1.rsds4sig_sts1rdr_sts_detn = EnumOf<types::RSDS4SigSts1RdrStsDetnEnum>(c.value);
        EXPECT_EQ(PublishedStatus1(status1).is_sensor_status_on(), c.expected);
    }
    // The other three are set by any value but 0.
    const Case set_unless_zero[] = {
        {"zero", 0, false}, {"one", 1, true}, {"other", 5, true}, {"negative", -1, true}};
    for (const Case& c : set_unless_zero) {
        SCOPED_TRACE(c.label);
        types::RSDS4SigSts1 status1 = MakeStatus1(SCAN_ID, 300U);
        status1.rsds4sig_sts1rdr_emsn_sts = EnumOf<types::RSDS4SigSts1RdrEmsnStsEnum>(c.value);
        status1.rsds4sig_sts1dtn_list_sys_sfty_failure_flag =
            EnumOf<types::RSDS4SigSts1DtnListSysSftyFailureFlagEnum>(c.value);
        status1.rsds4sig_sts1time_stamp_status =
            EnumOf<types::RSDS4SigSts1TimeStampStatusEnum>(c.value);
        const RadarStatus status = PublishedStatus1(status1);
        EXPECT_EQ(status.is_transmission_activated(), c.expected);
        EXPECT_EQ(status.is_system_failing(), c.expected);
        EXPECT_EQ(status.is_time_sync_ok(), c.expected);
        EXPECT_EQ(status.is_sensor_status_on(), false);
        EXPECT_EQ(status.flr_temperature(), 0.0F);
    }
}

TEST(Status1TranslationTest, FillsTheTimeStampsAndMountingOfItsScansDetections) {
    auto sut = std::make_unique<RadarScanDataManager>();
    sut->InitializeDetectionsData(SCAN_ID);
    types::RSDS4SigSts1 status1 = MakeStatus1(SCAN_ID, 300U);
    status1.rsds4sig_sts1time_stamp0 = 100U;
    status1.rsds4sig_sts1time_stamp1 = 200U;
    status1.rsds4sig_sts1time_stamp3 = UINT64_MAX;  // kept with the same bits
    status1.rsds4sig_sts1xaxis_offs = 0.1;
    status1.rsds4sig_sts1yaxis_offs = -24.99;
    status1.rsds4sig_sts1zorient_ang = 90.0;
    // Mounting values the detections do not carry.
    status1.rsds4sig_sts1zaxis_offs = 5.0;
    status1.rsds4sig_sts1xorient_ang = 45.0;
    status1.rsds4sig_sts1yorient_ang = 30.0;
    sut->TranslateAndStoreStatus(status1);
    TranslateAllDetectionGroups(*sut, SCAN_ID);
    ASSERT_TRUE(sut->UpdateLatestCompleteDetections(SCAN_ID));

    const radar_service::RadarDetectionsInfo info = sut->GetRadarScanDetections().info();
    EXPECT_EQ(info.scan_id(), SCAN_ID);
    EXPECT_EQ(info.time_stamps().short_range(), 100);
    EXPECT_EQ(info.time_stamps().near_range(), 200);
    EXPECT_EQ(info.time_stamps().mid_range(), 300);
    EXPECT_EQ(info.time_stamps().long_range(), -1);
    EXPECT_EQ(info.mounting_information().x_offset(), 0.1F);
    EXPECT_EQ(info.mounting_information().y_offset(), -24.99F);
    EXPECT_EQ(info.mounting_information().phi_offset(), 1.57079637F);
}

TEST(Status1TranslationTest, MountingOfTheLatestStatus1Wins) {
    auto sut = std::make_unique<RadarScanDataManager>();
    sut->InitializeDetectionsData(SCAN_ID);
    types::RSDS4SigSts1 status1 = MakeStatus1(SCAN_ID, 300U);
    sut->TranslateAndStoreStatus(status1);
    status1.rsds4sig_sts1zorient_ang = -45.5;
    sut->TranslateAndStoreStatus(status1);
    TranslateAllDetectionGroups(*sut, SCAN_ID);
    ASSERT_TRUE(sut->UpdateLatestCompleteDetections(SCAN_ID));
    EXPECT_EQ(sut->GetRadarScanDetections().info().mounting_information().phi_offset(),
              -0.794124842F);
}

TEST(Status2TranslationTest, MapsTheCalibrationStatusAndResult) {
    const struct {
        int value;
        CalibrationStatus calibration;
        bool calibration_faulty;
    } cases[] = {
        {0, CalibrationStatus::kNotStarted, false},  {1, CalibrationStatus::kComplete, true},
        {2, CalibrationStatus::kNotComplete, false}, {3, CalibrationStatus::kNotStarted, false},
        {-1, CalibrationStatus::kNotStarted, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        types::RSDS4SigSts2 status2 = MakeStatus2(SCAN_ID);
        status2.rsds4sig_sts2cal_sts = EnumOf<types::RSDS4SigSts2CalStsEnum>(c.value);
        status2.rsds4sig_sts2cal_rlt_sts = EnumOf<types::RSDS4SigSts2CalRltStsEnum>(c.value);
        const RadarStatus status = PublishedStatus2(status2);
        EXPECT_EQ(status.calibration_status(), c.calibration);
        EXPECT_EQ(status.fault_reason().is_calibration_faulty(), c.calibration_faulty);
    }
}

TEST(Status2TranslationTest, ConvertsTheAlignmentErrorsToRadians) {
    types::RSDS4SigSts2 status2 = MakeStatus2(SCAN_ID);
    status2.rsds4sig_sts2azi_mis_alnmnt_ang = 12.5;
    status2.rsds4sig_sts2ele_mis_alnmnt_ang = -45.5;
    const RadarStatus status = PublishedStatus2(status2);
    EXPECT_EQ(status.azimuth_alignment_error(), 0.218166158F);
    EXPECT_EQ(status.elevation_alignment_error(), -0.794124842F);
    EXPECT_EQ(status.scan_id(), SCAN_ID);
}

TEST(Status2TranslationTest, LeavesTheStatus1HalfAsStatus1SetIt) {
    types::RSDS4SigSts1 status1 = MakeStatus1(SCAN_ID, 300U);
    status1.rsds4sig_sts1blockage = EnumOf<types::RSDS4SigSts1BlockageEnum>(1);
    status1.rsds4sig_sts1dtn_list_fault_reason =
        EnumOf<types::RSDS4SigSts1DtnListFaultReasonEnum>(1);
    status1.rsds4sig_sts1rdr_sts_detn = EnumOf<types::RSDS4SigSts1RdrStsDetnEnum>(1);
    types::RSDS4SigSts2 status2 = MakeStatus2(SCAN_ID);
    status2.rsds4sig_sts2cal_rlt_sts = EnumOf<types::RSDS4SigSts2CalRltStsEnum>(1);
    const RadarStatus status = PublishedStatus(status1, status2);
    EXPECT_EQ(status.blockage(), SensorBlockage::kFullBlockage);
    EXPECT_TRUE(status.fault_reason().is_communication_faulty());
    EXPECT_TRUE(status.fault_reason().is_calibration_faulty());
    EXPECT_TRUE(status.is_sensor_status_on());
}

class DetectionTranslationTest : public ::testing::Test {
  protected:
    // Opens the detection slot of `scan_id` with its status group 1.
    void Open(std::uint8_t scan_id, std::uint64_t time_stamp) {
        sut->InitializeDetectionsData(scan_id);
        sut->TranslateAndStoreStatus(MakeStatus1(scan_id, time_stamp));
    }
    CornerRadarDetections Publish(std::uint8_t scan_id) {
        EXPECT_TRUE(sut->UpdateLatestCompleteDetections(scan_id));
        return sut->GetRadarScanDetections();
    }

    std::unique_ptr<RadarScanDataManager> sut = std::make_unique<RadarScanDataManager>();
};

TEST_F(DetectionTranslationTest, EachGroupStoresUnderItsOwnNumbersInTheSlotOfItsOwnScan) {
    constexpr std::uint8_t EVEN = 50U;
    constexpr std::uint8_t ODD = 51U;
    Open(EVEN, 300U);
    Open(ODD, 400U);
    TranslateDetectionGroupsTo(*sut, [](int group) { return group % 2 == 0 ? EVEN : ODD; });
    EXPECT_FALSE(sut->UpdateLatestCompleteDetections(EVEN));
    EXPECT_FALSE(sut->UpdateLatestCompleteDetections(ODD));
    TranslateDetectionGroupsTo(*sut, [](int group) { return group % 2 == 0 ? ODD : EVEN; });

    for (const std::uint8_t scan : {EVEN, ODD}) {
        SCOPED_TRACE(static_cast<int>(scan));
        const CornerRadarDetections detections = Publish(scan);
        EXPECT_EQ(detections.info().scan_id(), scan);
        for (std::uint16_t number = 0U; number < 200U; ++number) {
            SCOPED_TRACE(number);
            EXPECT_TRUE(
                SameDetection(detections.detections()[number], ExpectedDetection(number, scan)));
        }
    }
}

TEST_F(DetectionTranslationTest, LastGroupFillsNumbers195To199OfItsScanOnly) {
    Open(SCAN_ID, 300U);
    Open(SCAN_ID + 1U, 400U);
    TranslateDetectionGroupsTo(*sut, [](int group) {
        return static_cast<std::uint8_t>(group == 39 ? SCAN_ID + 1U : SCAN_ID);
    });
    EXPECT_FALSE(sut->UpdateLatestCompleteDetections(SCAN_ID));
    sut->TranslateAndStoreDetection195To199(MakeDetectionGroup<types::RSDS4Detn195To199>(SCAN_ID));

    const CornerRadarDetections detections = Publish(SCAN_ID);
    for (std::uint16_t number = 195U; number < 200U; ++number) {
        SCOPED_TRACE(number);
        EXPECT_TRUE(
            SameDetection(detections.detections()[number], ExpectedDetection(number, SCAN_ID)));
    }
}

TEST_F(DetectionTranslationTest, MapsEachDetectionsValues) {
    using Record = types::RSDS4Detn100To104;
    Record record = MakeDetectionGroup<Record>(SCAN_ID);
    const auto& slot2 = std::get<2>(types::DetectionGroupTraits<Record>::kSlots);
    record.*slot2.range = 123.45;  // narrowed to the nearest float
    record.*slot2.dyn_pr_pty = EnumOf<types::RSDS4Detn100To104DynPrPty2Enum>(2);
    record.*slot2.mode = EnumOf<types::RSDS4Detn100To104Mode2Enum>(7);
    record.*slot2.quality = EnumOf<types::RSDS4Detn100To104Quality2Enum>(9);
    const auto& slot3 = std::get<3>(types::DetectionGroupTraits<Record>::kSlots);
    record.*slot3.dyn_pr_pty = EnumOf<types::RSDS4Detn100To104DynPrPty3Enum>(1);
    record.*slot3.mode = EnumOf<types::RSDS4Detn100To104Mode3Enum>(3);
    record.*slot3.quality = EnumOf<types::RSDS4Detn100To104Quality3Enum>(3);

    Open(SCAN_ID, 300U);
    sut->TranslateAndStoreDetection100To104(record);
    // Group 20 holds numbers 100 to 104; every other group of the scan.
    TranslateDetectionGroupsTo(*sut, [](int group) {
        return static_cast<std::uint8_t>(group == 20 ? OTHER_SCAN_ID : SCAN_ID);
    });

    const CornerRadarDetections detections = Publish(SCAN_ID);
    const radar_service::RadarDetection& d102 = detections.detections()[102];
    EXPECT_EQ(d102.range(), static_cast<float>(123.45));
    EXPECT_FALSE(d102.is_dynamic());
    EXPECT_EQ(d102.mode(), Mode::kShortRange);
    EXPECT_EQ(d102.quality_aggregated(), QualityAggregated::kUnknown);
    EXPECT_EQ(d102.snr(), ExpectedDetection(102U, SCAN_ID).snr());
    const radar_service::RadarDetection& d103 = detections.detections()[103];
    EXPECT_TRUE(d103.is_dynamic());
    EXPECT_EQ(d103.mode(), Mode::kLongRange);
    EXPECT_EQ(d103.quality_aggregated(), QualityAggregated::kUnknown);
    EXPECT_TRUE(SameDetection(detections.detections()[101], ExpectedDetection(101U, SCAN_ID)));
}

// A piece that a slot holds already, with other values, comes from another
// scan with the same id (a radar that restarted): the slot is opened anew
// with it and what it held is dropped, so that no record mixes two scans. The
// same piece again changes nothing.
TEST_F(DetectionTranslationTest, APieceThatComesAgainWithOtherValuesOpensTheSlotAnew) {
    using Record = types::RSDS4Detn100To104;
    const auto& slot2 = std::get<2>(types::DetectionGroupTraits<Record>::kSlots);
    struct Case {
        const char* label;
        bool other_detections;         // group 20 again, with another range in slot 2
        std::uint64_t second_status1;  // time stamp of a second status group 1, or 0
        bool mixed_if_kept;            // the rest of the scan completes the slot
    };
    const Case cases[] = {
        {"the same group again", false, 0U, false},
        {"the same status group 1 again", false, 300U, false},
        {"a detection group with other values", true, 0U, true},
        {"a status group 1 with another time stamp", false, 400U, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        sut = std::make_unique<RadarScanDataManager>();
        // Everything of scan SCAN_ID but group 39 (numbers 195 to 199).
        Open(SCAN_ID, 300U);
        TranslateDetectionGroupsTo(*sut, [](int group) {
            return static_cast<std::uint8_t>(group == 39 ? OTHER_SCAN_ID : SCAN_ID);
        });
        Record again = MakeDetectionGroup<Record>(SCAN_ID);
        if (c.other_detections) {
            again.*slot2.range = 1.0;
        }
        sut->TranslateAndStoreDetection100To104(again);
        if (c.second_status1 != 0U) {
            sut->TranslateAndStoreStatus(MakeStatus1(SCAN_ID, c.second_status1));
        }
        sut->TranslateAndStoreDetection195To199(
            MakeDetectionGroup<types::RSDS4Detn195To199>(SCAN_ID));
        if (!c.mixed_if_kept) {
            const CornerRadarDetections detections = Publish(SCAN_ID);
            EXPECT_EQ(detections.info().time_stamps().mid_range(), 300);
            EXPECT_TRUE(
                SameDetection(detections.detections()[102], ExpectedDetection(102U, SCAN_ID)));
            continue;
        }
        // Kept, the pieces from before would make a complete, mixed record.
        EXPECT_FALSE(sut->UpdateLatestCompleteDetections(SCAN_ID));
        if (c.second_status1 == 0U) {
            sut->TranslateAndStoreStatus(MakeStatus1(SCAN_ID, 400U));
        }
        // The rest of the scan: what the slot lost when it was opened anew.
        TranslateDetectionGroupsTo(*sut, [&c](int group) {
            const bool stored = group == 39 || (group == 20 && c.other_detections);
            return static_cast<std::uint8_t>(stored ? OTHER_SCAN_ID : SCAN_ID);
        });
        const CornerRadarDetections detections = Publish(SCAN_ID);
        EXPECT_EQ(detections.info().time_stamps().mid_range(), 400);
        EXPECT_EQ(detections.detections()[102].range(),
                  c.other_detections ? 1.0F : ExpectedDetection(102U, SCAN_ID).range());
    }
}

// Every field of every detection is translated into its place also when the
// slot's storage held another scan's detections before: the records carry the
// values of scans 31 to 36 in turn, all under one scan id, so that each
// differs from the one before in every field.
TEST_F(DetectionTranslationTest, TranslatesEveryFieldIntoAReusedSlot) {
    for (std::uint8_t values_of = 31U; values_of <= 36U; ++values_of) {
        SCOPED_TRACE(static_cast<int>(values_of));
        Open(SCAN_ID, 100U * values_of);
#define TRANSLATION_TEST_TRANSLATE_(Range, range)                                        \
    {                                                                                    \
        auto record = MakeDetectionGroup<types::RSDS4Detn##Range>(values_of);            \
        record.*types::DetectionGroupTraits<types::RSDS4Detn##Range>::kScanId = SCAN_ID; \
        sut->TranslateAndStoreDetection##Range(record);                                  \
    }
        INITIALFRONTSIDERADARLEFTHAL_DETECTION_GROUPS(TRANSLATION_TEST_TRANSLATE_)
#undef TRANSLATION_TEST_TRANSLATE_

        const CornerRadarDetections detections = Publish(SCAN_ID);
        EXPECT_EQ(detections.info().scan_id(), SCAN_ID);
        for (std::uint16_t number = 0U; number < 200U; ++number) {
            SCOPED_TRACE(number);
            ASSERT_TRUE(SameDetection(detections.detections()[number],
                                      ExpectedDetection(number, values_of)));
        }
    }
}

TEST(DetectionNumberTest, ConstantsHoldTheNumberInTheirName) {
    EXPECT_EQ(RadarScanDataManager::DETECTION_NUMBER_000, 0U);
    EXPECT_EQ(RadarScanDataManager::DETECTION_NUMBER_008, 8U);
    EXPECT_EQ(RadarScanDataManager::DETECTION_NUMBER_010, 10U);
    EXPECT_EQ(RadarScanDataManager::DETECTION_NUMBER_099, 99U);
    EXPECT_EQ(RadarScanDataManager::DETECTION_NUMBER_107, 107U);
    EXPECT_EQ(RadarScanDataManager::DETECTION_NUMBER_199, 199U);
    // And all 200 count up from 0 in the order of their names.
    int expected = 0;
#define TRANSLATION_TEST_CHECK_NUMBER_(digits, value)                                \
    EXPECT_EQ(RadarScanDataManager::DETECTION_NUMBER_##digits, expected) << #digits; \
    ++expected;
    FSRL_DETECTION_NUMBERS(TRANSLATION_TEST_CHECK_NUMBER_)
#undef TRANSLATION_TEST_CHECK_NUMBER_
    EXPECT_EQ(expected, 200);
}

}  // namespace
