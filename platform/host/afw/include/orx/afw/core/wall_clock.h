// WallClock: where a dispatch queue reads the time of day.
//
// The framework's time points are wall-clock microseconds since the epoch.
// A queue reads its clock through this interface so that a test can replace
// the system clock by a manual one (orx/testing/manual_wall_clock.h).
//
// Threads: now() may be called from any thread; implementations must allow it.
#ifndef ORX_AFW_CORE_WALL_CLOCK_H
#define ORX_AFW_CORE_WALL_CLOCK_H

#include <chrono>
#include <memory>

namespace orx::afw::core {

class WallClock {
  public:
    using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

    virtual ~WallClock() = default;

    [[nodiscard]] virtual TimePoint now() const noexcept = 0;

    // The system clock, shared by every queue that is given no other clock.
    [[nodiscard]] static std::shared_ptr<const WallClock> System();
};

}  // namespace orx::afw::core

#endif  // ORX_AFW_CORE_WALL_CLOCK_H
