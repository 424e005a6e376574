// ManualWallClock: a wall clock whose time moves only when the test moves it.
//
// Give it to ExecutionContext::Create (or to an Executable) to control what
// DispatchQueue::now() answers and when delayed tasks fall due. Unlike
// ManualMonoClock it replaces nothing globally: each queue uses the clock it
// was given, so several manual clocks may exist at once.
//
// Threads: every member may be called from any thread.
#ifndef ORX_TESTING_MANUAL_WALL_CLOCK_H
#define ORX_TESTING_MANUAL_WALL_CLOCK_H

#include <atomic>
#include <chrono>
#include <cstdint>

#include "orx/afw/core/wall_clock.h"

namespace orx::testing {

class ManualWallClock final : public afw::core::WallClock {
  public:
    explicit ManualWallClock(TimePoint start = TimePoint{}) noexcept
        : microseconds_{start.time_since_epoch().count()} {}

    [[nodiscard]] TimePoint now() const noexcept override {
        return TimePoint{std::chrono::microseconds{microseconds_.load()}};
    }

    void Set(TimePoint time) noexcept { microseconds_.store(time.time_since_epoch().count()); }
    // Moves the time by `step`, which may be negative (a clock set back).
    void Advance(std::chrono::microseconds step) noexcept { microseconds_.fetch_add(step.count()); }

  private:
    std::atomic<std::int64_t> microseconds_;
};

}  // namespace orx::testing

#endif  // ORX_TESTING_MANUAL_WALL_CLOCK_H
