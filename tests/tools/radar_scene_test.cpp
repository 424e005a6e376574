// Tests of the simulated radar scene: deterministic, plausible, and within
// what the signal database carries.
#include "fsrl/radar_sim/radar_scene.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "fsrl/radar_sim/scan_encoder.h"
#include "fsrl/radar_sim/signal_database.h"
#include "radar_receiver.h"

namespace {

using fsrl::radar_sim::DetectionMode;
using fsrl::radar_sim::DetectionQuality;
using fsrl::radar_sim::DetectionValues;
using fsrl::radar_sim::RadarScanValues;
using fsrl::radar_sim::RadarScene;
using fsrl::radar_sim::ScanEncoder;

// A scan marks an unused detection slot through its quality alone, so the range-order test uses
// this to find where the used slots end.
bool Populated(const DetectionValues& d) {
    return d.quality != DetectionQuality::kUnpopulated;
}

// The scan's payloads, concatenated: equal payloads mean equal scans.
std::vector<std::uint8_t> Encoded(const RadarScanValues& values) {
    // The comparison is made on raw values, so two scans that differ by less than a raw step can
    // count as equal. EncodeGroup is enough here, because the protection counter says nothing
    // about the scene.
    const ScanEncoder encoder;
    std::vector<std::uint8_t> all;
    for (std::size_t group = 0U; group < fsrl::radar_sim::kGroupCount; ++group) {
        std::vector<std::uint8_t> payload(fsrl::radar_sim::GroupPayloadLength(group), 0U);
        EXPECT_TRUE(encoder.EncodeGroup(group, values, {payload.data(), payload.size()}).ok());
        all.insert(all.end(), payload.begin(), payload.end());
    }
    return all;
}

TEST(RadarScene, SameSeedGivesTheSameScansInAnyOrder) {
    const RadarScene a{7U};
    const RadarScene b{7U};
    // b makes scan 40 before scan 3 and a makes them the other way round, so state carried from
    // one Scan call to the next would show as a difference.
    const std::vector<std::uint8_t> late = Encoded(b.Scan(40U));
    EXPECT_EQ(Encoded(a.Scan(3U)), Encoded(b.Scan(3U)));
    EXPECT_EQ(Encoded(a.Scan(40U)), late);
    // Without these two inequalities, a scene that ignored the scan number or the seed would pass.
    EXPECT_NE(Encoded(a.Scan(3U)), Encoded(a.Scan(4U)));
    EXPECT_NE(Encoded(RadarScene{8U}.Scan(3U)), Encoded(a.Scan(3U)));
}

TEST(RadarScene, ScanIdsAndTimeStampsFollowTheScanNumber) {
    const RadarScene sut{1U};
    const RadarScanValues first = sut.Scan(0U);
    // The numbers straddle the wrap of the scan id: 255 gives 255, 256 gives 0 and 257 gives 1.
    // The time stamps must not wrap with it: scan 256 lies 256 * 50,000 = 12,800,000 after scan 0.
    for (const std::uint64_t n : {1U, 255U, 256U, 257U}) {
        SCOPED_TRACE(n);
        const RadarScanValues scan = sut.Scan(n);
        EXPECT_EQ(scan.scan_id, n % 256U);
        EXPECT_EQ(scan.status1.time_stamp_mid - first.status1.time_stamp_mid, n * 50'000U);
        EXPECT_LT(scan.status1.time_stamp_short, scan.status1.time_stamp_near);
        EXPECT_LT(scan.status1.time_stamp_near, scan.status1.time_stamp_mid);
        EXPECT_LT(scan.status1.time_stamp_mid, scan.status1.time_stamp_long);
    }
}

TEST(RadarScene, ScansHoldTargetsAndClutterOrderedByRange) {
    const RadarScene sut{1U};
    // Gathered over the 29 sampled scans and checked after the loop, so no single scan has to show
    // every mode and quality.
    std::set<DetectionMode> modes;
    std::set<DetectionQuality> qualities;
    for (std::uint64_t n = 0U; n < 200U; n += 7U) {
        SCOPED_TRACE(n);
        const RadarScanValues scan = sut.Scan(n);
        std::size_t populated = 0U;
        std::size_t moving = 0U;
        // Stops at the first unpopulated slot or at the end of the array. From then on `populated`
        // is both the number of used slots and the index where the unused tail begins.
        while (populated < scan.detections.size() && Populated(scan.detections[populated])) {
            const DetectionValues& d = scan.detections[populated];
            if (populated > 0U) {
                EXPECT_LE(scan.detections[populated - 1U].range, d.range);
            }
            moving += d.dynamic ? 1U : 0U;
            if (!d.dynamic) {
                EXPECT_LT(std::abs(d.range_rate), 0.5) << "the vehicle stands still";
            }
            modes.insert(d.mode);
            qualities.insert(d.quality);
            ++populated;
        }
        for (std::size_t i = populated; i < scan.detections.size(); ++i) {
            EXPECT_FALSE(Populated(scan.detections[i])) << "populated after unpopulated at " << i;
        }
        EXPECT_GE(populated, 80U);
        EXPECT_GE(moving, 1U);
        EXPECT_EQ(scan.status1.blockage, 2U);
        EXPECT_EQ(scan.status1.sensor_state, 1U);
        EXPECT_EQ(scan.status2.calibration_state, 1U);
        EXPECT_DOUBLE_EQ(scan.status1.z_orientation, RadarScene::kMountingYawDegrees);
        EXPECT_NE(scan.objects[0].object_id, 0U) << "a target in view is tracked";
    }
    // Unpopulated slots end the walk before their quality is inserted, which leaves three
    // qualities that can be seen.
    EXPECT_EQ(modes.size(), 4U) << "near and far detections use all modes";
    EXPECT_EQ(qualities.size(), 3U) << "weak and strong detections";
}

TEST(RadarScene, ValuesStayWithinTheDatabaseLimits) {
    const RadarScene sut{99U};
    ScanEncoder encoder;
    for (std::uint64_t n = 0U; n < 100U; n += 9U) {
        const RadarScanValues scan = sut.Scan(n);
        for (std::size_t group = 0U; group < fsrl::radar_sim::kGroupCount; ++group) {
            SCOPED_TRACE(std::string{fsrl::radar_sim::GroupName(group)} + " of scan " +
                         std::to_string(n));
            std::vector<std::uint8_t> payload(fsrl::radar_sim::GroupPayloadLength(group), 0U);
            // The encoder refuses a value that does not fit its raw field; the receiver below then
            // checks the decoded values against the limits of the signal table.
            ASSERT_TRUE(encoder.ProtectGroup(group, scan, {payload.data(), payload.size()}).ok());
            // The encoder's counters run on from scan to scan, but a new receiver has no earlier
            // counter to compare with.
            fsrl_tools_test::GroupReceiver receiver{group};
            receiver.Receive(payload);
            EXPECT_EQ(receiver.protection().last_out_of_limits(), 0U);
        }
    }
}

}  // namespace
