// RadarScanDataManager: the HAL's store of radar scans in assembly, and the
// translation of decoded signal groups into them.
//
// One detection slot and one status slot per value of the radar's 8-bit scan
// id, addressed directly by it. A slot is opened when its scan id shows up,
// collects the translated groups that carry that id, and once complete is
// taken over into the latest complete detections or status if its time stamp
// is newer than the published one, or if it starts a new time base after a
// radar restart or a communication loss; it is emptied in either case. A slot
// left open for more than a second is replaced by a fresh one the next time
// its scan id is opened, and a slot that is brought a piece it holds already,
// with other values, is opened anew for it: that piece comes from another scan
// with the same id. After a communication loss or a radar restart the HAL
// empties every open slot (DiscardOpenScans), so that no record mixes groups
// from before and after it. While the radar is not heard, SetLostCom marks
// the published status with a communication fault.
//
// The detection accumulators are a pool of 257, one per scan id and the
// published one; which is which is a table of indices, so that publishing a
// scan swaps two indices instead of copying 7 KB, and the published
// accumulator's old buffer becomes the emptied slot. Slots are opened and
// emptied in place, and a slot that is opened takes over the storage of the
// slot emptied last, if that is still empty: the radar's scan ids count up,
// so without that every scan would be written into storage untouched for 256
// scans, and missing the caches.
//
// Ownership: the manager holds all 514 accumulators in place (about two
// megabytes), so nothing is allocated per scan; it lives inside the HAL
// implementation object, never on a stack. It owns its log context "FLDM".
// Threads: not safe for concurrent use; every operation runs on the HAL's
// thread.
#ifndef INITIAL_RADAR_SCAN_DATA_MANAGER_H
#define INITIAL_RADAR_SCAN_DATA_MANAGER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "converters.h"
#include "initialfrontsideradarlefthal_signal_groups.h"
#include "log/logging_wrapper.h"
#include "orx/mono_clock.h"
#include "radarDetectionData.h"
#include "radarStatusData.h"
#include "radarservice_types.h"

// clang-format off
// X(digits, value) for each detection number 0 to 199: its three digits and
// its value. The digits are only ever pasted into names, never read as a
// literal (010 would be octal).
#define FSRL_DETECTION_NUMBERS(X)                                                   \
    FSRL_DETECTION_NUMBERS_HUNDRED_(X, 0, 0) FSRL_DETECTION_NUMBERS_HUNDRED_(X, 1, 100)
#define FSRL_DETECTION_NUMBERS_HUNDRED_(X, hundreds, base)                          \
    FSRL_DETECTION_NUMBERS_TEN_(X, hundreds##0, (base))                             \
    FSRL_DETECTION_NUMBERS_TEN_(X, hundreds##1, (base) + 10)                        \
    FSRL_DETECTION_NUMBERS_TEN_(X, hundreds##2, (base) + 20)                        \
    FSRL_DETECTION_NUMBERS_TEN_(X, hundreds##3, (base) + 30)                        \
    FSRL_DETECTION_NUMBERS_TEN_(X, hundreds##4, (base) + 40)                        \
    FSRL_DETECTION_NUMBERS_TEN_(X, hundreds##5, (base) + 50)                        \
    FSRL_DETECTION_NUMBERS_TEN_(X, hundreds##6, (base) + 60)                        \
    FSRL_DETECTION_NUMBERS_TEN_(X, hundreds##7, (base) + 70)                        \
    FSRL_DETECTION_NUMBERS_TEN_(X, hundreds##8, (base) + 80)                        \
    FSRL_DETECTION_NUMBERS_TEN_(X, hundreds##9, (base) + 90)
#define FSRL_DETECTION_NUMBERS_TEN_(X, tens, base)                                  \
    X(tens##0, (base))     X(tens##1, (base) + 1) X(tens##2, (base) + 2)            \
    X(tens##3, (base) + 3) X(tens##4, (base) + 4) X(tens##5, (base) + 5)            \
    X(tens##6, (base) + 6) X(tens##7, (base) + 7) X(tens##8, (base) + 8)            \
    X(tens##9, (base) + 9)
// clang-format on

class RadarScanDataManager {
  public:
    // One slot per value of the radar's 8-bit scan id.
    static constexpr std::size_t SCAN_ID_COUNT = 256U;

    // The detection numbers of a scan: DETECTION_NUMBER_000 is 0, ...,
    // DETECTION_NUMBER_199 is 199. Group g holds numbers 5g to 5g + 4.
#define FSRL_DECLARE_DETECTION_NUMBER_(digits, value) \
    static constexpr std::uint8_t DETECTION_NUMBER_##digits{value};
    FSRL_DETECTION_NUMBERS(FSRL_DECLARE_DETECTION_NUMBER_)
#undef FSRL_DECLARE_DETECTION_NUMBER_

    // Every slot and both latest complete accumulators empty.
    RadarScanDataManager() noexcept;

    // Opens the detection slot of `scan_id` unless it is open and younger
    // than the scan period; scan ids above 255 are ignored.
    void InitializeDetectionsData(std::size_t scan_id) noexcept;
    // Opens the status slot of `scan_id` unless it is open and younger than
    // the scan period.
    void InitializeStatusData(std::uint8_t scan_id) noexcept;

    // Takes a complete detection slot over when its mid-range time stamp is
    // newer than the published one, or when it starts a new time base (see
    // below), and empties it either way. Returns true when the published
    // detections changed; false for an incomplete slot (left as it is), a
    // scan that is neither newer nor a new time base, or a scan id above 255.
    //
    // A new time base: the radar restarted, or was not heard for a while, so
    // its time stamps may have fallen back. A complete scan with a time stamp
    // above 0 is taken as one when it lies more than the scan period behind
    // the published one, or when it is the first complete scan, with another
    // time stamp than the published one, since SetLostCom. A scan less than
    // the scan period behind is only out of order and is dropped. A caller
    // that takes over several slots in one go passes false in
    // `may_start_new_time_base` for all but the newest, so that the newest
    // complete scan wins.
    [[nodiscard]] bool UpdateLatestCompleteDetections(std::size_t scan_id,
                                                      bool may_start_new_time_base = true) noexcept;
    // The same for the status slot, ordered by the status time stamp.
    [[nodiscard]] bool UpdateLatestCompleteStatus(std::uint8_t scan_id,
                                                  bool may_start_new_time_base = true) noexcept;

    // The mid-range time stamp of the detection slot of `scan_id` when it is
    // complete; nothing when it is not, or for a scan id above 255.
    [[nodiscard]] std::optional<std::int64_t> CompleteDetectionsTimeStamp(
        std::size_t scan_id) const noexcept;
    // The time stamp of the status slot of `scan_id` when it is complete.
    [[nodiscard]] std::optional<std::int64_t> CompleteStatusTimeStamp(
        std::uint8_t scan_id) const noexcept;

    // The latest complete detections; a default record before the first.
    [[nodiscard]] radar_service::CornerRadarDetections GetRadarScanDetections() const noexcept;
    // The same record without a copy, for a caller that copies it anyway (into
    // a StatusOr); logged as GetRadarScanDetections logs. The reference stays
    // valid, and its contents unchanged, until the next
    // UpdateLatestCompleteDetections that returns true.
    [[nodiscard]] const radar_service::CornerRadarDetections& LatestCompleteDetections()
        const noexcept;
    // The latest complete status; a default status before the first.
    [[nodiscard]] radar_service::RadarStatus GetRadarScanStatus() const noexcept;

    // Empties every open detection and status slot and forgets the newest
    // status-1 time stamp: what they collected belongs to scans from before a
    // communication loss or a radar restart, and must not be completed by
    // groups sent after it. The next complete detections and the next
    // complete status are each a new time base.
    void DiscardOpenScans() noexcept;
    // True when the time stamp of `status` lies more than the scan period
    // behind the newest status group 1 stored since the slots were last
    // discarded: the radar's clock fell back, so the radar restarted.
    [[nodiscard]] bool FallsBackInTime(
        const initialfrontsideradarlefthal::types::RSDS4SigSts1& status) const noexcept;
    // Marks the published status with a communication fault and clears its
    // other status-1 values; its scan id, status-2 values and time stamp stay.
    // The next complete status replaces it whole: after a loss the first
    // complete scan and status are each a new time base.
    void SetLostCom() noexcept;

    // Status group 1: the status-1 half and the status time stamp of its
    // scan's status slot; the four time stamps and the mounting information
    // of its scan's detection slot. A slot that holds a status group 1
    // already is opened anew first: a second one comes from another scan
    // with the same id (the radar restarted), whose pieces must not mix.
    void TranslateAndStoreStatus(
        const initialfrontsideradarlefthal::types::RSDS4SigSts1& status) noexcept;
    // Status group 2: the status-2 half of its scan's status slot, opened
    // anew first when it holds a status group 2 already.
    void TranslateAndStoreStatus(
        const initialfrontsideradarlefthal::types::RSDS4SigSts2& status) noexcept;

    // Detection groups: each stores its five detections under their numbers
    // in the detection slot of the scan id it carries, opened anew first when
    // it holds any of those numbers already.
#define FSRL_DECLARE_TRANSLATE_DETECTION_(Range, range) \
    void TranslateAndStoreDetection##Range(             \
        const initialfrontsideradarlefthal::types::RSDS4Detn##Range& detections) noexcept;
    INITIALFRONTSIDERADARLEFTHAL_DETECTION_GROUPS(FSRL_DECLARE_TRANSLATE_DETECTION_)
#undef FSRL_DECLARE_TRANSLATE_DETECTION_

    // A detection group's mode: 0 to 3 give the four modes, any other value
    // the short range.
    template <typename T>
    [[nodiscard]] static constexpr radar_service::Mode ModeSwitch(T mode) noexcept {
        using radar_service::Mode;
        static_assert(
            static_cast<int>(Mode::kShortRange) == 0 && static_cast<int>(Mode::kNearRange) == 1 &&
            static_cast<int>(Mode::kMidRange) == 2 && static_cast<int>(Mode::kLongRange) == 3);
        // The radar's numbers are the enumerators' values: a choice, no
        // table and no branch.
        const auto number = static_cast<long long>(mode);
        return static_cast<Mode>(number >= 0 && number <= 3 ? number : 0);
    }

    // A detection group's quality: 0 to 2 give low, mid and high; 3 (no
    // detection in the slot) and any other value give unknown.
    template <typename T>
    [[nodiscard]] static constexpr radar_service::QualityAggregated QualityASwitch(
        T quality) noexcept {
        using radar_service::QualityAggregated;
        static_assert(static_cast<int>(QualityAggregated::kLow) == 0 &&
                      static_cast<int>(QualityAggregated::kMid) == 1 &&
                      static_cast<int>(QualityAggregated::kHigh) == 2 &&
                      static_cast<int>(QualityAggregated::kUnknown) == 3);
        const auto number = static_cast<long long>(quality);
        return static_cast<QualityAggregated>(number >= 0 && number <= 2 ? number : 3);
    }

  private:
    // Index of the published detections in m_detectionAccumulators.
    static constexpr std::uint16_t PUBLISHED_AT_START = SCAN_ID_COUNT;
    // No scan id.
    static constexpr std::uint16_t NO_SLOT = SCAN_ID_COUNT;

    // Opens the detection or status slot of `scan_id` anew, empty, at the
    // current time, whatever it held.
    void OpenDetectionSlot(std::uint8_t scan_id) noexcept;
    void OpenStatusSlot(std::uint8_t scan_id) noexcept;
    // Gives the slot of `scan_id`, about to be opened, the storage of the
    // slot emptied last, if that is still empty, and that slot the storage of
    // `scan_id`, emptied.
    void TakeRecentlyEmptiedStorage(std::size_t scan_id) noexcept;

    [[nodiscard]] RadarDetectionData& DetectionSlot(std::size_t scan_id) noexcept {
        return m_detectionAccumulators[m_detectionSlots[scan_id]];
    }
    [[nodiscard]] const RadarDetectionData& PublishedDetections() const noexcept {
        return m_detectionAccumulators[m_latestCompleteDetections];
    }

    // Whether a complete slot with time stamp `candidate` replaces the
    // published one with time stamp `published`; `new_time_base_pending` is
    // set after a communication loss or a radar restart.
    [[nodiscard]] static bool TakesOver(std::int64_t candidate, std::int64_t published,
                                        bool new_time_base_pending,
                                        bool may_start_new_time_base) noexcept;

    // True once more than the scan period, in whole milliseconds, has passed
    // since `instantiation_point`; a clock that went back never expires.
    [[nodiscard]] bool HasExistingDataExpired(
        orx::MonoClock::time_point instantiation_point) const noexcept;

    // The one translation of all 40 detection groups, given the bytes of a
    // detection record and the number of its slot 0. The records share one
    // layout, so one function reads them all and its code stays in the
    // instruction cache across the 40 groups of a scan.
    void TranslateAndStoreDetections(const unsigned char* detections,
                                     std::uint8_t first_number) noexcept;

    LoggingWrapper m_log_context;
    // The 256 detection slots and the published detections, in any order.
    std::array<RadarDetectionData, SCAN_ID_COUNT + 1U> m_detectionAccumulators{};
    // Index in m_detectionAccumulators of the detection slot of each scan id.
    std::array<std::uint16_t, SCAN_ID_COUNT> m_detectionSlots{};
    std::array<RadarStatusData, SCAN_ID_COUNT> m_radarStatusData{};
    // Index in m_detectionAccumulators of the latest complete detections:
    // never one of m_detectionSlots, always complete but at the start.
    std::uint16_t m_latestCompleteDetections{PUBLISHED_AT_START};
    // The scan id whose detection slot UpdateLatestCompleteDetections emptied
    // last, until a slot that is opened takes its storage; NO_SLOT if none.
    std::uint16_t m_recentlyEmptiedSlot{NO_SLOT};
    RadarStatusData m_latestCompleteStatus{};
    MountingInformation m_mounting_info{};
    // Set by SetLostCom and DiscardOpenScans: the next complete detections
    // and status with another time stamp than the published ones are new
    // time bases.
    bool m_detectionsNewTimeBase{false};
    bool m_statusNewTimeBase{false};
    // The newest time stamp of a status group 1 stored since the slots were
    // last discarded, if any: the radar's clock as far as it is known.
    std::int64_t m_newestStatus1TimeStamp{0};
    bool m_newestStatus1Known{false};
};

#endif  // INITIAL_RADAR_SCAN_DATA_MANAGER_H
