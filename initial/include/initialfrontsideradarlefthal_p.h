// InitialFrontSideRadarLeftHal::Impl: the Initial implementation of the FSRL
// HAL.
//
// It owns, for its whole life, the signal adapter that delivers the radar's
// signal groups, the scan data manager that assembles them per scan, the
// device activator client, three notifiers, a log context and the last
// fetched record of each status and detection group. ProcessFsrlInput takes
// in the radar's latest groups and publishes complete scans; the Get and
// Subscribe operations give clients the latest ones.
//
// Threads: none of its own, no locks. Construction, destruction and every
// operation run on the thread of the execution context of its parent; the
// subscribers' callbacks run inside ProcessFsrlInput. The object is large
// (the scan store is held by value) and is only ever created by the Initial
// descriptor from a memory resource, never on a stack.
#ifndef INITIAL_INITIALFRONTSIDERADARLEFTHAL_P_H
#define INITIAL_INITIALFRONTSIDERADARLEFTHAL_P_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "device_activator/device_activator.h"
#include "frontsideradarlefthal_p.h"
#include "initialfrontsideradarlefthal.h"
#include "initialfrontsideradarlefthal_signal_adapter.h"
#include "initialfrontsideradarlefthal_signal_groups.h"
#include "log/logging_wrapper.h"
#include "orx/afw/core/dispatch_queue.h"
#include "orx/afw/core/notifier.h"
#include "orx/pmr/sized_allocator_deleter.h"
#include "radarScanDataManager.h"

namespace front_side_radar_left_hal {

class InitialFrontSideRadarLeftHal::Impl final : public FrontSideRadarLeftHal::Impl {
  public:
    // Never fails: what goes wrong at start-up is logged and remembered.
    explicit Impl(const orx::afw::core::ContextualObject* context_parent);
    ~Impl() override;

    orx::afw::core::Status RequestServiceMode(ServiceMode service_mode_state) override;
    orx::afw::core::Status ProcessFsrlInput() override;
    [[nodiscard]] orx::afw::core::StatusOr<radar_service::CornerRadarDetections> GetFsrlDetections()
        const override;
    [[nodiscard]] orx::afw::core::Subscription SubscribeToFsrlDetections(
        Callback callback) override;
    [[nodiscard]] orx::afw::core::StatusOr<radar_service::RadarStatus> GetFsrlStatus()
        const override;
    [[nodiscard]] orx::afw::core::Subscription SubscribeToFsrlStatus(Callback callback) override;
    [[nodiscard]] orx::afw::core::StatusOr<ServiceMode> GetServiceMode() const override;
    [[nodiscard]] orx::afw::core::Subscription SubscribeToServiceMode(Callback callback) override;

  private:
    using TimePoint = orx::afw::core::DispatchQueue::TimePoint;

    bool FetchStatusData();
    bool FetchDetectionData();
    void UpdateFetchedDetectionScanIds();
    void UpdateStatusData();
    void UpdateDetectionData();
    void InvalidateStatusIfComplete();
    void InvalidateDetectionsIfComplete();
    [[nodiscard]] bool UpdateLostCom() const;
    void CheckCommunication(orx::afw::core::DispatchQueue& dispatch_queue);
    [[nodiscard]] bool RadarRestarted() const noexcept;
    void DrainInput();
    [[nodiscard]] bool IsDetectionGroupNew(std::size_t group_index) const noexcept {
        return ((m_new_detection_groups >> group_index) & 1U) != 0U;
    }
    void NotifyServiceModeIfChanged();
    void TakeGroupProperties();
    // The read warning of a call that read its groups: logged when the calls
    // start failing, then at most once a second of the queue's clock with the
    // count of the failed calls not logged in between, and once by the first
    // call that reads every group again.
    void ReportReadResult(bool all_read, TimePoint now);

    orx::afw::core::Notifier<void()> fsrl_detections_notifier_;
    orx::afw::core::Notifier<void()> fsrl_status_notifier_;
    orx::afw::core::Notifier<void()> service_mode_notifier_;
    orx::pmr::unique_ptr<initialfrontsideradarlefthal::SignalAdapter> m_sig_adapter;
    // The properties of the groups read in every processing call, taken from the adapter once
    // at start-up: an accessor gives the same property on every call, and the property lives
    // as long as the adapter, so a read needs no new reference of its own. Null without
    // adapter.
    template <typename Record>
    using GroupProperty =
        std::shared_ptr<initialfrontsideradarlefthal::SignalAdapter::Property<Record>>;
    GroupProperty<initialfrontsideradarlefthal::types::RSDS4SigSts1> m_status1_property;
    GroupProperty<initialfrontsideradarlefthal::types::RSDS4SigSts2> m_status2_property;
#define FSRL_DECLARE_DETECTION_PROPERTY(Range, range)                    \
    GroupProperty<initialfrontsideradarlefthal::types::RSDS4Detn##Range> \
        m_detections_##range##_property;
    INITIALFRONTSIDERADARLEFTHAL_DETECTION_GROUPS(FSRL_DECLARE_DETECTION_PROPERTY)
#undef FSRL_DECLARE_DETECTION_PROPERTY
    RadarScanDataManager m_radarScanDataManager;
    static constexpr std::uint16_t m_scan_id_variations = 256U;
    // One bit per scan id (bit i of word i / 64), walked lowest first: a call
    // visits only the scan ids its groups carry.
    static constexpr std::size_t m_scan_id_words = m_scan_id_variations / 64U;
    std::array<std::uint64_t, m_scan_id_words> m_fetched_detection_scan_ids{};
    LoggingWrapper m_log_context;
    device_activator::DeviceActivator m_device_activator;
    bool m_loss_com{false};
    bool m_sig_adapter_nullptr{false};
    // False until the first communication check, which runs whatever the
    // clock reads.
    bool m_lost_com_checked{false};
    TimePoint m_last_lost_com_check{};
    // The read warning's state (ReportReadResult): the calls since the last
    // one that read every group (0 while they do), when the warning was
    // logged last, and the failed calls since then that it did not log.
    std::uint64_t m_failed_calls{0U};
    TimePoint m_read_warning_logged{};
    std::uint64_t m_read_warnings_unlogged{0U};
    // Which groups brought a new publication that passed its check in the
    // running call: the status groups, and bit k for the detection group of
    // index k. Only those are used; a group read again without a new
    // publication was used when it came.
    bool m_status1_new{false};
    bool m_status2_new{false};
    // A group read in the running call was rejected for its E2E counter.
    bool m_out_of_sequence{false};
    std::uint64_t m_new_detection_groups{0U};
    initialfrontsideradarlefthal::types::RSDS4SigSts1 m_signal_status1{};
    initialfrontsideradarlefthal::types::RSDS4SigSts2 m_signal_status2{};
#define FSRL_DECLARE_DETECTION_RECORD(Range, range) \
    initialfrontsideradarlefthal::types::RSDS4Detn##Range m_signal_detections_##range{};
    INITIALFRONTSIDERADARLEFTHAL_DETECTION_GROUPS(FSRL_DECLARE_DETECTION_RECORD)
#undef FSRL_DECLARE_DETECTION_RECORD
    // The service mode read at the previous communication check, to notify
    // the service-mode subscribers when it changes. Before the first check it
    // is the mode of a device never requested, so that a request made before
    // the first processing call is notified too.
    ServiceMode m_last_service_mode{ServiceMode::kInactive};
};

}  // namespace front_side_radar_left_hal

#endif  // INITIAL_INITIALFRONTSIDERADARLEFTHAL_P_H
