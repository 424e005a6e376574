// RadarStatusData: merges the two status halves of one radar scan.
//
// The radar reports a scan's status in two groups. Status 1 supplies the
// blockage, interference, temperature, the four state flags and every fault
// flag but the calibration one; status 2 supplies both alignment errors, the
// calibration status and the calibration fault flag. Each half may arrive any
// number of times (the last one wins) and never touches the other half's
// members nor the scan id, which only the opening constructor sets. The
// accumulator is complete when it is open and both halves have arrived; the
// scan's time stamp, which orders complete statuses, is kept apart from that.
//
// Ownership: a plain value; it never allocates and is copied whole. The scan
// data manager owns one per scan id and one for the latest complete status.
// Threads: no locks; used on the HAL's thread only.
#ifndef COMMON_UTILS_RADAR_STATUS_DATA_H
#define COMMON_UTILS_RADAR_STATUS_DATA_H

#include <cstdint>

#include "orx/mono_clock.h"
#include "radarservice_types.h"

class RadarStatusData {
  public:
    // The empty accumulator: all zero, not valid, opened at the clock's zero.
    RadarStatusData() noexcept = default;
    // Opens the accumulator for `scan_id` at `instantiation_point`.
    RadarStatusData(orx::MonoClock::time_point instantiation_point, std::uint8_t scan_id) noexcept;

    // Takes the status-1 members of `status`; ignores all others.
    void SetStatus1(const radar_service::RadarStatus& status) noexcept;
    // Takes the status-2 members of `status`; ignores all others.
    void SetStatus2(const radar_service::RadarStatus& status) noexcept;

    void SetTimeStamp(std::int64_t time_stamp) noexcept { m_scanTimeStamp = time_stamp; }
    [[nodiscard]] std::int64_t GetTimeStamp() const noexcept { return m_scanTimeStamp; }

    [[nodiscard]] bool HasStatus1() const noexcept { return m_status1Received; }
    [[nodiscard]] bool HasStatus2() const noexcept { return m_status2Received; }
    // True when the status-2 members of `status` are those stored.
    [[nodiscard]] bool HoldsStatus2(const radar_service::RadarStatus& status) const noexcept;

    // True when the accumulator is open and both halves have arrived.
    [[nodiscard]] bool IsStatusComplete() const noexcept {
        return m_valid && m_status1Received && m_status2Received;
    }

    // Copies the status assembled so far into `out`.
    void GetStatus(radar_service::RadarStatus& out) const noexcept { out = m_status; }

    [[nodiscard]] orx::MonoClock::time_point GetInstantiationTime() const noexcept {
        return m_instantiationPoint;
    }
    // True for an accumulator opened for a scan id, false for the empty one.
    [[nodiscard]] bool IsStatusValid() const noexcept { return m_valid; }

  private:
    radar_service::RadarStatus m_status{};
    radar_service::FaultReason m_fault_reason{};
    std::int64_t m_scanTimeStamp{0};
    bool m_status1Received{false};
    bool m_status2Received{false};
    orx::MonoClock::time_point m_instantiationPoint{};
    bool m_valid{false};
};

#endif  // COMMON_UTILS_RADAR_STATUS_DATA_H
