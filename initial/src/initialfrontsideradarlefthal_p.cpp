// The Initial implementation of the FSRL HAL: start-up, the processing cycle,
// communication-loss supervision, service mode and output access.
#include "initialfrontsideradarlefthal_p.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace front_side_radar_left_hal {
namespace {

using orx::afw::core::ErrorCode;
using orx::afw::core::Status;
using orx::afw::core::StatusOr;
using orx::afw::core::Subscription;
namespace types = initialfrontsideradarlefthal::types;

constexpr std::string_view kAdminDeviceId{"FSRL"};
constexpr auto kTimeoutThreshold = std::chrono::milliseconds{1000};
// A read warning that repeats is logged at most once in this time.
constexpr auto kReadWarningInterval = std::chrono::milliseconds{1000};

device_activator::DeviceId AdminDeviceId() {
    return device_activator::DeviceId{kAdminDeviceId, kAdminDeviceId.size()};
}

// What the read of one group brought.
enum class GroupRead : std::uint8_t {
    kNew,         // a publication that passed its check: the record is to be used
    kNothingNew,  // no publication since the one accepted last, which was used then
    kRejected,    // the read or its check failed (a code below zero): not to be used
    // Rejected for its E2E counter (repeated, or out of sequence): the
    // radar restarted, or the group lost its sequence.
    kOutOfSequence,
};

// Reads one group into its cached record. A group with nothing new since its
// last read, which was accepted, is not read again: the adapter answers at
// once, and the record holds what that read gave.
template <typename Property, typename Record>
GroupRead Read(const initialfrontsideradarlefthal::SignalAdapter& adapter, std::size_t group_index,
               const Property& property, Record& record) {
    using orx::afw::core::SignalPropertyStatusCode;
    if (adapter.ReadNothingNew(group_index)) {
        return GroupRead::kNothingNew;
    }
    orx::afw::core::SignalPropertyStatus status{SignalPropertyStatusCode::kE2eOk};
    if (orx::afw::core::IsError(property->get(&record, &status))) {
        return status.status_code_ == SignalPropertyStatusCode::kE2eRepeated ||
                       status.status_code_ == SignalPropertyStatusCode::kE2eWrongSequence
                   ? GroupRead::kOutOfSequence
                   : GroupRead::kRejected;
    }
    return status.status_code_ == SignalPropertyStatusCode::kE2eNoNewData ? GroupRead::kNothingNew
                                                                          : GroupRead::kNew;
}

// Whether a read succeeded (its code is not an error).
constexpr bool IsUsable(GroupRead read) noexcept {
    return read == GroupRead::kNew || read == GroupRead::kNothingNew;
}

// Bit k of a set of detection groups stands for the group of index k.
constexpr std::uint64_t DetectionGroupBit(std::size_t group_index) noexcept {
    return std::uint64_t{1} << group_index;
}

// A set of detection groups is one 64-bit word.
#define FSRL_CHECK_DETECTION_GROUP_INDEX(Range, range) \
    static_assert(initialfrontsideradarlefthal::kConsumedGroupIndexRSDS4Detn##Range < 64U);
INITIALFRONTSIDERADARLEFTHAL_DETECTION_GROUPS(FSRL_CHECK_DETECTION_GROUP_INDEX)
#undef FSRL_CHECK_DETECTION_GROUP_INDEX

template <std::size_t Words>
void MarkScanId(std::array<std::uint64_t, Words>& scan_ids, std::uint8_t scan_id) noexcept {
    scan_ids[scan_id / 64U] |= std::uint64_t{1} << (scan_id % 64U);
}

// Calls `function` with every scan id whose bit is set, in ascending order.
template <std::size_t Words, typename Function>
void ForEachScanId(const std::array<std::uint64_t, Words>& scan_ids, Function function) {
    for (std::size_t word = 0U; word < Words; ++word) {
        for (std::uint64_t bits = scan_ids[word]; bits != 0U; bits &= bits - 1U) {
            const auto bit = static_cast<std::size_t>(__builtin_ctzll(bits));
            function(static_cast<std::uint8_t>(word * 64U + bit));
        }
    }
}

}  // namespace

InitialFrontSideRadarLeftHal::Impl::Impl(const orx::afw::core::ContextualObject* context_parent)
    : FrontSideRadarLeftHal::Impl(context_parent, "InitialFrontSideRadarLeftHal"),
      m_sig_adapter{initialfrontsideradarlefthal::SignalAdapter::Create(this)},
      m_log_context{"FLH", "Front side radar left hal"} {
    TakeGroupProperties();
    if (context_parent != nullptr && context_parent->context() == nullptr) {
        m_log_context.LogWarn(
            "InitialFrontSideRadarLeftHal::Impl: context_parent ExecutionContext not present at "
            "initialization. For the Component to get hold of its context_parent "
            "ExecutionContext, it should be created in Executable::OnWillStart.");
    } else if (context_parent == nullptr) {
        m_log_context.LogError(
            "InitialFrontSideRadarLeftHal::Impl: context_parent contextual object was not present");
    }

    auto device_activator = device_activator::DeviceActivator::Create(this);
    if (!device_activator.ok()) {
        m_sig_adapter_nullptr = !m_sig_adapter;
        return;
    }
    m_device_activator = std::move(device_activator).value();
    if (!m_sig_adapter) {
        m_sig_adapter_nullptr = true;
        m_log_context.LogError("Error creating HAL monitor Signal Adapter");
        m_log_context.LogError(
            "Without the Signal Adapter the Device Activator client is not initialized: "
            "GetServiceMode answers kBadState and every communication check warns (declare "
            "the radar's signal groups on the signal bus before creating the HAL)");
        return;
    }
    m_log_context.LogDebug("HAL monitor Signal Adapter created");
    if (m_device_activator.Init().IsError()) {
        m_log_context.LogError("Device Activator was not initialized successfully");
    }
}

InitialFrontSideRadarLeftHal::Impl::~Impl() = default;

void InitialFrontSideRadarLeftHal::Impl::TakeGroupProperties() {
    if (!m_sig_adapter) {
        return;
    }
    m_status1_property = m_sig_adapter->rsds4sig_sts1();
    m_status2_property = m_sig_adapter->rsds4sig_sts2();
#define FSRL_TAKE_DETECTION_PROPERTY(Range, range) \
    m_detections_##range##_property = m_sig_adapter->rsds4detn##range();
    INITIALFRONTSIDERADARLEFTHAL_DETECTION_GROUPS(FSRL_TAKE_DETECTION_PROPERTY)
#undef FSRL_TAKE_DETECTION_PROPERTY
}

Status InitialFrontSideRadarLeftHal::Impl::ProcessFsrlInput() {
    const auto execution_context = context();
    if (execution_context == nullptr) {
        m_log_context.LogWarn("ProcessFsrlInput called without an execution context");
        return ErrorCode::kFailure;
    }
    CheckCommunication(execution_context->dispatch_queue());
    if (m_loss_com) {
        if (!m_sig_adapter_nullptr) {
            DrainInput();
        }
        return ErrorCode::kSuccess;
    }
    if (m_sig_adapter_nullptr) {
        return ErrorCode::kFailure;
    }

    // Every group is read (one with nothing new since an accepted read costs
    // a look at its update flag), so that each group's receiver sees every
    // publication, and each new publication that passed its check is used: a
    // group rejected for its CRC or length costs its own scan only, which then
    // never completes.
    m_out_of_sequence = false;
    const bool status_read = FetchStatusData();
    const bool detections_read = FetchDetectionData();
    if (RadarRestarted()) {
        // The groups read so far may come from before the restart, or belong
        // to a scan of the new run whose id an old slot still holds: none is
        // used, and no slot opened before is completed after it.
        m_radarScanDataManager.DiscardOpenScans();
    } else {
        UpdateStatusData();
        InvalidateStatusIfComplete();
        UpdateFetchedDetectionScanIds();
        UpdateDetectionData();
        // Status group 1 may be the last piece of its scan's detections.
        if (m_status1_new) {
            MarkScanId(m_fetched_detection_scan_ids, m_signal_status1.rsds4sig_sts1scan_id);
        }
        InvalidateDetectionsIfComplete();
        m_fetched_detection_scan_ids.fill(0U);
    }
    const bool all_read = status_read && detections_read;
    ReportReadResult(all_read, execution_context->dispatch_queue().now());
    return all_read ? ErrorCode::kSuccess : ErrorCode::kFailure;
}

void InitialFrontSideRadarLeftHal::Impl::ReportReadResult(bool all_read, TimePoint now) {
    if (all_read) {
        if (m_failed_calls != 0U) {
            m_log_context.LogWarn(
                "Read every property from signal database again after {} "
                "failed calls",
                m_failed_calls);
            m_failed_calls = 0U;
        }
        return;
    }
    ++m_failed_calls;
    // A clock set back behind the last warning does not hold the next one back.
    if (m_failed_calls > 1U && now >= m_read_warning_logged &&
        now - m_read_warning_logged < kReadWarningInterval) {
        ++m_read_warnings_unlogged;
        return;
    }
    if (m_failed_calls == 1U || m_read_warnings_unlogged == 0U) {
        m_log_context.LogWarn("Failed to read at least one property from signal database");
    } else {
        m_log_context.LogWarn(
            "Failed to read at least one property from signal database ({} more since the last "
            "report)",
            m_read_warnings_unlogged);
    }
    m_read_warning_logged = now;
    m_read_warnings_unlogged = 0U;
}

// The radar restarted when a group's E2E counter broke its sequence (after a
// restart every group's counter starts again, and the first publication of
// each that is read is rejected for it), or when status group 1 brings a
// time stamp more than the scan period behind the radar's clock.
bool InitialFrontSideRadarLeftHal::Impl::RadarRestarted() const noexcept {
    return m_out_of_sequence ||
           (m_status1_new && m_radarScanDataManager.FallsBackInTime(m_signal_status1));
}

// Called by every call that finds the radar lost: what was published before
// it is read and dropped, so that none of it is taken for new data once the
// radar is heard again, and the slots it began are emptied. Every call, not
// only the first of a loss: an application that stalled through the radar's
// return and its next silence finds the loss still on, with the groups of
// that return waiting, seconds old.
void InitialFrontSideRadarLeftHal::Impl::DrainInput() {
    static_cast<void>(FetchStatusData());
    static_cast<void>(FetchDetectionData());
    m_radarScanDataManager.DiscardOpenScans();
}

void InitialFrontSideRadarLeftHal::Impl::CheckCommunication(
    orx::afw::core::DispatchQueue& dispatch_queue) {
    const TimePoint now = dispatch_queue.now();
    if (m_lost_com_checked && now - m_last_lost_com_check < kTimeoutThreshold && !m_loss_com) {
        return;
    }
    m_lost_com_checked = true;
    m_loss_com = UpdateLostCom();
    if (m_loss_com) {
        m_radarScanDataManager.SetLostCom();
        fsrl_status_notifier_.Notify();
    }
    NotifyServiceModeIfChanged();
    m_last_lost_com_check = dispatch_queue.now();
}

bool InitialFrontSideRadarLeftHal::Impl::UpdateLostCom() const {
    const auto errors = m_device_activator.GetRequestedDeviceErrors();
    if (!errors.ok()) {
        m_log_context.LogWarn("Failed to read requested_device_errors from device_activator");
        return false;
    }
    const auto entry = errors->find(kAdminDeviceId);
    return entry != errors->end() &&
           entry->second.contains(device_activator::DeviceErrorCode::kAliveTimeoutExceeded);
}

void InitialFrontSideRadarLeftHal::Impl::NotifyServiceModeIfChanged() {
    const auto mode = GetServiceMode();
    if (!mode.ok()) {
        return;
    }
    if (m_last_service_mode != *mode) {
        service_mode_notifier_.Notify();
    }
    m_last_service_mode = *mode;
}

bool InitialFrontSideRadarLeftHal::Impl::FetchStatusData() {
    const GroupRead status1 =
        Read(*m_sig_adapter, initialfrontsideradarlefthal::kConsumedGroupIndexRSDS4SigSts1,
             m_status1_property, m_signal_status1);
    const GroupRead status2 =
        Read(*m_sig_adapter, initialfrontsideradarlefthal::kConsumedGroupIndexRSDS4SigSts2,
             m_status2_property, m_signal_status2);
    m_status1_new = status1 == GroupRead::kNew;
    m_status2_new = status2 == GroupRead::kNew;
    m_out_of_sequence = m_out_of_sequence || status1 == GroupRead::kOutOfSequence ||
                        status2 == GroupRead::kOutOfSequence;
    return IsUsable(status1) && IsUsable(status2);
}

bool InitialFrontSideRadarLeftHal::Impl::FetchDetectionData() {
    std::uint64_t fresh = 0U;
    bool none_rejected = true;
    bool out_of_sequence = false;
    const auto tally = [&](GroupRead read, std::size_t group_index) {
        if (read == GroupRead::kNew) {
            fresh |= DetectionGroupBit(group_index);
        }
        none_rejected = none_rejected && IsUsable(read);
        out_of_sequence = out_of_sequence || read == GroupRead::kOutOfSequence;
    };
#define FSRL_READ_DETECTION_GROUP(Range, range)                                                   \
    tally(Read(*m_sig_adapter, initialfrontsideradarlefthal::kConsumedGroupIndexRSDS4Detn##Range, \
               m_detections_##range##_property, m_signal_detections_##range),                     \
          initialfrontsideradarlefthal::kConsumedGroupIndexRSDS4Detn##Range);
    INITIALFRONTSIDERADARLEFTHAL_DETECTION_GROUPS(FSRL_READ_DETECTION_GROUP)
#undef FSRL_READ_DETECTION_GROUP
    m_new_detection_groups = fresh;
    m_out_of_sequence = m_out_of_sequence || out_of_sequence;
    return none_rejected;
}

void InitialFrontSideRadarLeftHal::Impl::UpdateFetchedDetectionScanIds() {
#define FSRL_FLAG_SCAN_ID(Range, range)                                                           \
    if (IsDetectionGroupNew(initialfrontsideradarlefthal::kConsumedGroupIndexRSDS4Detn##Range)) { \
        MarkScanId(m_fetched_detection_scan_ids,                                                  \
                   m_signal_detections_##range.rsds4detn##range##scan_id);                        \
    }
    INITIALFRONTSIDERADARLEFTHAL_DETECTION_GROUPS(FSRL_FLAG_SCAN_ID)
#undef FSRL_FLAG_SCAN_ID
}

void InitialFrontSideRadarLeftHal::Impl::UpdateStatusData() {
    const std::uint8_t status1_scan_id = m_signal_status1.rsds4sig_sts1scan_id;
    const std::uint8_t status2_scan_id = m_signal_status2.rsds4sig_sts2scan_id;
    if (m_status1_new) {
        m_radarScanDataManager.InitializeStatusData(status1_scan_id);
    }
    if (m_status2_new && (!m_status1_new || status2_scan_id != status1_scan_id)) {
        m_radarScanDataManager.InitializeStatusData(status2_scan_id);
    }
    if (m_status1_new) {
        m_radarScanDataManager.InitializeDetectionsData(status1_scan_id);
        m_radarScanDataManager.TranslateAndStoreStatus(m_signal_status1);
    }
    if (m_status2_new) {
        m_radarScanDataManager.TranslateAndStoreStatus(m_signal_status2);
    }
}

void InitialFrontSideRadarLeftHal::Impl::UpdateDetectionData() {
    ForEachScanId(m_fetched_detection_scan_ids, [this](std::uint8_t scan_id) {
        m_radarScanDataManager.InitializeDetectionsData(scan_id);
    });
#define FSRL_TRANSLATE_DETECTION_GROUP(Range, range)                                              \
    if (IsDetectionGroupNew(initialfrontsideradarlefthal::kConsumedGroupIndexRSDS4Detn##Range)) { \
        m_radarScanDataManager.TranslateAndStoreDetection##Range(m_signal_detections_##range);    \
    }
    INITIALFRONTSIDERADARLEFTHAL_DETECTION_GROUPS(FSRL_TRANSLATE_DETECTION_GROUP)
#undef FSRL_TRANSLATE_DETECTION_GROUP
}

// Of the slots that complete in one call, only the newest may start a new
// time base: an older one behind it is at most published first, when it is
// newer than what was published, so the newest complete one wins.
void InitialFrontSideRadarLeftHal::Impl::InvalidateStatusIfComplete() {
    const std::uint8_t status1_scan_id = m_signal_status1.rsds4sig_sts1scan_id;
    const std::uint8_t status2_scan_id = m_signal_status2.rsds4sig_sts2scan_id;
    const bool two_scans = m_status1_new && m_status2_new && status2_scan_id != status1_scan_id;
    if (!two_scans) {
        const bool read = m_status1_new || m_status2_new;
        if (read && m_radarScanDataManager.UpdateLatestCompleteStatus(
                        m_status1_new ? status1_scan_id : status2_scan_id)) {
            fsrl_status_notifier_.Notify();
        }
        return;
    }
    const std::optional<std::int64_t> first =
        m_radarScanDataManager.CompleteStatusTimeStamp(status1_scan_id);
    const std::optional<std::int64_t> second =
        m_radarScanDataManager.CompleteStatusTimeStamp(status2_scan_id);
    const bool second_is_newer = second.has_value() && (!first.has_value() || *second > *first);
    if (m_radarScanDataManager.UpdateLatestCompleteStatus(status1_scan_id, !second_is_newer)) {
        fsrl_status_notifier_.Notify();
    }
    if (m_radarScanDataManager.UpdateLatestCompleteStatus(status2_scan_id, second_is_newer)) {
        fsrl_status_notifier_.Notify();
    }
}

void InitialFrontSideRadarLeftHal::Impl::InvalidateDetectionsIfComplete() {
    std::optional<std::int64_t> newest;
    std::uint8_t newest_scan_id = 0U;
    ForEachScanId(
        m_fetched_detection_scan_ids, [this, &newest, &newest_scan_id](std::uint8_t scan_id) {
            const std::optional<std::int64_t> time_stamp =
                m_radarScanDataManager.CompleteDetectionsTimeStamp(scan_id);
            if (time_stamp.has_value() && (!newest.has_value() || *time_stamp > *newest)) {
                newest = time_stamp;
                newest_scan_id = scan_id;
            }
        });
    if (!newest.has_value()) {
        return;
    }
    ForEachScanId(m_fetched_detection_scan_ids, [this, newest_scan_id](std::uint8_t scan_id) {
        if (m_radarScanDataManager.UpdateLatestCompleteDetections(scan_id,
                                                                  scan_id == newest_scan_id)) {
            fsrl_detections_notifier_.Notify();
        }
    });
}

Status InitialFrontSideRadarLeftHal::Impl::RequestServiceMode(ServiceMode service_mode_state) {
    switch (service_mode_state) {
        case ServiceMode::kActive: {
            const Status status = m_device_activator.RequestDeviceActive(AdminDeviceId());
            m_log_context.LogDebug("RequestDeviceActive called | Service Mode: {} | DeviceID: FSRL",
                                   static_cast<std::uint8_t>(service_mode_state));
            return status;
        }
        case ServiceMode::kInactive: {
            const Status status = m_device_activator.CancelDeviceActiveRequest(AdminDeviceId());
            m_log_context.LogDebug("CancelDeviceActiveRequest called");
            return status;
        }
    }
    m_log_context.LogWarn("Invalid service_mode_state requested");
    return ErrorCode::kFailure;
}

StatusOr<ServiceMode> InitialFrontSideRadarLeftHal::Impl::GetServiceMode() const {
    const auto states = m_device_activator.GetRequestedDeviceStates();
    if (!states.ok()) {
        return ErrorCode::kFailure;
    }
    const auto entry = states->find(kAdminDeviceId);
    if (entry != states->end() && entry->second) {
        return ServiceMode::kActive;
    }
    return ServiceMode::kInactive;
}

StatusOr<radar_service::CornerRadarDetections>
InitialFrontSideRadarLeftHal::Impl::GetFsrlDetections() const {
    // Copied once, straight into the result.
    return m_radarScanDataManager.LatestCompleteDetections();
}

StatusOr<radar_service::RadarStatus> InitialFrontSideRadarLeftHal::Impl::GetFsrlStatus() const {
    return m_radarScanDataManager.GetRadarScanStatus();
}

Subscription InitialFrontSideRadarLeftHal::Impl::SubscribeToFsrlDetections(Callback callback) {
    return fsrl_detections_notifier_.Subscribe(std::move(callback));
}

Subscription InitialFrontSideRadarLeftHal::Impl::SubscribeToFsrlStatus(Callback callback) {
    return fsrl_status_notifier_.Subscribe(std::move(callback));
}

Subscription InitialFrontSideRadarLeftHal::Impl::SubscribeToServiceMode(Callback callback) {
    return service_mode_notifier_.Subscribe(std::move(callback));
}

}  // namespace front_side_radar_left_hal
