#include "radarScanDataManager.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <optional>
#include <type_traits>
#include <utility>

#include "converters.h"

namespace {

namespace types = initialfrontsideradarlefthal::types;

// The longest time a slot may stay open, and how far a scan's time stamp
// may lie behind the published one before it counts as a new time base.
constexpr std::chrono::milliseconds RADAR_SCAN_PERIOD{1000};
// The radar's time stamps count microseconds.
constexpr std::uint64_t RADAR_SCAN_PERIOD_IN_TIME_STAMPS =
    static_cast<std::uint64_t>(std::chrono::microseconds{RADAR_SCAN_PERIOD}.count());
// The mode whose time stamp orders complete detection scans.
constexpr radar_service::Mode MODE_MIDRANGE = radar_service::Mode::kMidRange;

// Enumerated signals are read as numbers: the radar may send values that have
// no enumerator.
template <typename Enum>
[[nodiscard]] constexpr auto ValueOf(Enum value) noexcept {
    return static_cast<std::underlying_type_t<Enum>>(value);
}

// Enumerated status values by number; numbers outside a table map to its
// first entry, the unknown or not-started state.
constexpr std::array<radar_service::SensorBlockage, 3U> BLOCKAGES{
    radar_service::SensorBlockage::kBlockageUnknown, radar_service::SensorBlockage::kFullBlockage,
    radar_service::SensorBlockage::kNoBlockage};
constexpr std::array<radar_service::Interference, 3U> INTERFERENCES{
    radar_service::Interference::kInterferenceUnknown,
    radar_service::Interference::kFullInterference, radar_service::Interference::kNoInterference};
// 1 reports calibration as no longer ongoing, that is done; 2 as ongoing.
constexpr std::array<radar_service::CalibrationStatus, 3U> CALIBRATIONS{
    radar_service::CalibrationStatus::kNotStarted, radar_service::CalibrationStatus::kComplete,
    radar_service::CalibrationStatus::kNotComplete};

template <typename Out, std::size_t N, typename Enum>
[[nodiscard]] constexpr Out MapStatus(Enum value, const std::array<Out, N>& table) noexcept {
    return MapEnumerated(value, table, table[0]);
}

// The detection fault bits live in the low byte of the fault reason; the
// environment and reserved bits are not reported.
void SetDetectionFaults(types::RSDS4SigSts1DtnListFaultReasonEnum value,
                        radar_service::FaultReason& faults) noexcept {
    constexpr unsigned COMMUNICATION_FAULT = 0x01U;
    constexpr unsigned SOFTWARE_FAULT = 0x02U;
    constexpr unsigned HARDWARE_FAULT = 0x04U;
    constexpr unsigned SAFETY_FAULT = 0x08U;
    const unsigned low_byte = static_cast<std::uint16_t>(ValueOf(value)) & 0xFFU;
    faults.is_communication_faulty_ = (low_byte & COMMUNICATION_FAULT) != 0U;
    faults.is_software_faulty_ = (low_byte & SOFTWARE_FAULT) != 0U;
    faults.is_hardware_faulty_ = (low_byte & HARDWARE_FAULT) != 0U;
    faults.is_system_safety_faulty_ = (low_byte & SAFETY_FAULT) != 0U;
}

// The radar's unsigned time stamps are kept with the same bits in the signed
// TimeStamp of the output records.
[[nodiscard]] constexpr std::int64_t ToTimeStamp(std::uint64_t time_stamp) noexcept {
    return static_cast<std::int64_t>(time_stamp);
}

// Calls function(std::integral_constant<std::size_t, K>{}) for K = 0 to N - 1.
template <std::size_t N, typename Function, std::size_t... K>
void ForEachIndex(Function&& function, std::index_sequence<K...> /*indices*/) {
    (function(std::integral_constant<std::size_t, K>{}), ...);
}
template <std::size_t N, typename Function>
void ForEachIndex(Function&& function) {
    ForEachIndex<N>(std::forward<Function>(function), std::make_index_sequence<N>{});
}

// What the manager publishes before any scan was complete.
constexpr radar_service::CornerRadarDetections NO_DETECTIONS{};

}  // namespace

RadarScanDataManager::RadarScanDataManager() noexcept
    : m_log_context{"FLDM", "Front left side radar data manager"} {
    for (std::uint16_t scan_id = 0U; scan_id < SCAN_ID_COUNT; ++scan_id) {
        m_detectionSlots[scan_id] = scan_id;
    }
}

bool RadarScanDataManager::HasExistingDataExpired(
    orx::MonoClock::time_point instantiation_point) const noexcept {
    const orx::MonoClock::time_point now = orx::MonoClock::now();
    if (now <= instantiation_point) {
        return false;
    }
    // now > instantiation_point, so the unsigned difference is exact even
    // where the signed one would overflow.
    const std::uint64_t elapsed_ns =
        static_cast<std::uint64_t>(now.time_since_epoch().count()) -
        static_cast<std::uint64_t>(instantiation_point.time_since_epoch().count());
    constexpr std::uint64_t NANOSECONDS_PER_MILLISECOND = 1000000U;
    return elapsed_ns / NANOSECONDS_PER_MILLISECOND >
           static_cast<std::uint64_t>(RADAR_SCAN_PERIOD.count());
}

void RadarScanDataManager::InitializeDetectionsData(std::size_t scan_id) noexcept {
    if (scan_id >= SCAN_ID_COUNT) {
        return;
    }
    if (DetectionSlot(scan_id).AreDetectionsValid() &&
        !HasExistingDataExpired(DetectionSlot(scan_id).GetInstantiationTime())) {
        return;
    }
    TakeRecentlyEmptiedStorage(scan_id);
    OpenDetectionSlot(static_cast<std::uint8_t>(scan_id));
}

void RadarScanDataManager::InitializeStatusData(std::uint8_t scan_id) noexcept {
    RadarStatusData& slot = m_radarStatusData[scan_id];
    if (slot.IsStatusValid() && !HasExistingDataExpired(slot.GetInstantiationTime())) {
        return;
    }
    OpenStatusSlot(scan_id);
}

void RadarScanDataManager::OpenDetectionSlot(std::uint8_t scan_id) noexcept {
    DetectionSlot(scan_id).Open(orx::MonoClock::now(), scan_id);
    m_log_context.LogDebug("Initialized detections for scan: ", scan_id);
}

void RadarScanDataManager::OpenStatusSlot(std::uint8_t scan_id) noexcept {
    m_radarStatusData[scan_id] = RadarStatusData{orx::MonoClock::now(), scan_id};
    m_log_context.LogDebug("Initialized status for scan: ", scan_id);
}

bool RadarScanDataManager::TakesOver(std::int64_t candidate, std::int64_t published,
                                     bool new_time_base_pending,
                                     bool may_start_new_time_base) noexcept {
    if (candidate > published) {
        return true;
    }
    // A time stamp of 0 or below is never published, not even as a new time
    // base; nor is the published scan itself, read again after a loss.
    if (!may_start_new_time_base || candidate <= 0 || candidate == published) {
        return false;
    }
    // candidate < published, so the unsigned difference is exact.
    const std::uint64_t behind =
        static_cast<std::uint64_t>(published) - static_cast<std::uint64_t>(candidate);
    return new_time_base_pending || behind > RADAR_SCAN_PERIOD_IN_TIME_STAMPS;
}

bool RadarScanDataManager::UpdateLatestCompleteDetections(std::size_t scan_id,
                                                          bool may_start_new_time_base) noexcept {
    if (scan_id >= SCAN_ID_COUNT) {
        return false;
    }
    std::uint16_t& slot_index = m_detectionSlots[scan_id];
    const RadarDetectionData& slot = m_detectionAccumulators[slot_index];
    if (!slot.IsDetectionsComplete()) {
        return false;
    }
    const bool taken = TakesOver(slot.GetTimeStamp(MODE_MIDRANGE),
                                 PublishedDetections().GetTimeStamp(MODE_MIDRANGE),
                                 m_detectionsNewTimeBase, may_start_new_time_base);
    if (taken) {
        // The slot's accumulator is published; the one published before
        // becomes the slot, emptied below.
        std::swap(slot_index, m_latestCompleteDetections);
        m_detectionsNewTimeBase = false;
    }
    m_detectionAccumulators[slot_index].Clear();
    m_recentlyEmptiedSlot = static_cast<std::uint16_t>(scan_id);
    return taken;
}

std::optional<std::int64_t> RadarScanDataManager::CompleteDetectionsTimeStamp(
    std::size_t scan_id) const noexcept {
    if (scan_id >= SCAN_ID_COUNT) {
        return std::nullopt;
    }
    const RadarDetectionData& slot = m_detectionAccumulators[m_detectionSlots[scan_id]];
    if (!slot.IsDetectionsComplete()) {
        return std::nullopt;
    }
    return slot.GetTimeStamp(MODE_MIDRANGE);
}

std::optional<std::int64_t> RadarScanDataManager::CompleteStatusTimeStamp(
    std::uint8_t scan_id) const noexcept {
    const RadarStatusData& slot = m_radarStatusData[scan_id];
    if (!slot.IsStatusComplete()) {
        return std::nullopt;
    }
    return slot.GetTimeStamp();
}

void RadarScanDataManager::TakeRecentlyEmptiedStorage(std::size_t scan_id) noexcept {
    const std::uint16_t donor = m_recentlyEmptiedSlot;
    m_recentlyEmptiedSlot = NO_SLOT;
    // The donor is still empty: a slot is only ever opened here, which
    // forgets the donor first, and DiscardOpenScans empties slots.
    if (donor == NO_SLOT || donor == scan_id) {
        return;
    }
    // Both slots are empty or about to be reopened, so which storage each
    // holds is not visible; the donor is left empty.
    std::swap(m_detectionSlots[scan_id], m_detectionSlots[donor]);
    DetectionSlot(donor).Clear();
}

bool RadarScanDataManager::UpdateLatestCompleteStatus(std::uint8_t scan_id,
                                                      bool may_start_new_time_base) noexcept {
    RadarStatusData& slot = m_radarStatusData[scan_id];
    if (!slot.IsStatusComplete()) {
        return false;
    }
    const bool taken = TakesOver(slot.GetTimeStamp(), m_latestCompleteStatus.GetTimeStamp(),
                                 m_statusNewTimeBase, may_start_new_time_base);
    if (taken) {
        m_latestCompleteStatus = slot;
        m_statusNewTimeBase = false;
    }
    slot = RadarStatusData{};
    return taken;
}

radar_service::CornerRadarDetections RadarScanDataManager::GetRadarScanDetections() const noexcept {
    return LatestCompleteDetections();
}

const radar_service::CornerRadarDetections& RadarScanDataManager::LatestCompleteDetections()
    const noexcept {
    const RadarDetectionData& published = PublishedDetections();
    const radar_service::CornerRadarDetections& detections =
        published.IsDetectionsComplete() ? published.CompleteDetections() : NO_DETECTIONS;
    m_log_context.LogDebug("Fetched scan detections on ID: {}", detections.info_.scan_id_);
    return detections;
}

radar_service::RadarStatus RadarScanDataManager::GetRadarScanStatus() const noexcept {
    radar_service::RadarStatus status{};
    m_latestCompleteStatus.GetStatus(status);
    m_log_context.LogDebug("Fetched scan status on ID: {}", status.scan_id_);
    return status;
}

void RadarScanDataManager::DiscardOpenScans() noexcept {
    for (std::size_t scan_id = 0U; scan_id < SCAN_ID_COUNT; ++scan_id) {
        RadarDetectionData& detections = DetectionSlot(scan_id);
        if (detections.AreDetectionsValid()) {
            detections.Clear();
        }
        RadarStatusData& status = m_radarStatusData[scan_id];
        if (status.IsStatusValid()) {
            status = RadarStatusData{};
        }
    }
    m_newestStatus1Known = false;
    m_detectionsNewTimeBase = true;
    m_statusNewTimeBase = true;
}

bool RadarScanDataManager::FallsBackInTime(const types::RSDS4SigSts1& status) const noexcept {
    const std::int64_t time_stamp = ToTimeStamp(status.rsds4sig_sts1time_stamp2);
    if (!m_newestStatus1Known || time_stamp >= m_newestStatus1TimeStamp) {
        return false;
    }
    // time_stamp < newest, so the unsigned difference is exact.
    const std::uint64_t behind = static_cast<std::uint64_t>(m_newestStatus1TimeStamp) -
                                 static_cast<std::uint64_t>(time_stamp);
    return behind > RADAR_SCAN_PERIOD_IN_TIME_STAMPS;
}

void RadarScanDataManager::SetLostCom() noexcept {
    radar_service::RadarStatus lost{};
    lost.fault_reason_.is_communication_faulty_ = true;
    m_latestCompleteStatus.SetStatus1(lost);
    m_detectionsNewTimeBase = true;
    m_statusNewTimeBase = true;
}

void RadarScanDataManager::TranslateAndStoreStatus(const types::RSDS4SigSts1& status) noexcept {
    radar_service::RadarStatus half{};
    half.scan_id_ = status.rsds4sig_sts1scan_id;
    half.blockage_ = MapStatus(status.rsds4sig_sts1blockage, BLOCKAGES);
    half.interference_ = MapStatus(status.rsds4sig_sts1interference, INTERFERENCES);
    SetDetectionFaults(status.rsds4sig_sts1dtn_list_fault_reason, half.fault_reason_);
    half.is_sensor_status_on_ = ValueOf(status.rsds4sig_sts1rdr_sts_detn) == 1;
    half.is_transmission_activated_ = ValueOf(status.rsds4sig_sts1rdr_emsn_sts) != 0;
    half.is_system_failing_ = ValueOf(status.rsds4sig_sts1dtn_list_sys_sfty_failure_flag) != 0;
    half.is_time_sync_ok_ = ValueOf(status.rsds4sig_sts1time_stamp_status) != 0;

    const std::int64_t time_stamp = ToTimeStamp(status.rsds4sig_sts1time_stamp2);
    RadarStatusData& status_slot = m_radarStatusData[half.scan_id_];
    if (status_slot.IsStatusValid() && status_slot.HasStatus1() &&
        status_slot.GetTimeStamp() != time_stamp) {
        OpenStatusSlot(half.scan_id_);
    }
    status_slot.SetStatus1(half);
    status_slot.SetTimeStamp(time_stamp);
    if (!m_newestStatus1Known || time_stamp > m_newestStatus1TimeStamp) {
        m_newestStatus1TimeStamp = time_stamp;
        m_newestStatus1Known = true;
    }

    RadarDetectionData& detection_slot = DetectionSlot(half.scan_id_);
    if (detection_slot.AreDetectionsValid() && detection_slot.HoldsScanInfo() &&
        detection_slot.GetTimeStamp(MODE_MIDRANGE) != time_stamp) {
        OpenDetectionSlot(half.scan_id_);
    }
    detection_slot.SetTimeStamp(ToTimeStamp(status.rsds4sig_sts1time_stamp0),
                                radar_service::Mode::kShortRange);
    detection_slot.SetTimeStamp(ToTimeStamp(status.rsds4sig_sts1time_stamp1),
                                radar_service::Mode::kNearRange);
    detection_slot.SetTimeStamp(ToTimeStamp(status.rsds4sig_sts1time_stamp2),
                                radar_service::Mode::kMidRange);
    detection_slot.SetTimeStamp(ToTimeStamp(status.rsds4sig_sts1time_stamp3),
                                radar_service::Mode::kLongRange);

    m_mounting_info.x_axis_offset = status.rsds4sig_sts1xaxis_offs;
    m_mounting_info.y_axis_offset = status.rsds4sig_sts1yaxis_offs;
    m_mounting_info.z_orient_ang = status.rsds4sig_sts1zorient_ang;
    detection_slot.SetMountingInfo(m_mounting_info);
}

void RadarScanDataManager::TranslateAndStoreStatus(const types::RSDS4SigSts2& status) noexcept {
    radar_service::RadarStatus half{};
    half.scan_id_ = status.rsds4sig_sts2scan_id;
    half.azimuth_alignment_error_ =
        ConvertToRadians(static_cast<float>(status.rsds4sig_sts2azi_mis_alnmnt_ang));
    half.elevation_alignment_error_ =
        ConvertToRadians(static_cast<float>(status.rsds4sig_sts2ele_mis_alnmnt_ang));
    half.calibration_status_ = MapStatus(status.rsds4sig_sts2cal_sts, CALIBRATIONS);
    half.fault_reason_.is_calibration_faulty_ = ValueOf(status.rsds4sig_sts2cal_rlt_sts) == 1;

    RadarStatusData& slot = m_radarStatusData[half.scan_id_];
    if (slot.IsStatusValid() && slot.HasStatus2() && !slot.HoldsStatus2(half)) {
        OpenStatusSlot(half.scan_id_);
    }
    slot.SetStatus2(half);
}

namespace {

// The detection number of slot 0 of each group, in group order.
constexpr std::uint8_t FIRST_DETECTION_NUMBERS[] = {
#define FSRL_FIRST_DETECTION_NUMBER_(Range, range) \
    types::DetectionGroupTraits<types::RSDS4Detn##Range>::kFirstDetectionNumber,
    INITIALFRONTSIDERADARLEFTHAL_DETECTION_GROUPS(FSRL_FIRST_DETECTION_NUMBER_)
#undef FSRL_FIRST_DETECTION_NUMBER_
};
constexpr std::size_t DETECTIONS_PER_GROUP = 5U;

// Group g holds detections 5g to 5g + 4, so the 40 groups fill each of the
// 200 detection numbers exactly once.
constexpr bool GroupsTileTheScan() noexcept {
    constexpr std::size_t GROUPS = std::size(FIRST_DETECTION_NUMBERS);
    if (GROUPS * DETECTIONS_PER_GROUP !=
        RadarScanDataManager::DETECTION_NUMBER_199 + std::size_t{1U}) {
        return false;
    }
    for (std::size_t group = 0U; group < GROUPS; ++group) {
        if (FIRST_DETECTION_NUMBERS[group] != group * DETECTIONS_PER_GROUP) {
            return false;
        }
    }
    return true;
}
static_assert(GroupsTileTheScan());

// Where a translation finds the members of detection slots and the scan id in
// a detection record, and how they are represented.
struct DetectionMember {
    std::size_t offset;
    std::size_t size;
    bool is_double;
    bool is_signed;
};
constexpr std::size_t MEMBERS_PER_DETECTION = 9U;
using DetectionLayout =
    std::array<DetectionMember, 1U + DETECTIONS_PER_GROUP * MEMBERS_PER_DETECTION>;

template <typename Member>
constexpr DetectionMember Described(std::size_t offset) noexcept {
    if constexpr (std::is_enum_v<Member>) {
        return Described<std::underlying_type_t<Member>>(offset);
    } else {
        static_assert(std::is_same_v<Member, double> || std::is_integral_v<Member>);
        return {offset, sizeof(Member), std::is_same_v<Member, double>, std::is_signed_v<Member>};
    }
}

// Every detection record has the layout of the first one: the records header
// proves that each member of a record of a layout lies where the layout's
// first record has it, with the same stored type, and that the record is
// plain bytes. One translation therefore reads them all at the first
// record's offsets.
#define FSRL_CHECK_DETECTION_LAYOUT_(Range, range)                 \
    static_assert(types::kRecordLayout<types::RSDS4Detn##Range> == \
                  types::kRecordLayout<types::RSDS4Detn000To004>);
INITIALFRONTSIDERADARLEFTHAL_DETECTION_GROUPS(FSRL_CHECK_DETECTION_LAYOUT_)
#undef FSRL_CHECK_DETECTION_LAYOUT_

// The members that a translation reads, where the first detection record has
// them: the scan id, then the nine members of each slot.
#define FSRL_DETECTION_MEMBER_(suffix)                                        \
    Described<decltype(types::RSDS4Detn000To004::rsds4detn000to004##suffix)>( \
        offsetof(types::RSDS4Detn000To004, rsds4detn000to004##suffix))
#define FSRL_DETECTION_SLOT_(k)                                                 \
    FSRL_DETECTION_MEMBER_(snr##k), FSRL_DETECTION_MEMBER_(rcs##k),             \
        FSRL_DETECTION_MEMBER_(azi_ang##k), FSRL_DETECTION_MEMBER_(ele_ang##k), \
        FSRL_DETECTION_MEMBER_(range##k), FSRL_DETECTION_MEMBER_(rng_rt##k),    \
        FSRL_DETECTION_MEMBER_(dyn_pr_pty##k), FSRL_DETECTION_MEMBER_(mode##k), \
        FSRL_DETECTION_MEMBER_(quality##k)
constexpr DetectionLayout DETECTION_LAYOUT{
    FSRL_DETECTION_MEMBER_(scan_id), FSRL_DETECTION_SLOT_(0), FSRL_DETECTION_SLOT_(1),
    FSRL_DETECTION_SLOT_(2),         FSRL_DETECTION_SLOT_(3), FSRL_DETECTION_SLOT_(4)};
#undef FSRL_DETECTION_SLOT_
#undef FSRL_DETECTION_MEMBER_

// The scan id is an unsigned byte; of each slot, members 0 to 5 are doubles
// and 6 to 8 (moving, mode, quality) signed bytes.
constexpr bool DetectionLayoutHoldsWhatTheTranslationReads() noexcept {
    const DetectionLayout& layout = DETECTION_LAYOUT;
    if (layout[0].size != 1U || layout[0].is_double || layout[0].is_signed) {
        return false;
    }
    for (std::size_t member = 1U; member < layout.size(); ++member) {
        const bool real = (member - 1U) % MEMBERS_PER_DETECTION < 6U;
        if (real ? !layout[member].is_double
                 : layout[member].is_double || !layout[member].is_signed ||
                       layout[member].size != 1U) {
            return false;
        }
    }
    return true;
}
static_assert(DetectionLayoutHoldsWhatTheTranslationReads());

// The value of the member described by `member`, read out of the bytes of a
// detection record as a `Value`, a type of the member's representation.
template <typename Value>
[[nodiscard]] Value Read(const unsigned char* record, const DetectionMember& member) noexcept {
    static_assert(std::is_trivially_copyable_v<Value>);
    Value value{};
    std::memcpy(&value, record + member.offset, sizeof(Value));
    return value;
}

}  // namespace

// Not inlined into the 40 callers: one copy of the code serves them all.
[[gnu::noinline]] void RadarScanDataManager::TranslateAndStoreDetections(
    const unsigned char* detections, std::uint8_t first_number) noexcept {
    // The enumerations of the first record's slot 0 stand for those of every
    // slot: they have the representation the layout check demands.
    using Moving = decltype(types::RSDS4Detn000To004::rsds4detn000to004dyn_pr_pty0);
    using Mode = decltype(types::RSDS4Detn000To004::rsds4detn000to004mode0);
    using Quality = decltype(types::RSDS4Detn000To004::rsds4detn000to004quality0);
    static_assert(std::is_same_v<std::underlying_type_t<Moving>, std::int8_t>);
    static_assert(std::is_same_v<std::underlying_type_t<Mode>, std::int8_t>);
    static_assert(std::is_same_v<std::underlying_type_t<Quality>, std::int8_t>);
    const auto scan_id = Read<std::uint8_t>(detections, DETECTION_LAYOUT[0]);
    RadarDetectionData& slot = DetectionSlot(scan_id);
    // Slot k of the group goes under the group's first number + k, translated
    // straight into its place in the scan.
    const auto translate = [detections](auto k, radar_service::RadarDetection& target) {
        constexpr std::size_t FIRST = 1U + decltype(k)::value * MEMBERS_PER_DETECTION;
        const auto real = [detections](std::size_t member) {
            return static_cast<float>(Read<double>(detections, DETECTION_LAYOUT[FIRST + member]));
        };
        target = radar_service::RadarDetection{
            real(0U),  // snr
            real(1U),  // rcs
            real(2U),  // azimuth
            real(3U),  // elevation
            real(4U),  // range
            real(5U),  // range rate
            // moving, mode and quality
            ValueOf(Read<Moving>(detections, DETECTION_LAYOUT[FIRST + 6U])) == 1,
            ModeSwitch(Read<Mode>(detections, DETECTION_LAYOUT[FIRST + 7U])),
            QualityASwitch(Read<Quality>(detections, DETECTION_LAYOUT[FIRST + 8U]))};
    };
    if (slot.AreDetectionsValid() && slot.template HoldsAnyOf<DETECTIONS_PER_GROUP>(first_number)) {
        // The slot holds this group already. With other values it comes from
        // another scan with the same id (the radar restarted), which must not
        // mix with what the slot holds: the slot is opened anew for it.
        std::array<radar_service::RadarDetection, DETECTIONS_PER_GROUP> incoming{};
        bool same = true;
        ForEachIndex<DETECTIONS_PER_GROUP>([&](auto k) {
            translate(k, incoming[k]);
            same = same && slot.Holds(static_cast<std::uint16_t>(first_number + k), incoming[k]);
        });
        if (same) {
            return;
        }
        OpenDetectionSlot(scan_id);
    }
    slot.template AddDetections<DETECTIONS_PER_GROUP>(first_number, translate);
}

#define FSRL_DEFINE_TRANSLATE_DETECTION_(Range, range)                                    \
    void RadarScanDataManager::TranslateAndStoreDetection##Range(                         \
        const types::RSDS4Detn##Range& detections) noexcept {                             \
        TranslateAndStoreDetections(                                                      \
            reinterpret_cast<const unsigned char*>(&detections),                          \
            types::DetectionGroupTraits<types::RSDS4Detn##Range>::kFirstDetectionNumber); \
    }
INITIALFRONTSIDERADARLEFTHAL_DETECTION_GROUPS(FSRL_DEFINE_TRANSLATE_DETECTION_)
#undef FSRL_DEFINE_TRANSLATE_DETECTION_
