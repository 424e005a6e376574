#include "radarservice_types.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

#include "scan_test_support.h"

namespace {

using namespace radar_service;
using scan_test::ExpectedDetection;
using scan_test::SameDetection;

// Records are plain values: copied whole, never by reference to a heap block.
static_assert(std::is_trivially_copyable_v<CornerRadarDetections>);
static_assert(std::is_trivially_copyable_v<RadarStatus>);
static_assert(std::is_nothrow_move_constructible_v<CornerRadarDetections>);

// Scalar members are read by value, so that a getter called on a temporary
// record gives a value, not a reference into the gone record; record members
// and the detection array are read by const reference.
template <typename Got, typename Expected>
constexpr bool kReadAs = std::is_same_v<Got, Expected>;
static_assert(kReadAs<decltype(std::declval<const RadarStatus&>().scan_id()), ScanId>);
static_assert(kReadAs<decltype(std::declval<const RadarStatus&>().blockage()), SensorBlockage>);
static_assert(kReadAs<decltype(std::declval<const RadarStatus&>().is_time_sync_ok()), bool>);
static_assert(kReadAs<decltype(std::declval<const RadarDetection&>().range()), Range>);
static_assert(kReadAs<decltype(std::declval<const RadarDetectionsInfo&>().scan_id()), ScanId>);
static_assert(
    kReadAs<decltype(std::declval<const RadarStatus&>().fault_reason()), const FaultReason&>);
static_assert(kReadAs<decltype(std::declval<const CornerRadarDetections&>().detections()),
                      const RadarDetections&>);
static_assert(kReadAs<decltype(std::declval<const RadarDetectionsInfo&>().time_stamps()),
                      const ScanTimeStamp&>);
static_assert(kReadAs<decltype(std::declval<const RadarDetectionsInfo&>().mounting_information()),
                      const RadarMountingInformation&>);
static_assert(kReadAs<decltype(std::declval<const CornerRadarDetections&>().info()),
                      const RadarDetectionsInfo&>);

TEST(RadarServiceTypesTest, DefaultDetectionsAreAllZeroAndInvalid) {
    const auto detections = std::make_unique<CornerRadarDetections>();
    const RadarDetectionsInfo& info = detections->info();
    EXPECT_FALSE(info.is_valid());
    EXPECT_EQ(info.scan_id(), 0U);
    EXPECT_EQ(info.time_stamps().short_range(), 0);
    EXPECT_EQ(info.time_stamps().near_range(), 0);
    EXPECT_EQ(info.time_stamps().mid_range(), 0);
    EXPECT_EQ(info.time_stamps().long_range(), 0);
    EXPECT_EQ(info.mounting_information().x_offset(), 0.0F);
    EXPECT_EQ(info.mounting_information().y_offset(), 0.0F);
    EXPECT_EQ(info.mounting_information().phi_offset(), 0.0F);
    const RadarDetection zero{
        0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F, false, Mode::kShortRange, QualityAggregated::kLow};
    ASSERT_EQ(detections->detections().size(), 200U);
    for (const RadarDetection& detection : detections->detections()) {
        ASSERT_TRUE(SameDetection(detection, zero));
    }
}

TEST(RadarServiceTypesTest, DefaultStatusReportsNothing) {
    const RadarStatus status;
    EXPECT_EQ(status.scan_id(), 0U);
    EXPECT_EQ(status.azimuth_alignment_error(), 0.0F);
    EXPECT_EQ(status.elevation_alignment_error(), 0.0F);
    EXPECT_EQ(status.blockage(), SensorBlockage::kBlockageUnknown);
    EXPECT_EQ(status.interference(), Interference::kInterferenceUnknown);
    EXPECT_EQ(status.calibration_status(), CalibrationStatus::kNotStarted);
    const FaultReason& faults = status.fault_reason();
    EXPECT_FALSE(faults.is_communication_faulty());
    EXPECT_FALSE(faults.is_hardware_faulty());
    EXPECT_FALSE(faults.is_software_faulty());
    EXPECT_FALSE(faults.is_car_config_faulty());
    EXPECT_FALSE(faults.is_system_safety_faulty());
    EXPECT_FALSE(faults.is_calibration_faulty());
    EXPECT_FALSE(status.is_sensor_status_on());
    EXPECT_FALSE(status.is_transmission_activated());
    EXPECT_FALSE(status.is_system_failing());
    EXPECT_FALSE(status.is_time_sync_ok());
    EXPECT_EQ(status.flr_temperature(), 0.0F);
}

TEST(RadarServiceTypesTest, ConstructorsTakeTheMembersInDeclarationOrder) {
    const RadarDetection detection{
        1.0F, 2.0F, 3.0F, 4.0F, 5.0F, 6.0F, true, Mode::kLongRange, QualityAggregated::kHigh};
    EXPECT_EQ(detection.snr(), 1.0F);
    EXPECT_EQ(detection.rcs(), 2.0F);
    EXPECT_EQ(detection.azimuth(), 3.0F);
    EXPECT_EQ(detection.elevation(), 4.0F);
    EXPECT_EQ(detection.range(), 5.0F);
    EXPECT_EQ(detection.range_rate(), 6.0F);
    EXPECT_TRUE(detection.is_dynamic());
    EXPECT_EQ(detection.mode(), Mode::kLongRange);
    EXPECT_EQ(detection.quality_aggregated(), QualityAggregated::kHigh);

    const RadarDetectionsInfo info{ScanTimeStamp{1, 2, 3, 4}, 7U, true,
                                   RadarMountingInformation{0.5F, -0.5F, 0.25F}};
    EXPECT_EQ(info.time_stamps().short_range(), 1);
    EXPECT_EQ(info.time_stamps().near_range(), 2);
    EXPECT_EQ(info.time_stamps().mid_range(), 3);
    EXPECT_EQ(info.time_stamps().long_range(), 4);
    EXPECT_EQ(info.scan_id(), 7U);
    EXPECT_TRUE(info.is_valid());
    EXPECT_EQ(info.mounting_information().x_offset(), 0.5F);
    EXPECT_EQ(info.mounting_information().y_offset(), -0.5F);
    EXPECT_EQ(info.mounting_information().phi_offset(), 0.25F);

    const RadarStatus status{3U,
                             0.1F,
                             0.2F,
                             SensorBlockage::kNoBlockage,
                             Interference::kFullInterference,
                             CalibrationStatus::kNotComplete,
                             FaultReason{true, false, true, false, true, false},
                             true,
                             false,
                             true,
                             false,
                             21.5F};
    EXPECT_EQ(status.scan_id(), 3U);
    EXPECT_EQ(status.azimuth_alignment_error(), 0.1F);
    EXPECT_EQ(status.elevation_alignment_error(), 0.2F);
    EXPECT_EQ(status.blockage(), SensorBlockage::kNoBlockage);
    EXPECT_EQ(status.interference(), Interference::kFullInterference);
    EXPECT_EQ(status.calibration_status(), CalibrationStatus::kNotComplete);
    EXPECT_TRUE(status.fault_reason().is_communication_faulty());
    EXPECT_FALSE(status.fault_reason().is_hardware_faulty());
    EXPECT_TRUE(status.fault_reason().is_software_faulty());
    EXPECT_FALSE(status.fault_reason().is_car_config_faulty());
    EXPECT_TRUE(status.fault_reason().is_system_safety_faulty());
    EXPECT_FALSE(status.fault_reason().is_calibration_faulty());
    EXPECT_TRUE(status.is_sensor_status_on());
    EXPECT_FALSE(status.is_transmission_activated());
    EXPECT_TRUE(status.is_system_failing());
    EXPECT_FALSE(status.is_time_sync_ok());
    EXPECT_EQ(status.flr_temperature(), 21.5F);
}

class CornerRadarDetectionsCopyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RadarDetections detections{};
        for (std::uint16_t number = 0U; number < 200U; ++number) {
            detections[number] = ExpectedDetection(number, 3U);
        }
        *original =
            CornerRadarDetections{RadarDetectionsInfo{ScanTimeStamp{10, 20, 30, 40}, 9U, true,
                                                      RadarMountingInformation{1.0F, 2.0F, 3.0F}},
                                  detections};
    }

    static ::testing::AssertionResult IsOriginal(const CornerRadarDetections& copy) {
        if (copy.info().scan_id() != 9U || !copy.info().is_valid() ||
            copy.info().time_stamps().mid_range() != 30 ||
            copy.info().time_stamps().long_range() != 40 ||
            copy.info().mounting_information().phi_offset() != 3.0F) {
            return ::testing::AssertionFailure() << "info differs";
        }
        for (std::uint16_t number = 0U; number < 200U; ++number) {
            const ::testing::AssertionResult same =
                SameDetection(copy.detections()[number], ExpectedDetection(number, 3U));
            if (!same) {
                return ::testing::AssertionFailure()
                       << "detection " << number << ": " << same.message();
            }
        }
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<CornerRadarDetections> original = std::make_unique<CornerRadarDetections>();
};

TEST_F(CornerRadarDetectionsCopyTest, CopyAndMoveCarryTheInfoAndAll200Detections) {
    const auto constructed = std::make_unique<CornerRadarDetections>(*original);
    EXPECT_TRUE(IsOriginal(*constructed));

    auto assigned = std::make_unique<CornerRadarDetections>();
    *assigned = *original;
    EXPECT_TRUE(IsOriginal(*assigned));

    const auto moved = std::make_unique<CornerRadarDetections>(std::move(*assigned));
    EXPECT_TRUE(IsOriginal(*moved));
    // The copies are independent of the original.
    original->set_info(RadarDetectionsInfo{});
    EXPECT_TRUE(IsOriginal(*constructed));
}

TEST_F(CornerRadarDetectionsCopyTest, SettersReplaceTheMemberWhole) {
    const auto other = std::make_unique<CornerRadarDetections>();
    other->set_detections(original->detections());
    RadarDetectionsInfo info = original->info();
    other->set_info(std::move(info));
    EXPECT_TRUE(IsOriginal(*other));

    other->set_detections(RadarDetections{});
    EXPECT_TRUE(SameDetection(other->detections()[199], RadarDetection{}));
    EXPECT_EQ(other->info().scan_id(), 9U);
}

}  // namespace
