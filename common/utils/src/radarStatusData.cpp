#include "radarStatusData.h"

RadarStatusData::RadarStatusData(orx::MonoClock::time_point instantiation_point,
                                 std::uint8_t scan_id) noexcept
    : m_instantiationPoint{instantiation_point}, m_valid{true} {
    m_status.scan_id_ = scan_id;
}

void RadarStatusData::SetStatus1(const radar_service::RadarStatus& status) noexcept {
    m_status.blockage_ = status.blockage_;
    m_status.interference_ = status.interference_;
    m_status.flr_temperature_ = status.flr_temperature_;
    m_status.is_sensor_status_on_ = status.is_sensor_status_on_;
    m_status.is_transmission_activated_ = status.is_transmission_activated_;
    m_status.is_system_failing_ = status.is_system_failing_;
    m_status.is_time_sync_ok_ = status.is_time_sync_ok_;

    const radar_service::FaultReason& faults = status.fault_reason_;
    m_fault_reason.is_communication_faulty_ = faults.is_communication_faulty_;
    m_fault_reason.is_hardware_faulty_ = faults.is_hardware_faulty_;
    m_fault_reason.is_software_faulty_ = faults.is_software_faulty_;
    m_fault_reason.is_car_config_faulty_ = faults.is_car_config_faulty_;
    m_fault_reason.is_system_safety_faulty_ = faults.is_system_safety_faulty_;
    m_status.fault_reason_ = m_fault_reason;
    m_status1Received = true;
}

void RadarStatusData::SetStatus2(const radar_service::RadarStatus& status) noexcept {
    m_status.azimuth_alignment_error_ = status.azimuth_alignment_error_;
    m_status.elevation_alignment_error_ = status.elevation_alignment_error_;
    m_status.calibration_status_ = status.calibration_status_;

    m_fault_reason.is_calibration_faulty_ = status.fault_reason_.is_calibration_faulty_;
    m_status.fault_reason_ = m_fault_reason;
    m_status2Received = true;
}

bool RadarStatusData::HoldsStatus2(const radar_service::RadarStatus& status) const noexcept {
    return m_status.azimuth_alignment_error_ == status.azimuth_alignment_error_ &&
           m_status.elevation_alignment_error_ == status.elevation_alignment_error_ &&
           m_status.calibration_status_ == status.calibration_status_ &&
           m_fault_reason.is_calibration_faulty_ == status.fault_reason_.is_calibration_faulty_;
}
