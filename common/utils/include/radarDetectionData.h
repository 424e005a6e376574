// RadarDetectionData: collects the detections, time stamps and mounting
// information of one radar scan until the scan is complete.
//
// The radar spreads a scan over 40 detection groups and a status group that
// arrive in any order and over several processing cycles. An accumulator is
// either empty (default constructed, or after Clear: never complete, not
// valid) or open for one scan id (constructed, or reopened by Open, with the
// time it was opened and the scan id). It stores each detection number once
// (the first detection stored under a number wins), and is complete once all
// 200 detections, the mid-range time stamp and the mounting information are
// in.
//
// Open and Clear reset only the bookkeeping, not the 7 KB of detections: a
// place whose number has not been stored since holds whatever was there
// before, and GetDetections shows it as a default detection, so an
// accumulator reused in place reads exactly as a freshly made one.
//
// Ownership: a plain value with everything held in place (about 7 KB); it
// never allocates and is copied whole. The scan data manager owns one per
// scan id and one for the latest complete scan.
// Threads: no locks; used on the HAL's thread only.
#ifndef COMMON_UTILS_RADAR_DETECTION_DATA_H
#define COMMON_UTILS_RADAR_DETECTION_DATA_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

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

    // Reopens the accumulator in place for `scan_id` at `instantiation_point`:
    // afterwards it reads as RadarDetectionData{instantiation_point, scan_id}.
    void Open(orx::MonoClock::time_point instantiation_point, std::uint8_t scan_id) noexcept;
    // Empties the accumulator in place: afterwards it reads as
    // RadarDetectionData{}.
    void Clear() noexcept;

    // Stores `detection` as detection `number` of the scan. Numbers above 199
    // and numbers already stored are ignored.
    void AddDetection(const radar_service::RadarDetection& detection,
                      std::uint16_t number) noexcept {
        AddDetections<1U>(number, [&detection](auto, radar_service::RadarDetection& target) {
            target = detection;
        });
    }

    // Stores N detections under the numbers `first` to `first` + N - 1, as N
    // calls of AddDetection would: `write(k, target)`, with k a
    // std::integral_constant<std::size_t, 0 ... N - 1>, writes detection k
    // straight into its place; it is called only for numbers below 200 that
    // are not stored yet, and must set every member of `target`.
    template <std::size_t N, typename Write>
    void AddDetections(std::uint16_t first, Write&& write) noexcept {
        AddDetections(first, write, std::make_index_sequence<N>{});
    }

    // True when any of the N numbers from `first` on is stored already; false
    // for numbers that do not all lie below 200.
    template <std::size_t N>
    [[nodiscard]] bool HoldsAnyOf(std::uint16_t first) const noexcept {
        return std::size_t{first} + N <= m_detectionsPerCompletedScan && !NoneStored<N>(first);
    }
    // True when detection `number` is stored with exactly the values of
    // `detection`; false for a number not stored or above 199.
    [[nodiscard]] bool Holds(std::uint16_t number,
                             const radar_service::RadarDetection& detection) const noexcept;
    // True once a scan's time stamp or mounting information was set: status
    // group 1 has been stored.
    [[nodiscard]] bool HoldsScanInfo() const noexcept {
        return m_timeStampSet || m_mountingInfoSet;
    }

    // True once the accumulator is open and holds all 200 detections, the
    // mid-range time stamp and the mounting information.
    [[nodiscard]] bool IsDetectionsComplete() const noexcept {
        return m_detectionsStoredCount == m_detectionsPerCompletedScan &&
               m_radarDetections.info_.is_valid_ && m_mountingInfoSet && m_timeStampSet;
    }

    // Sets the time stamp of `mode`; the mid-range one counts towards
    // completeness. A mode outside the four clears all four time stamps and
    // leaves the mid-range flag as it was.
    // Inline, so that a call with a constant mode is a store.
    void SetTimeStamp(std::int64_t time_stamp, radar_service::Mode mode) noexcept {
        switch (mode) {
            case radar_service::Mode::kShortRange:
                m_scan_timestamp.short_range_ = time_stamp;
                break;
            case radar_service::Mode::kNearRange:
                m_scan_timestamp.near_range_ = time_stamp;
                break;
            case radar_service::Mode::kMidRange:
                m_scan_timestamp.mid_range_ = time_stamp;
                m_timeStampSet = true;
                break;
            case radar_service::Mode::kLongRange:
                m_scan_timestamp.long_range_ = time_stamp;
                break;
            default:
                m_scan_timestamp = radar_service::ScanTimeStamp{};
                break;
        }
        m_info.time_stamps_ = m_scan_timestamp;
        PublishInfo();
    }
    // The time stamp of `mode`; 0 for a mode outside the four.
    [[nodiscard]] std::int64_t GetTimeStamp(radar_service::Mode mode) const noexcept;

    // Narrows the offsets to float and converts the angle from degrees to
    // radians.
    void SetMountingInfo(const MountingInformation& mounting) noexcept;

    // Copies the record assembled so far into `out`; a number not stored yet
    // gives a default detection.
    void GetDetections(radar_service::CornerRadarDetections& out) const noexcept;

    // The record of a complete accumulator, without a copy. Of an incomplete
    // one, places not stored may hold detections of an earlier scan: read it
    // with GetDetections instead.
    [[nodiscard]] const radar_service::CornerRadarDetections& CompleteDetections() const noexcept {
        return m_radarDetections;
    }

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

    template <typename Write, std::size_t... K>
    void AddDetections(std::uint16_t first, Write& write, std::index_sequence<K...>) noexcept {
        constexpr std::size_t N = sizeof...(K);
        if (std::size_t{first} + N <= m_detectionsPerCompletedScan && NoneStored<N>(first)) {
            // The usual case: none of them is there yet. The places are
            // addressed from the first, so that a first number known only at
            // run time costs one address.
            radar_service::RadarDetection* const targets = &m_radarDetections.detections_[first];
            (write(std::integral_constant<std::size_t, K>{}, targets[K]), ...);
            std::fill_n(&m_detectionsStored[first], N, true);
            m_detectionsStoredCount = static_cast<std::uint16_t>(m_detectionsStoredCount + N);
            return;
        }
        (StoreIfNew(std::size_t{first} + K,
                    [&write](radar_service::RadarDetection& target) {
                        write(std::integral_constant<std::size_t, K>{}, target);
                    }),
         ...);
    }

    template <typename WriteOne>
    void StoreIfNew(std::size_t number, const WriteOne& write_one) noexcept {
        if (number >= m_detectionsPerCompletedScan || m_detectionsStored[number]) {
            return;
        }
        write_one(m_radarDetections.detections_[number]);
        m_detectionsStored[number] = true;
        ++m_detectionsStoredCount;
    }

    // True when none of the N numbers from `first` on is stored; they must
    // all be below 200.
    template <std::size_t N>
    [[nodiscard]] bool NoneStored(std::size_t first) const noexcept {
        if constexpr (N <= sizeof(std::uint64_t)) {
            // A false flag is a zero byte: one load tests them all.
            std::uint64_t flags = 0U;
            std::memcpy(&flags, &m_detectionsStored[first], N);
            return flags == 0U;
        } else {
            unsigned any = 0U;
            for (std::size_t k = 0U; k < N; ++k) {
                any |= static_cast<unsigned>(m_detectionsStored[first + k]);
            }
            return any == 0U;
        }
    }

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
