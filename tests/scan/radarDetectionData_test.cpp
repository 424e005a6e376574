#include "radarDetectionData.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>

#include "scan_test_support.h"

namespace {

using radar_service::CornerRadarDetections;
using radar_service::Mode;
using scan_test::ExpectedDetection;
using scan_test::SameDetection;

constexpr std::uint8_t SCAN_ID = 42U;
const orx::MonoClock::time_point OPENED_AT{std::chrono::seconds{5}};

class RadarDetectionDataTest : public ::testing::Test {
  protected:
    // Stores detection i as ExpectedDetection(i) for every number but `skip`.
    static void AddDetections(RadarDetectionData& data, std::optional<std::uint16_t> skip = {}) {
        for (std::uint16_t number = 0U; number < 200U; ++number) {
            if (number != skip) {
                data.AddDetection(ExpectedDetection(number), number);
            }
        }
    }
    static void SetMounting(RadarDetectionData& data) {
        data.SetMountingInfo(MountingInformation{1.0, 2.0, 3.0});
    }

    static CornerRadarDetections DetectionsOf(const RadarDetectionData& data) {
        CornerRadarDetections out{};
        data.GetDetections(out);
        return out;
    }

    RadarDetectionData sut{OPENED_AT, SCAN_ID};
};

TEST_F(RadarDetectionDataTest, OpenedAccumulatorCarriesItsScanBeforeAnyDetection) {
    const CornerRadarDetections detections = DetectionsOf(sut);
    EXPECT_EQ(detections.info().scan_id(), SCAN_ID);
    EXPECT_TRUE(detections.info().is_valid());
    EXPECT_EQ(detections.info().time_stamps().mid_range(), 0);
    EXPECT_TRUE(sut.AreDetectionsValid());
    EXPECT_EQ(sut.GetInstantiationTime(), OPENED_AT);
    EXPECT_FALSE(sut.IsDetectionsComplete());
}

TEST_F(RadarDetectionDataTest, EmptyAccumulatorNeverCompletes) {
    RadarDetectionData empty;
    AddDetections(empty);
    empty.SetTimeStamp(300, Mode::kMidRange);
    SetMounting(empty);

    EXPECT_FALSE(empty.IsDetectionsComplete());
    EXPECT_FALSE(empty.AreDetectionsValid());
    EXPECT_EQ(empty.GetInstantiationTime(), orx::MonoClock::time_point{});
    EXPECT_FALSE(DetectionsOf(empty).info().is_valid());
}

TEST_F(RadarDetectionDataTest, CompletesOnlyWithAllDetectionsMountingAndMidRangeTimeStamp) {
    struct Case {
        const char* label;
        std::optional<std::uint16_t> skipped_detection;
        bool mounting;
        bool mid_range;
        bool complete;
    };
    const Case cases[] = {
        {"everything", std::nullopt, true, true, true},
        {"no detection 0", 0U, true, true, false},
        {"no detection 199", 199U, true, true, false},
        {"no mounting information", std::nullopt, false, true, false},
        {"no mid-range time stamp", std::nullopt, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RadarDetectionData data{OPENED_AT, SCAN_ID};
        AddDetections(data, c.skipped_detection);
        // The other three modes' time stamps never count.
        data.SetTimeStamp(100, Mode::kShortRange);
        data.SetTimeStamp(200, Mode::kNearRange);
        data.SetTimeStamp(400, Mode::kLongRange);
        if (c.mounting) {
            SetMounting(data);
        }
        if (c.mid_range) {
            data.SetTimeStamp(300, Mode::kMidRange);
        }
        EXPECT_EQ(data.IsDetectionsComplete(), c.complete);
    }
}

TEST_F(RadarDetectionDataTest, PiecesCompleteTheScanInAnyOrder) {
    sut.SetTimeStamp(300, Mode::kMidRange);
    SetMounting(sut);
    EXPECT_FALSE(sut.IsDetectionsComplete());
    AddDetections(sut, 123U);
    EXPECT_FALSE(sut.IsDetectionsComplete());
    sut.AddDetection(ExpectedDetection(123U), 123U);
    EXPECT_TRUE(sut.IsDetectionsComplete());
}

TEST_F(RadarDetectionDataTest, FirstDetectionStoredUnderANumberWins) {
    sut.AddDetection(ExpectedDetection(1U), 7U);
    sut.AddDetection(ExpectedDetection(2U), 7U);

    const CornerRadarDetections detections = DetectionsOf(sut);
    EXPECT_TRUE(SameDetection(detections.detections()[7], ExpectedDetection(1U)));
}

TEST_F(RadarDetectionDataTest, RepeatedNumberDoesNotCountTwice) {
    // 199 distinct numbers and one repeated: one short of complete.
    AddDetections(sut, 50U);
    sut.AddDetection(ExpectedDetection(0U), 0U);
    sut.SetTimeStamp(300, Mode::kMidRange);
    SetMounting(sut);
    EXPECT_FALSE(sut.IsDetectionsComplete());
}

TEST_F(RadarDetectionDataTest, NumbersAbove199AreIgnored) {
    AddDetections(sut, 199U);
    sut.SetTimeStamp(300, Mode::kMidRange);
    SetMounting(sut);
    const CornerRadarDetections before = DetectionsOf(sut);

    for (const std::uint16_t number : {200U, 255U, 65535U}) {
        SCOPED_TRACE(number);
        sut.AddDetection(ExpectedDetection(7U), number);
        EXPECT_FALSE(sut.IsDetectionsComplete());
    }
    const CornerRadarDetections after = DetectionsOf(sut);
    for (std::uint16_t number = 0U; number < 200U; ++number) {
        SCOPED_TRACE(number);
        EXPECT_TRUE(SameDetection(after.detections()[number], before.detections()[number]));
    }
}

TEST_F(RadarDetectionDataTest, StoresEachDetectionUnderItsNumber) {
    AddDetections(sut);
    const CornerRadarDetections detections = DetectionsOf(sut);
    for (std::uint16_t number = 0U; number < 200U; ++number) {
        SCOPED_TRACE(number);
        EXPECT_TRUE(SameDetection(detections.detections()[number], ExpectedDetection(number)));
    }
}

TEST_F(RadarDetectionDataTest, TimeStampOfEachModeIsReadBackAndCarriedInTheRecord) {
    sut.SetTimeStamp(100, Mode::kShortRange);
    sut.SetTimeStamp(200, Mode::kNearRange);
    sut.SetTimeStamp(300, Mode::kMidRange);
    sut.SetTimeStamp(-400, Mode::kLongRange);

    EXPECT_EQ(sut.GetTimeStamp(Mode::kShortRange), 100);
    EXPECT_EQ(sut.GetTimeStamp(Mode::kNearRange), 200);
    EXPECT_EQ(sut.GetTimeStamp(Mode::kMidRange), 300);
    EXPECT_EQ(sut.GetTimeStamp(Mode::kLongRange), -400);
    const radar_service::ScanTimeStamp stamps = DetectionsOf(sut).info().time_stamps();
    EXPECT_EQ(stamps.short_range(), 100);
    EXPECT_EQ(stamps.near_range(), 200);
    EXPECT_EQ(stamps.mid_range(), 300);
    EXPECT_EQ(stamps.long_range(), -400);
}

TEST_F(RadarDetectionDataTest, TimeStampOfAModeOutsideTheFourReadsZero) {
    sut.SetTimeStamp(300, Mode::kMidRange);
    for (const int mode : {4, -1, 1000}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(sut.GetTimeStamp(static_cast<Mode>(mode)), 0);
    }
}

TEST_F(RadarDetectionDataTest, ModeOutsideTheFourClearsTheTimeStampsButKeepsTheMidRangeFlag) {
    AddDetections(sut);
    SetMounting(sut);
    sut.SetTimeStamp(100, Mode::kShortRange);
    sut.SetTimeStamp(200, Mode::kNearRange);
    sut.SetTimeStamp(300, Mode::kMidRange);
    sut.SetTimeStamp(400, Mode::kLongRange);

    sut.SetTimeStamp(999, static_cast<Mode>(4));

    for (const Mode mode :
         {Mode::kShortRange, Mode::kNearRange, Mode::kMidRange, Mode::kLongRange}) {
        SCOPED_TRACE(static_cast<int>(mode));
        EXPECT_EQ(sut.GetTimeStamp(mode), 0);
    }
    const radar_service::ScanTimeStamp stamps = DetectionsOf(sut).info().time_stamps();
    EXPECT_EQ(stamps.short_range(), 0);
    EXPECT_EQ(stamps.mid_range(), 0);
    EXPECT_EQ(stamps.long_range(), 0);
    EXPECT_TRUE(sut.IsDetectionsComplete());
}

TEST_F(RadarDetectionDataTest, ClearedTimeStampsStayClearedWhenAnotherModeIsSet) {
    sut.SetTimeStamp(100, Mode::kShortRange);
    sut.SetTimeStamp(0, static_cast<Mode>(-3));
    sut.SetTimeStamp(200, Mode::kNearRange);
    EXPECT_EQ(sut.GetTimeStamp(Mode::kShortRange), 0);
    EXPECT_EQ(sut.GetTimeStamp(Mode::kNearRange), 200);
}

TEST_F(RadarDetectionDataTest, MountingInformationIsNarrowedAndTheAngleConvertedToRadians) {
    sut.SetMountingInfo(MountingInformation{0.1, -24.99, 90.0});

    const radar_service::RadarMountingInformation mounting =
        DetectionsOf(sut).info().mounting_information();
    EXPECT_EQ(mounting.x_offset(), 0.1F);
    EXPECT_EQ(mounting.y_offset(), -24.99F);
    EXPECT_EQ(mounting.phi_offset(), 1.57079637F);
    // Setting it keeps the scan's identity.
    EXPECT_EQ(DetectionsOf(sut).info().scan_id(), SCAN_ID);
    EXPECT_TRUE(DetectionsOf(sut).info().is_valid());
}

TEST_F(RadarDetectionDataTest, CopyCarriesTheWholeStateOfTheScan) {
    AddDetections(sut, 0U);
    sut.SetTimeStamp(300, Mode::kMidRange);
    SetMounting(sut);

    RadarDetectionData copy{};
    copy = sut;
    EXPECT_EQ(copy.GetInstantiationTime(), OPENED_AT);
    EXPECT_FALSE(copy.IsDetectionsComplete());
    // The copy knows what it still lacks, and what it already has.
    copy.AddDetection(ExpectedDetection(1U), 1U);
    EXPECT_FALSE(copy.IsDetectionsComplete());
    copy.AddDetection(ExpectedDetection(0U), 0U);
    EXPECT_TRUE(copy.IsDetectionsComplete());
    EXPECT_FALSE(sut.IsDetectionsComplete());
}

}  // namespace
