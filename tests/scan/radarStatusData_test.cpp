#include "radarStatusData.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "radarservice_types.h"

namespace {

using radar_service::CalibrationStatus;
using radar_service::FaultReason;
using radar_service::Interference;
using radar_service::RadarStatus;
using radar_service::SensorBlockage;

constexpr std::uint8_t SCAN_ID = 9U;
const orx::MonoClock::time_point OPENED_AT{std::chrono::milliseconds{1234}};

// A status in which every member differs from its default.
RadarStatus FullStatus() {
    return RadarStatus{99U,
                       0.25F,
                       -0.5F,
                       SensorBlockage::kFullBlockage,
                       Interference::kNoInterference,
                       CalibrationStatus::kComplete,
                       FaultReason{true, true, true, true, true, true},
                       true,
                       true,
                       true,
                       true,
                       36.5F};
}

struct StatusHalves {
    bool status1_members_set;
    bool status2_members_set;
};

// Which of the two halves of `status` hold the values of FullStatus(); every
// member of a half must agree, or the result fails.
::testing::AssertionResult HalvesOf(const RadarStatus& status, StatusHalves expected) {
    const RadarStatus full = FullStatus();
    const RadarStatus none{};
    const RadarStatus& one = expected.status1_members_set ? full : none;
    const RadarStatus& two = expected.status2_members_set ? full : none;
    const FaultReason& faults = status.fault_reason();
    std::string differing;
    const auto check = [&differing](bool same, const char* member) {
        if (!same) {
            differing += ' ';
            differing += member;
        }
    };
    check(status.blockage() == one.blockage(), "blockage");
    check(status.interference() == one.interference(), "interference");
    check(status.flr_temperature() == one.flr_temperature(), "flr_temperature");
    check(status.is_sensor_status_on() == one.is_sensor_status_on(), "is_sensor_status_on");
    check(status.is_transmission_activated() == one.is_transmission_activated(),
          "is_transmission_activated");
    check(status.is_system_failing() == one.is_system_failing(), "is_system_failing");
    check(status.is_time_sync_ok() == one.is_time_sync_ok(), "is_time_sync_ok");
    check(faults.is_communication_faulty() == one.fault_reason().is_communication_faulty(),
          "is_communication_faulty");
    check(faults.is_hardware_faulty() == one.fault_reason().is_hardware_faulty(),
          "is_hardware_faulty");
    check(faults.is_software_faulty() == one.fault_reason().is_software_faulty(),
          "is_software_faulty");
    check(faults.is_car_config_faulty() == one.fault_reason().is_car_config_faulty(),
          "is_car_config_faulty");
    check(faults.is_system_safety_faulty() == one.fault_reason().is_system_safety_faulty(),
          "is_system_safety_faulty");
    check(status.azimuth_alignment_error() == two.azimuth_alignment_error(),
          "azimuth_alignment_error");
    check(status.elevation_alignment_error() == two.elevation_alignment_error(),
          "elevation_alignment_error");
    check(status.calibration_status() == two.calibration_status(), "calibration_status");
    check(faults.is_calibration_faulty() == two.fault_reason().is_calibration_faulty(),
          "is_calibration_faulty");
    if (differing.empty()) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "members not as expected:" << differing;
}

class RadarStatusDataTest : public ::testing::Test {
  protected:
    RadarStatus StatusOfSut() const {
        RadarStatus out{};
        sut.GetStatus(out);
        return out;
    }

    RadarStatusData sut{OPENED_AT, SCAN_ID};
};

TEST_F(RadarStatusDataTest, FreshlyOpenedHoldsTheDefaultStatusWithItsScanId) {
    const RadarStatus status = StatusOfSut();
    EXPECT_EQ(status.scan_id(), SCAN_ID);
    EXPECT_TRUE(HalvesOf(status, {false, false}));
    EXPECT_TRUE(sut.IsStatusValid());
    EXPECT_FALSE(sut.IsStatusComplete());
    EXPECT_EQ(sut.GetInstantiationTime(), OPENED_AT);
    EXPECT_EQ(sut.GetTimeStamp(), 0);
}

TEST_F(RadarStatusDataTest, EachHalfTakesOnlyItsOwnMembersAndNeverTheScanId) {
    struct Case {
        const char* label;
        void (RadarStatusData::*set)(const RadarStatus&);
        StatusHalves halves;
    };
    const Case cases[] = {
        {"status 1", &RadarStatusData::SetStatus1, {true, false}},
        {"status 2", &RadarStatusData::SetStatus2, {false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RadarStatusData data{OPENED_AT, SCAN_ID};
        (data.*c.set)(FullStatus());
        RadarStatus out{};
        data.GetStatus(out);
        EXPECT_EQ(out.scan_id(), SCAN_ID);
        EXPECT_TRUE(HalvesOf(out, c.halves));
        EXPECT_FALSE(data.IsStatusComplete());
    }
}

TEST_F(RadarStatusDataTest, AHalfLeavesTheOtherHalfsFaultFlagAsItWasSet) {
    sut.SetStatus1(FullStatus());
    sut.SetStatus2(FullStatus());
    // Defaults for every member: each half clears its own and only its own.
    sut.SetStatus1(RadarStatus{});
    EXPECT_TRUE(HalvesOf(StatusOfSut(), {false, true}));
    sut.SetStatus1(FullStatus());
    sut.SetStatus2(RadarStatus{});
    EXPECT_TRUE(HalvesOf(StatusOfSut(), {true, false}));
    EXPECT_EQ(StatusOfSut().scan_id(), SCAN_ID);
}

TEST_F(RadarStatusDataTest, CompleteWithBothHalvesAndTheLastStatus1Wins) {
    RadarStatus first{};
    first.set_blockage(SensorBlockage::kFullBlockage);
    first.set_interference(Interference::kFullInterference);
    RadarStatus second{};
    second.set_blockage(SensorBlockage::kNoBlockage);
    second.set_interference(Interference::kNoInterference);

    sut.SetStatus1(first);
    EXPECT_FALSE(sut.IsStatusComplete());
    sut.SetStatus1(second);
    EXPECT_FALSE(sut.IsStatusComplete());
    sut.SetStatus2(RadarStatus{});
    EXPECT_TRUE(sut.IsStatusComplete());
    EXPECT_EQ(StatusOfSut().blockage(), SensorBlockage::kNoBlockage);
    EXPECT_EQ(StatusOfSut().interference(), Interference::kNoInterference);
}

TEST_F(RadarStatusDataTest, EmptyAccumulatorNeverCompletes) {
    RadarStatusData empty;
    empty.SetStatus1(FullStatus());
    empty.SetStatus2(FullStatus());
    EXPECT_FALSE(empty.IsStatusComplete());
    EXPECT_FALSE(empty.IsStatusValid());
    EXPECT_EQ(empty.GetInstantiationTime(), orx::MonoClock::time_point{});
}

TEST_F(RadarStatusDataTest, TimeStampIsKeptApartFromCompleteness) {
    sut.SetTimeStamp(-5);
    EXPECT_EQ(sut.GetTimeStamp(), -5);
    EXPECT_FALSE(sut.IsStatusComplete());
    sut.SetStatus1(FullStatus());
    sut.SetStatus2(FullStatus());
    EXPECT_TRUE(sut.IsStatusComplete());
    EXPECT_EQ(sut.GetTimeStamp(), -5);
    sut.SetTimeStamp(700);
    EXPECT_EQ(sut.GetTimeStamp(), 700);
    EXPECT_TRUE(sut.IsStatusComplete());
}

}  // namespace
