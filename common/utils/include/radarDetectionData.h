// RadarDetectionData: collects the detections, time stamps and mounting
// information of one radar scan until the scan is complete.
//
// The radar spreads a scan over 40 detection groups and a status group that
// arrive in any order and over several processing cycles. An accumulator is
// either empty (default constructed: never complete, not valid) or open for
// one scan id (constructed with the time it was opened and the scan id). It
// stores each detection number once (the first detection stored under a
// number wins), and is complete once all 200 detections, the mid-range time
// stamp and the mounting information are in.
//
// Ownership: a plain value with everything held in place (about 7 KB); it
// never allocates and is copied whole. The scan data manager owns one per
// scan id and one for the latest complete scan.
// Threads: no locks; used on the HAL's thread only.
#ifndef COMMON_UTILS_RADAR_DETECTION_DATA_H
#define COMMON_UTILS_RADAR_DETECTION_DATA_H

#include <array>
#include <cstdint>

#include "orx/mono_clock.h"
#include "radarservice_types.h"

// Sensor mounting values as the radar's status group delivers them.
struct MountingInformation {
    double x_axis_offset{0.0};
    double y_axis_offset{0.0};
    double z_orient_ang{0.0};  // orientation about the z axis, degrees
};

class RadarDetectionData {
  public:
    // Number of stored detections that make a scan complete: the whole array.
    static constexpr std::uint16_t m_detectionsPerCompletedScan = 200U;
    static_assert(m_detectionsPerCompletedScan == radar_service::kDetectionsPerScan);

    // The empty accumulator: all zero, not valid, opened at the clock's zero.
    RadarDetectionData() noexcept = default;
    // Opens the accumulator for `scan_id` at `instantiation_point`: valid,
    // all time stamps 0, nothing stored yet.
    RadarDetectionData(orx::MonoClock::time_point instantiation_point,
                       std::uint8_t scan_id) noexcept;

    // Stores `detection` as detection `number` of the scan. Numbers above 199
    // and numbers already stored are ignored.
    void AddDetection(const radar_service::RadarDetection& detection,
                      std::uint16_t number) noexcept;

    // True once the accumulator is open and holds all 200 detections, the
    // mid-range time stamp and the mounting information.
    [[nodiscard]] bool IsDetectionsComplete() const noexcept;

    // Sets the time stamp of `mode`; the mid-range one counts towards
    // completeness. A mode outside the four clears all four time stamps and
    // leaves the mid-range flag as it was.
    void SetTimeStamp(std::int64_t time_stamp, radar_service::Mode mode) noexcept;
    // The time stamp of `mode`; 0 for a mode outside the four.
    [[nodiscard]] std::int64_t GetTimeStamp(radar_service::Mode mode) const noexcept;

    // Narrows the offsets to float and converts the angle from degrees to
    // radians.
    void SetMountingInfo(const MountingInformation& mounting) noexcept;

    // Copies the record assembled so far into `out`.
    void GetDetections(radar_service::CornerRadarDetections& out) const noexcept;

    [[nodiscard]] orx::MonoClock::time_point GetInstantiationTime() const noexcept {
        return m_instantiationPoint;
    }
    // True for an accumulator opened for a scan id, false for the empty one.
    [[nodiscard]] bool AreDetectionsValid() const noexcept {
        return m_radarDetections.info_.is_valid_;
    }

  private:
    // Copies the working info into the record, so that the two never differ.
    void PublishInfo() noexcept { m_radarDetections.info_ = m_info; }

    radar_service::RadarDetectionsInfo m_info{};
    orx::MonoClock::time_point m_instantiationPoint{};
    radar_service::ScanTimeStamp m_scan_timestamp{};
    radar_service::CornerRadarDetections m_radarDetections{};
    std::array<bool, m_detectionsPerCompletedScan> m_detectionsStored{};
    bool m_mountingInfoSet{false};
    bool m_timeStampSet{false};
    // How many of m_detectionsStored are true, so completeness costs no pass.
    std::uint16_t m_detectionsStoredCount{0U};
};

#endif  // COMMON_UTILS_RADAR_DETECTION_DATA_H
