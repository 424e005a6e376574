// RadarScanValues: everything the radar sends for one scan, as physical
// values, before it is encoded into the 52 signal groups.
//
// Floating-point members are physical values in the units of the signal
// database (metres, m/s, dB, dBsm; radians for detection angles; degrees for
// mounting and misalignment angles); integral members are the raw field
// values, so that a test can also send codes outside an enumeration. The
// encoder (scan_encoder.h) rounds floats to the nearest raw step; a value
// outside the raw field's range is refused. The defaults are an empty scan
// that encodes: every detection unpopulated, every object absent, the
// smallest object size.
//
// Plain values without thread-safety of their own.
#ifndef FSRL_RADAR_SIM_RADAR_SCAN_VALUES_H
#define FSRL_RADAR_SIM_RADAR_SCAN_VALUES_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace fsrl::radar_sim {

inline constexpr std::size_t kDetectionCount = 200U;
inline constexpr std::size_t kDetectionsPerGroup = 5U;
inline constexpr std::size_t kDetectionGroupCount = 40U;
inline constexpr std::size_t kObjectCount = 20U;
inline constexpr std::size_t kObjectsPerGroup = 2U;
inline constexpr std::size_t kObjectGroupCount = 10U;

// Raw codes of the detection enumerations.
enum class DetectionMode : std::uint8_t { kShort = 0, kNear = 1, kMid = 2, kLong = 3 };
enum class DetectionQuality : std::uint8_t { kLow = 0, kMedium = 1, kHigh = 2, kUnpopulated = 3 };

struct DetectionValues {
    double snr{0.0};         // dB, 0 .. 63
    double rcs{0.0};         // dBsm, -40.005 .. 40.32
    double azimuth{0.0};     // rad, -2 .. 2
    double elevation{0.0};   // rad, -0.5 .. 0.5
    double range{0.0};       // m, 0 .. 300
    double range_rate{0.0};  // m/s, -106 .. 106
    bool dynamic{false};     // moving reflection
    DetectionMode mode{DetectionMode::kShort};
    DetectionQuality quality{DetectionQuality::kUnpopulated};
};

// One tracked object of the object list (not used by the HAL's outputs).
struct ObjectValues {
    double lateral_position{0.0};       // m
    double longitudinal_position{0.0};  // m
    double lateral_velocity{0.0};       // m/s
    double longitudinal_velocity{0.0};  // m/s
    double heading{0.0};                // rad
    double longitudinal_acceleration{0.0};
    double lateral_acceleration{0.0};
    double width{0.3};   // m, 0.3 .. 8
    double length{0.3};  // m, 0.3 .. 51.4
    double std_lateral_position{0.0};
    double std_lateral_velocity{0.0};
    double std_lateral_acceleration{0.0};
    double std_longitudinal_position{0.0};
    double std_longitudinal_velocity{0.0};
    double std_longitudinal_acceleration{0.0};
    std::uint8_t fuse_info{3U};       // 3: no object
    std::uint8_t motion_pattern{4U};  // 4: unknown
    std::uint8_t coast_counter{0U};
    std::uint8_t object_id{0U};
    std::uint8_t confidence{0U};  // percent
    std::uint8_t track_status{0U};
    std::uint8_t reference_point{0U};
    std::uint8_t object_class{0U};
};

// Status group 1: time stamps, mounting and the detection list's state.
struct Status1Values {
    // The radar's time stamps of its four modes (short, near, mid, long range).
    std::uint64_t time_stamp_short{0U};
    std::uint64_t time_stamp_near{0U};
    std::uint64_t time_stamp_mid{0U};
    std::uint64_t time_stamp_long{0U};
    double x_axis_offset{0.0};  // m, -25 .. 25
    double y_axis_offset{0.0};
    double z_axis_offset{0.0};
    double x_orientation{0.0};  // degrees, -180 .. 180
    double y_orientation{0.0};
    double z_orientation{0.0};      // the sensor's yaw on the vehicle
    std::uint8_t blockage{0U};      // 0 unknown, 1 full, 2 none
    std::uint8_t interference{0U};  // 0 unknown, 1 full, 2 none
    std::uint8_t fault_reason{
        0U};  // bits: 1 comm, 2 software, 4 hardware, 8 safety, 16 environment
    std::uint8_t safety_failure{0U};     // 1: detection list system safety failure
    std::uint8_t sensor_state{0U};       // 0 inactive, 1 active, 2 fault
    std::uint8_t emitting{0U};           // 1: emitting
    std::uint8_t time_stamp_status{0U};  // 1: time synchronisation ok
    std::uint8_t rsp_status_info{0U};
    std::uint8_t phase_noise{0U};
    std::uint8_t interface_version_major{0U};
    std::uint8_t interface_version_minor{0U};
    std::uint8_t software_version_major{0U};
    std::uint8_t software_version_minor{0U};
};

// Status group 2: calibration, misalignment and the object list's state.
struct Status2Values {
    std::uint64_t time_stamp_objects{0U};
    double azimuth_misalignment{0.0};       // degrees, -12.5 .. 12.5
    double elevation_misalignment{0.0};     // degrees, -12.5 .. 12.5
    std::uint8_t interference_level{0U};    // percent
    std::uint8_t blockage_level{0U};        // percent
    std::uint8_t calibration_result{0U};    // 1: not ok
    std::uint8_t calibration_state{0U};     // 0 not started, 1 not ongoing (done), 2 ongoing
    std::uint8_t calibration_progress{0U};  // percent
    std::uint8_t object_safety_failure{0U};
    std::uint8_t status_safety_failure{0U};
    std::uint8_t state_machine_status{0U};
    std::uint8_t comm_fault_reason{0U};
    std::uint8_t object_list_fault_reason{0U};
    std::uint8_t track_status_info{0U};
    std::uint8_t pcan_sync_status{0U};
    std::uint8_t object_sensor_state{0U};  // 0 inactive, 1 active, 2 fault
};

struct RadarScanValues {
    // Carried by every group of the scan.
    std::uint8_t scan_id{0U};
    // Message counter of the object groups, 0 .. 15.
    std::uint8_t object_message_counter{0U};
    Status1Values status1{};
    Status2Values status2{};
    // Detection i is number i of the scan: group i / 5, slot i % 5.
    std::array<DetectionValues, kDetectionCount> detections{};
    // Object j: object group j / 2, slot j % 2.
    std::array<ObjectValues, kObjectCount> objects{};
};

}  // namespace fsrl::radar_sim

#endif  // FSRL_RADAR_SIM_RADAR_SCAN_VALUES_H
