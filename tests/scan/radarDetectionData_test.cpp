/*
 * Exercises RadarDetectionData, which gathers one radar scan from pieces that arrive separately:
 * 200 numbered detections, a time stamp per mode and the mounting information. Opening it, by
 * constructor or Open, sets the scan number and start time; after that the pieces may come in any
 * order. It reports completion once every detection, the mounting and the mid-range time stamp are
 * there. The tests read the state back as a CornerRadarDetections record and compare each place
 * with ExpectedDetection, which makes a detection from its number. Reopening or clearing must
 * leave nothing of the earlier scan.
 */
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

// Differs from the numbers 7 and 43 used for reopening, so a leftover scan number is noticed.
constexpr std::uint8_t SCAN_ID = 42U;
// Not the clock's zero, which is what an accumulator that was never opened reports.
const orx::MonoClock::time_point OPENED_AT{std::chrono::seconds{5}};

class RadarDetectionDataTest : public ::testing::Test {
  protected:
    // Stores detection i as ExpectedDetection(i) for every number but `skip`.
    static void AddDetections(RadarDetectionData& data, std::optional<std::uint16_t> skip = {}) {
        for (std::uint16_t number = 0U; number < 200U; ++number) {
            // An empty optional is unequal to every number, so without a second argument nothing
            // is skipped.
            if (number != skip) {
                data.AddDetection(ExpectedDetection(number), number);
            }
        }
    }
    // For most tests it only matters that the mounting was set; the values are nonzero so that a
    // leftover would show.
    static void SetMounting(RadarDetectionData& data) {
        data.SetMountingInfo(MountingInformation{1.0, 2.0, 3.0});
    }

    // Returns a snapshot of its own, so a record taken before a change can be compared with one
    // taken after it.
    static CornerRadarDetections DetectionsOf(const RadarDetectionData& data) {
        CornerRadarDetections out{};
        data.GetDetections(out);
        return out;
    }

    // Already open and still without any piece; tests that need an empty or a used accumulator
    // make their own.
    RadarDetectionData sut{OPENED_AT, SCAN_ID};
};

// The scan number and validity come from opening, not from the data. Valid and complete are
// separate: this scan is valid although nothing has arrived yet.
TEST_F(RadarDetectionDataTest, OpenedAccumulatorCarriesItsScanBeforeAnyDetection) {
    const CornerRadarDetections detections = DetectionsOf(sut);
    EXPECT_EQ(detections.info().scan_id(), SCAN_ID);
    EXPECT_TRUE(detections.info().is_valid());
    EXPECT_EQ(detections.info().time_stamps().mid_range(), 0);
    EXPECT_TRUE(sut.AreDetectionsValid());
    EXPECT_EQ(sut.GetInstantiationTime(), OPENED_AT);
    EXPECT_FALSE(sut.IsDetectionsComplete());
}

// The accumulator was never opened, yet it receives everything that would complete an open one. It
// must still stay invalid and incomplete, because the pieces belong to no scan.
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
    // Each case after the first withholds exactly one piece. Detections 0 and 199 are the ends of
    // the range, where a count or loop that is off by one would show.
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

// The reverse of the usual helper order: time stamp and mounting come first, and a detection from
// the middle is the last piece. Completion therefore cannot depend on which kind of piece arrives
// last.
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
    // Ignored without an error, because place 7 is already taken; the detection made from 1 stays.
    sut.AddDetection(ExpectedDetection(2U), 7U);

    const CornerRadarDetections detections = DetectionsOf(sut);
    EXPECT_TRUE(SameDetection(detections.detections()[7], ExpectedDetection(1U)));
}

TEST_F(RadarDetectionDataTest, RepeatedNumberDoesNotCountTwice) {
    // 199 distinct numbers and one repeated: one short of complete.
    AddDetections(sut, 50U);
    // This is the 200th call, so counting calls and not distinct numbers would report the scan
    // complete.
    sut.AddDetection(ExpectedDetection(0U), 0U);
    sut.SetTimeStamp(300, Mode::kMidRange);
    SetMounting(sut);
    EXPECT_FALSE(sut.IsDetectionsComplete());
}

TEST_F(RadarDetectionDataTest, NumbersAbove199AreIgnored) {
    // Number 199 is held back, so a single stray number that was counted by mistake would complete
    // the scan.
    AddDetections(sut, 199U);
    sut.SetTimeStamp(300, Mode::kMidRange);
    SetMounting(sut);
    const CornerRadarDetections before = DetectionsOf(sut);

    // The first number past the end, the largest 8-bit value and the largest 16-bit value.
    for (const std::uint16_t number : {200U, 255U, 65535U}) {
        SCOPED_TRACE(number);
        sut.AddDetection(ExpectedDetection(7U), number);
        EXPECT_FALSE(sut.IsDetectionsComplete());
    }
    // Comparing all places with the earlier snapshot shows that a number out of range was not
    // written to another place either.
    const CornerRadarDetections after = DetectionsOf(sut);
    for (std::uint16_t number = 0U; number < 200U; ++number) {
        SCOPED_TRACE(number);
        EXPECT_TRUE(SameDetection(after.detections()[number], before.detections()[number]));
    }
}

// Every place gets a different source number, so a detection stored in the wrong place is found.
TEST_F(RadarDetectionDataTest, StoresEachDetectionUnderItsNumber) {
    AddDetections(sut);
    const CornerRadarDetections detections = DetectionsOf(sut);
    for (std::uint16_t number = 0U; number < 200U; ++number) {
        SCOPED_TRACE(number);
        EXPECT_TRUE(SameDetection(detections.detections()[number], ExpectedDetection(number)));
    }
}

// Four different values reveal modes that are mixed up, and the negative one shows that the sign
// is kept. Both ways of reading, the getter and the record, have to agree.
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
    // A time stamp is set first, so the zeros below are not just the state of an untouched
    // accumulator.
    sut.SetTimeStamp(300, Mode::kMidRange);
    for (const int mode : {4, -1, 1000}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(sut.GetTimeStamp(static_cast<Mode>(mode)), 0);
    }
}

// A time stamp for an unknown mode is stored nowhere and sets all four to zero. That a mid-range
// time stamp once arrived is remembered apart from its value, so the scan stays complete. A
// complete scan can therefore carry a mid-range time stamp of 0.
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

// Clearing removes the stored values and does not just hide them: setting the near-range stamp to
// 200 must not bring back the short-range 100.
TEST_F(RadarDetectionDataTest, ClearedTimeStampsStayClearedWhenAnotherModeIsSet) {
    sut.SetTimeStamp(100, Mode::kShortRange);
    sut.SetTimeStamp(0, static_cast<Mode>(-3));
    sut.SetTimeStamp(200, Mode::kNearRange);
    EXPECT_EQ(sut.GetTimeStamp(Mode::kShortRange), 0);
    EXPECT_EQ(sut.GetTimeStamp(Mode::kNearRange), 200);
}

TEST_F(RadarDetectionDataTest, MountingInformationIsNarrowedAndTheAngleConvertedToRadians) {
    // 0.1 and -24.99 have no exact binary form, so the results equal the float literals only after
    // narrowing. Only the angle changes its unit: 90 degrees become 1.57079637.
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

// The copy must take over the record of which numbers are stored, not just the detections. With
// number 0 missing, repeating number 1 changes nothing and adding 0 completes it.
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
    // The two share no state: completing the copy leaves the original one detection short.
    EXPECT_FALSE(sut.IsDetectionsComplete());
}

// An accumulator that was used for one scan and then reopened or emptied in
// place reads exactly as a freshly made one: nothing of the earlier scan shows.
TEST_F(RadarDetectionDataTest, ReopenedOrClearedInPlaceReadsAsFreshlyMade) {
    struct Case {
        const char* label;
        bool reopen;  // Open for another scan, or Clear
    };
    // Two seconds later than the first opening, so a start time that was not replaced is noticed.
    const orx::MonoClock::time_point reopened_at = OPENED_AT + std::chrono::seconds{2};
    for (const Case& c : {Case{"opened", true}, Case{"cleared", false}}) {
        SCOPED_TRACE(c.label);
        RadarDetectionData used{OPENED_AT, SCAN_ID};
        AddDetections(used);
        used.SetTimeStamp(100, Mode::kShortRange);
        used.SetTimeStamp(300, Mode::kMidRange);
        SetMounting(used);
        // The earlier scan must really be full; otherwise an empty place below would prove
        // nothing.
        ASSERT_TRUE(used.IsDetectionsComplete());

        // The reference: Open has to match the constructor with the same arguments, and Clear the
        // default constructor.
        const RadarDetectionData fresh =
            c.reopen ? RadarDetectionData{reopened_at, 7U} : RadarDetectionData{};
        if (c.reopen) {
            used.Open(reopened_at, 7U);
        } else {
            used.Clear();
        }

        EXPECT_FALSE(used.IsDetectionsComplete());
        EXPECT_EQ(used.AreDetectionsValid(), fresh.AreDetectionsValid());
        EXPECT_EQ(used.GetInstantiationTime(), fresh.GetInstantiationTime());
        for (const Mode mode :
             {Mode::kShortRange, Mode::kNearRange, Mode::kMidRange, Mode::kLongRange}) {
            EXPECT_EQ(used.GetTimeStamp(mode), 0);
        }
        const CornerRadarDetections got = DetectionsOf(used);
        const CornerRadarDetections want = DetectionsOf(fresh);
        EXPECT_EQ(got.info().scan_id(), want.info().scan_id());
        EXPECT_EQ(got.info().is_valid(), want.info().is_valid());
        EXPECT_EQ(got.info().time_stamps().short_range(), 0);
        EXPECT_EQ(got.info().time_stamps().mid_range(), 0);
        // The earlier mounting had an angle of 3 degrees, so zero shows that it was removed.
        EXPECT_EQ(got.info().mounting_information().phi_offset(), 0.0F);
        for (std::uint16_t number = 0U; number < 200U; ++number) {
            SCOPED_TRACE(number);
            // Stops at the first place that differs, which avoids up to 200 failures with the same
            // cause.
            ASSERT_TRUE(SameDetection(got.detections()[number], radar_service::RadarDetection{}));
        }
        // Nothing of the earlier scan counts towards completeness: the
        // mounting, the mid-range time stamp and every detection are needed
        // again.
        used.SetTimeStamp(300, Mode::kMidRange);
        AddDetections(used);
        // Only the mounting is held back here, so a mounting remembered from the earlier scan
        // would complete the reopened accumulator.
        EXPECT_FALSE(used.IsDetectionsComplete());
    }
}

TEST_F(RadarDetectionDataTest, RefilledAfterReopeningShowsOnlyTheNewScan) {
    AddDetections(sut);
    sut.SetTimeStamp(300, Mode::kMidRange);
    SetMounting(sut);
    // Same start time but another scan number; the detections below are made with 43 as well,
    // which sets them apart from those of the first scan.
    sut.Open(OPENED_AT, 43U);

    // Half of the new scan: the places still missing show no detection.
    for (std::uint16_t number = 0U; number < 200U; number += 2U) {
        sut.AddDetection(ExpectedDetection(number, 43U), number);
    }
    const CornerRadarDetections half = DetectionsOf(sut);
    EXPECT_EQ(half.info().scan_id(), 43U);
    for (std::uint16_t number = 0U; number < 200U; ++number) {
        SCOPED_TRACE(number);
        // The odd places were filled in the first scan. They must now read as a default detection,
        // or a half-filled scan would mix old data with new.
        EXPECT_TRUE(SameDetection(
            half.detections()[number],
            number % 2U == 0U ? ExpectedDetection(number, 43U) : radar_service::RadarDetection{}));
    }

    // The rest of it, then the scan is complete with every detection new.
    for (std::uint16_t number = 1U; number < 200U; number += 2U) {
        sut.AddDetection(ExpectedDetection(number, 43U), number);
    }
    sut.SetTimeStamp(500, Mode::kMidRange);
    SetMounting(sut);
    // Checked before the loop, because CompleteDetections is read only for a complete scan here.
    ASSERT_TRUE(sut.IsDetectionsComplete());
    const CornerRadarDetections full = DetectionsOf(sut);
    for (std::uint16_t number = 0U; number < 200U; ++number) {
        SCOPED_TRACE(number);
        EXPECT_TRUE(SameDetection(full.detections()[number], ExpectedDetection(number, 43U)));
        // CompleteDetections gives the record directly, and it must show the same detections as
        // the copy made by GetDetections.
        EXPECT_TRUE(SameDetection(sut.CompleteDetections().detections()[number],
                                  ExpectedDetection(number, 43U)));
    }
}

// Storing a run of numbers at once behaves as storing them one by one: the
// first detection under a number wins, and numbers above 199 are ignored.
TEST_F(RadarDetectionDataTest, StoringARunOfNumbersKeepsTheRulesOfSingleDetections) {
    // A run covers five numbers from first on; newly_stored is how many of them should reach the
    // callback. A run from 198 covers 198 to 202, of which only 198 and 199 have a place, so 2 are
    // stored.
    struct Case {
        const char* label;
        std::uint16_t first;
        std::uint16_t already_stored;  // 200 for none
        int newly_stored;
    };
    const Case cases[] = {
        {"none stored yet", 100U, 200U, 5},        {"first of the run stored", 100U, 100U, 4},
        {"last of the run stored", 100U, 104U, 4}, {"run ends at 199", 195U, 200U, 5},
        {"run crosses 199", 198U, 200U, 2},        {"run above 199", 200U, 200U, 0},
    };
    // Makes the detection from the offset within the run, not from the number: place 100 gets the
    // one for 0 and place 104 the one for 4. A callback given the wrong offset is therefore
    // noticed.
    const auto marker = [](std::size_t k) {
        return ExpectedDetection(static_cast<std::uint16_t>(k));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RadarDetectionData data{OPENED_AT, SCAN_ID};
        if (c.already_stored < 200U) {
            // Made with 99 as its scan number, so it can be told from anything the run writes, and
            // overwriting it would be seen.
            data.AddDetection(ExpectedDetection(7U, 99U), c.already_stored);
        }
        int written = 0;
        // This is the class's own AddDetections, not the fixture's helper of the same name. It
        // calls back with the offset and the place to fill, and only for numbers that are in range
        // and not yet stored.
        data.AddDetections<5U>(c.first, [&](auto k, radar_service::RadarDetection& target) {
            target = marker(k);
            ++written;
        });
        // With 100 already stored, the run from 100 to 104 calls back 4 times and leaves the first
        // place alone.
        EXPECT_EQ(written, c.newly_stored);

        const CornerRadarDetections detections = DetectionsOf(data);
        for (std::size_t k = 0U; k < 5U; ++k) {
            const std::size_t number = std::size_t{c.first} + k;
            // Numbers from 200 on have no place in the record to compare.
            if (number >= 200U) {
                continue;
            }
            SCOPED_TRACE(number);
            EXPECT_TRUE(
                SameDetection(detections.detections()[number],
                              number == c.already_stored ? ExpectedDetection(7U, 99U) : marker(k)));
        }
        // Exactly the numbers not stored before now count: the scan completes
        // with the rest and not earlier.
        data.SetTimeStamp(300, Mode::kMidRange);
        SetMounting(data);
        for (std::uint16_t number = 0U; number < 200U; ++number) {
            const bool in_run = number >= c.first && number < c.first + 5U;
            // Adds only what neither the run nor the earlier single call has stored. For the run
            // at 100 that is 195 numbers, and the scan must be incomplete before each of them. If
            // the run had counted a number twice, completion would come too early; if it had
            // missed one, the final check would fail.
            if (!in_run && number != c.already_stored) {
                EXPECT_FALSE(data.IsDetectionsComplete()) << number;
                data.AddDetection(ExpectedDetection(number), number);
            }
        }
        EXPECT_TRUE(data.IsDetectionsComplete());
    }
}

}  // namespace
