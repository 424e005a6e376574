// RadarScene: a deterministic radar scene for demos, captures and tests.
//
// The vehicle stands at a junction (it does not move); the sensor sits at
// the front left corner looking 45 degrees to the left. Cross traffic, a
// cyclist and a pedestrian move through its field of view on looping
// paths, buildings and posts give stationary reflections, and ground
// clutter fills the rest. Every scan has 200 detections: the populated ones
// ordered by range, the others unpopulated. Modes follow the range, quality
// the signal-to-noise ratio; the object list holds one object per target in
// view; the status is that of a healthy, calibrated sensor.
//
// Scan(n) is a pure function of the seed and n: the same seed gives the
// same scans on every run, in any order. Its values are already rounded to
// the raw steps of the signal database, so a receiver decodes exactly them.
//
// Ownership: a value. Threads: Scan() may run on several threads at once.
#ifndef FSRL_RADAR_SIM_RADAR_SCENE_H
#define FSRL_RADAR_SIM_RADAR_SCENE_H

#include <chrono>
#include <cstdint>
#include <vector>

#include "fsrl/radar_sim/radar_scan_values.h"
#include "fsrl/radar_sim/scan_encoder.h"

namespace fsrl::radar_sim {

class RadarScene {
  public:
    // The radar sends one scan every 50 ms.
    static constexpr std::chrono::microseconds kScanPeriod{50000};

    // Where the sensor sits: metres in the vehicle frame (x forward, y left)
    // and its yaw in degrees, counter-clockwise from forward.
    static constexpr double kMountingX = 3.7;
    static constexpr double kMountingY = 0.85;
    static constexpr double kMountingZ = 0.55;
    static constexpr double kMountingYawDegrees = 45.0;

    explicit RadarScene(std::uint64_t seed);

    // The values of scan `n` (counted from 0), taken at n * kScanPeriod;
    // scan id n mod 256. Throws std::logic_error only if the scene made a
    // value that the database cannot carry (a defect of the scene).
    [[nodiscard]] RadarScanValues Scan(std::uint64_t n) const;

    [[nodiscard]] std::uint64_t seed() const noexcept { return seed_; }

  private:
    // A moving target on a looping straight path through the scene.
    struct Target {
        double start_x, start_y;          // m, vehicle frame, at the loop's start
        double velocity_x, velocity_y;    // m/s
        double loop_seconds;              // time until it starts over
        double phase_seconds;             // where in the loop it is at t = 0
        double length, width, height;     // m
        double rcs;                       // dBsm of its strongest reflection
        std::uint8_t object_class;        // object list class
        std::vector<double> reflections;  // per reflection: along, across (-0.5 .. 0.5), rcs loss
    };
    // A stationary reflector.
    struct Reflector {
        double x, y, height, rcs;
    };

    std::uint64_t seed_;
    ScanEncoder encoder_;
    std::vector<Target> targets_;
    std::vector<Reflector> reflectors_;
};

}  // namespace fsrl::radar_sim

#endif  // FSRL_RADAR_SIM_RADAR_SCENE_H
