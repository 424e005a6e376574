#include "radarDetectionData.h"

#include <cstddef>

#include "converters.h"

RadarDetectionData::RadarDetectionData(orx::MonoClock::time_point instantiation_point,
                                       std::uint8_t scan_id) noexcept
    : m_info{radar_service::ScanTimeStamp{}, scan_id, true,
             radar_service::RadarMountingInformation{}},
      m_instantiationPoint{instantiation_point} {
    PublishInfo();
}

void RadarDetectionData::Open(orx::MonoClock::time_point instantiation_point,
                              std::uint8_t scan_id) noexcept {
    Clear();
    m_info.scan_id_ = scan_id;
    m_info.is_valid_ = true;
    m_instantiationPoint = instantiation_point;
    PublishInfo();
}

void RadarDetectionData::Clear() noexcept {
    m_info = radar_service::RadarDetectionsInfo{};
    m_instantiationPoint = orx::MonoClock::time_point{};
    m_scan_timestamp = radar_service::ScanTimeStamp{};
    PublishInfo();
    m_detectionsStored.fill(false);
    m_mountingInfoSet = false;
    m_timeStampSet = false;
    m_detectionsStoredCount = 0U;
}

std::int64_t RadarDetectionData::GetTimeStamp(radar_service::Mode mode) const noexcept {
    const radar_service::ScanTimeStamp& stamps = m_radarDetections.info_.time_stamps_;
    switch (mode) {
        case radar_service::Mode::kShortRange:
            return stamps.short_range_;
        case radar_service::Mode::kNearRange:
            return stamps.near_range_;
        case radar_service::Mode::kMidRange:
            return stamps.mid_range_;
        case radar_service::Mode::kLongRange:
            return stamps.long_range_;
        default:
            return 0;
    }
}

void RadarDetectionData::SetMountingInfo(const MountingInformation& mounting) noexcept {
    radar_service::RadarMountingInformation& target = m_info.mounting_information_;
    target.x_offset_ = static_cast<float>(mounting.x_axis_offset);
    target.y_offset_ = static_cast<float>(mounting.y_axis_offset);
    target.phi_offset_ = ConvertToRadians(static_cast<float>(mounting.z_orient_ang));
    PublishInfo();
    m_mountingInfoSet = true;
}

void RadarDetectionData::GetDetections(radar_service::CornerRadarDetections& out) const noexcept {
    if (m_detectionsStoredCount == m_detectionsPerCompletedScan) {
        out = m_radarDetections;
        return;
    }
    out.info_ = m_radarDetections.info_;
    for (std::size_t number = 0U; number < m_detectionsPerCompletedScan; ++number) {
        out.detections_[number] = m_detectionsStored[number] ? m_radarDetections.detections_[number]
                                                             : radar_service::RadarDetection{};
    }
}

bool RadarDetectionData::Holds(std::uint16_t number,
                               const radar_service::RadarDetection& detection) const noexcept {
    if (number >= m_detectionsPerCompletedScan || !m_detectionsStored[number]) {
        return false;
    }
    const radar_service::RadarDetection& stored = m_radarDetections.detections_[number];
    return stored.snr_ == detection.snr_ && stored.rcs_ == detection.rcs_ &&
           stored.azimuth_ == detection.azimuth_ && stored.elevation_ == detection.elevation_ &&
           stored.range_ == detection.range_ && stored.range_rate_ == detection.range_rate_ &&
           stored.is_dynamic_ == detection.is_dynamic_ && stored.mode_ == detection.mode_ &&
           stored.quality_aggregated_ == detection.quality_aggregated_;
}
