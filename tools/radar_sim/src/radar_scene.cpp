// RadarScene: targets, reflectors and clutter measured by a sensor at the
// front left corner of a standing vehicle.
#include "fsrl/radar_sim/radar_scene.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>

namespace fsrl::radar_sim {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegrees = kPi / 180.0;
constexpr double kFieldOfView = 75.0 * kDegrees;  // half angle around the boresight
constexpr double kMinRange = 0.5;
constexpr double kMaxRange = 160.0;
constexpr std::size_t kReflectorCount = 40U;

// SplitMix64: small, fast and the same on every platform (unlike the
// standard distributions, whose algorithms are the library's choice).
class Random {
  public:
    explicit Random(std::uint64_t seed) noexcept : state_{seed} {}

    std::uint64_t Next() noexcept {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31U);
    }
    // Uniform in [low, high).
    double Uniform(double low, double high) noexcept {
        const double unit = static_cast<double>(Next() >> 11U) * 0x1.0p-53;
        return low + (high - low) * unit;
    }
    // Roughly normal (sum of four uniforms), mean 0, deviation `sigma`.
    double Noise(double sigma) noexcept {
        double sum = 0.0;
        for (int i = 0; i < 4; ++i) {
            sum += Uniform(-1.0, 1.0);
        }
        return sum * sigma * 0.8660254037844386;  // sqrt(3 / 4)
    }
    bool Chance(double probability) noexcept { return Uniform(0.0, 1.0) < probability; }

  private:
    std::uint64_t state_;
};

std::uint64_t Mix(std::uint64_t seed, std::uint64_t n) noexcept {
    Random random{seed ^ (n * 0xD1B54A32D192ED03ULL)};
    return random.Next();
}

double Clamp(double value, double low, double high) noexcept {
    return std::min(std::max(value, low), high);
}

// What the sensor measures of a point.
struct Measurement {
    bool visible;
    double range, azimuth, elevation, range_rate;
};

Measurement Measure(double x, double y, double height, double velocity_x, double velocity_y) {
    const double yaw = RadarScene::kMountingYawDegrees * kDegrees;
    const double dx = x - RadarScene::kMountingX;
    const double dy = y - RadarScene::kMountingY;
    const double along = std::cos(yaw) * dx + std::sin(yaw) * dy;
    const double across = -std::sin(yaw) * dx + std::cos(yaw) * dy;
    const double range = std::hypot(along, across);
    const double azimuth = std::atan2(across, along);
    Measurement m{};
    m.visible = range >= kMinRange && range <= kMaxRange && std::abs(azimuth) <= kFieldOfView;
    if (!m.visible) {
        return m;
    }
    m.range = range;
    m.azimuth = azimuth;
    m.elevation = std::atan2(height - RadarScene::kMountingZ, range);
    m.range_rate = (dx * velocity_x + dy * velocity_y) / range;
    return m;
}

DetectionMode ModeFor(double range) noexcept {
    if (range < 20.0) {
        return DetectionMode::kShort;
    }
    if (range < 50.0) {
        return DetectionMode::kNear;
    }
    return range < 100.0 ? DetectionMode::kMid : DetectionMode::kLong;
}

DetectionValues Detect(const Measurement& m, double rcs, bool dynamic, Random& random) {
    DetectionValues d{};
    d.range = Clamp(m.range + random.Noise(0.04), 0.0, 299.0);
    d.azimuth = Clamp(m.azimuth + random.Noise(0.003), -1.99, 1.99);
    d.elevation = Clamp(m.elevation + random.Noise(0.004), -0.49, 0.49);
    d.range_rate = Clamp(m.range_rate + random.Noise(0.05), -105.0, 105.0);
    d.rcs = Clamp(rcs + random.Noise(1.0), -40.0, 40.0);
    d.snr = Clamp(d.rcs + 55.0 - 25.0 * std::log10(std::max(d.range, 1.0)), 1.0, 62.5);
    d.dynamic = dynamic;
    d.mode = ModeFor(d.range);
    d.quality = d.snr >= 30.0   ? DetectionQuality::kHigh
                : d.snr >= 15.0 ? DetectionQuality::kMedium
                                : DetectionQuality::kLow;
    return d;
}

}  // namespace

RadarScene::RadarScene(std::uint64_t seed) : seed_{seed} {
    Random random{Mix(seed, ~0ULL)};
    const auto make_target = [&](double start_x, double start_y, double velocity_x,
                                 double velocity_y, double distance, double length, double width,
                                 double height, double rcs, std::uint8_t object_class,
                                 int reflections) {
        Target target{start_x, start_y, velocity_x, velocity_y, 0.0,          0.0,
                      length,  width,   height,     rcs,        object_class, {}};
        target.loop_seconds = distance / std::hypot(velocity_x, velocity_y);
        target.phase_seconds = random.Uniform(0.0, target.loop_seconds);
        for (int i = 0; i < reflections; ++i) {
            target.reflections.push_back(random.Uniform(-0.5, 0.5));
            target.reflections.push_back(random.Uniform(-0.5, 0.5));
            target.reflections.push_back(i == 0 ? 0.0 : random.Uniform(0.0, 8.0));
        }
        targets_.push_back(target);
    };
    // Cross traffic in the near lane, left to right, and in the far lane.
    make_target(random.Uniform(24.0, 30.0), 70.0, 0.0, -random.Uniform(9.0, 14.0), 140.0, 4.6, 1.9,
                0.8, 12.0, 4U, 6);
    make_target(random.Uniform(34.0, 40.0), -40.0, 0.0, random.Uniform(8.0, 12.0), 140.0, 11.5, 2.5,
                1.5, 20.0, 5U, 7);
    // A cyclist on the left, passing the vehicle, and a pedestrian crossing.
    make_target(-15.0, random.Uniform(4.0, 6.0), random.Uniform(4.0, 6.5), 0.0, 90.0, 1.8, 0.6, 1.0,
                2.0, 2U, 3);
    make_target(random.Uniform(8.0, 12.0), 14.0, 0.0, -1.3, 18.0, 0.5, 0.6, 1.1, -4.0, 1U, 2);
    // Buildings, posts and parked cars in the sensor's quadrant.
    for (std::size_t i = 0U; i < kReflectorCount; ++i) {
        reflectors_.push_back(Reflector{random.Uniform(0.0, 90.0), random.Uniform(2.0, 90.0),
                                        random.Uniform(0.2, 3.0), random.Uniform(-5.0, 25.0)});
    }
}

RadarScanValues RadarScene::Scan(std::uint64_t n) const {
    Random random{Mix(seed_, n)};
    const double t = static_cast<double>(n) * std::chrono::duration<double>(kScanPeriod).count();
    RadarScanValues values{};
    values.scan_id = static_cast<std::uint8_t>(n % 256U);
    values.object_message_counter = static_cast<std::uint8_t>(n % 16U);

    std::vector<DetectionValues> detections;
    detections.reserve(kDetectionCount);
    std::size_t objects = 0U;
    for (std::size_t index = 0U; index < targets_.size(); ++index) {
        const Target& target = targets_[index];
        const double along_path = std::fmod(t + target.phase_seconds, target.loop_seconds);
        const double x = target.start_x + target.velocity_x * along_path;
        const double y = target.start_y + target.velocity_y * along_path;
        const double speed = std::hypot(target.velocity_x, target.velocity_y);
        const double heading_x = target.velocity_x / speed;
        const double heading_y = target.velocity_y / speed;
        bool seen = false;
        for (std::size_t r = 0U; r + 2U < target.reflections.size(); r += 3U) {
            const double along = target.reflections[r] * target.length;
            const double across = target.reflections[r + 1U] * target.width;
            const Measurement m = Measure(x + along * heading_x - across * heading_y,
                                          y + along * heading_y + across * heading_x, target.height,
                                          target.velocity_x, target.velocity_y);
            if (m.visible && random.Chance(0.95)) {
                detections.push_back(
                    Detect(m, target.rcs - target.reflections[r + 2U], true, random));
                seen = true;
            }
        }
        if (seen && objects < kObjectCount) {
            ObjectValues& object = values.objects[objects++];
            object.longitudinal_position = x;
            object.lateral_position = y;
            object.longitudinal_velocity = target.velocity_x;
            object.lateral_velocity = target.velocity_y;
            object.heading = Clamp(std::atan2(target.velocity_y, target.velocity_x), -3.14, 3.14);
            object.length = target.length;
            object.width = target.width;
            object.std_longitudinal_position = 0.3;
            object.std_lateral_position = 0.3;
            object.std_longitudinal_velocity = 0.5;
            object.std_lateral_velocity = 0.5;
            object.std_longitudinal_acceleration = 0.8;
            object.std_lateral_acceleration = 0.8;
            object.fuse_info = 1U;       // seen by the left sensor
            object.motion_pattern = 0U;  // moving straight
            object.object_id = static_cast<std::uint8_t>(index + 1U);
            object.confidence = static_cast<std::uint8_t>(85U + n % 15U);
            object.track_status = n == 0U ? 0U : 1U;  // new, then updated
            object.reference_point = 9U;              // middle
            object.object_class = target.object_class;
        }
    }
    for (const Reflector& reflector : reflectors_) {
        const Measurement m = Measure(reflector.x, reflector.y, reflector.height, 0.0, 0.0);
        if (m.visible && random.Chance(0.9)) {
            detections.push_back(Detect(m, reflector.rcs, false, random));
        }
    }
    // Ground clutter: weak, close, stationary.
    const auto clutter = static_cast<std::size_t>(random.Uniform(60.0, 100.0));
    for (std::size_t i = 0U; i < clutter && detections.size() < kDetectionCount; ++i) {
        const double range = random.Uniform(1.0, 60.0);
        const double azimuth = random.Uniform(-kFieldOfView, kFieldOfView);
        const Measurement m{true, range, azimuth, std::atan2(-RadarScene::kMountingZ, range), 0.0};
        detections.push_back(Detect(m, random.Uniform(-25.0, -5.0), false, random));
    }
    if (detections.size() > kDetectionCount) {
        detections.resize(kDetectionCount);
    }
    std::stable_sort(
        detections.begin(), detections.end(),
        [](const DetectionValues& a, const DetectionValues& b) { return a.range < b.range; });
    std::copy(detections.begin(), detections.end(), values.detections.begin());

    const std::uint64_t radar_time = 10'000'000U + n * 50'000U;  // microseconds
    Status1Values& s1 = values.status1;
    s1.time_stamp_short = radar_time;
    s1.time_stamp_near = radar_time + 12'500U;
    s1.time_stamp_mid = radar_time + 25'000U;
    s1.time_stamp_long = radar_time + 37'500U;
    s1.x_axis_offset = kMountingX;
    s1.y_axis_offset = kMountingY;
    s1.z_axis_offset = kMountingZ;
    s1.z_orientation = kMountingYawDegrees;
    s1.blockage = 2U;      // no blockage
    s1.interference = 2U;  // no interference
    s1.sensor_state = 1U;  // active
    s1.emitting = 1U;
    s1.time_stamp_status = 1U;
    s1.rsp_status_info = 1U;  // valid
    s1.interface_version_major = 2U;
    s1.interface_version_minor = 1U;
    s1.software_version_major = 7U;
    s1.software_version_minor = 3U;
    Status2Values& s2 = values.status2;
    s2.time_stamp_objects = s1.time_stamp_mid;
    s2.azimuth_misalignment = 0.3;
    s2.elevation_misalignment = -0.2;
    s2.interference_level = 2U;
    s2.blockage_level = 0U;
    s2.calibration_state = 1U;  // calibrated, not ongoing
    s2.calibration_progress = 100U;
    s2.track_status_info = 2U;  // tracking active
    s2.pcan_sync_status = 1U;
    s2.object_sensor_state = 1U;

    if (encoder_.Quantise(values).IsError()) {
        throw std::logic_error{"the radar scene made a value the signal database cannot carry"};
    }
    return values;
}

}  // namespace fsrl::radar_sim
