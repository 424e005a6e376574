// Host simulation API: the process's orx::MonoClock on a time that the
// caller steps, for tools that run the HAL in simulated time (a replay in
// capture time) and for tests of ageing and expiry.
//
// ManualMonoClock replaces the source of MonoClock::now() while it lives; its
// time only moves when its owner moves it, and the destructor puts the
// previous source back. One at a time per process; now() may be read from
// any thread.
//
// A host feature only: the vehicle platform's clock cannot be replaced, so
// the HAL never includes this header.
#ifndef ORX_HOST_MANUAL_MONO_CLOCK_H
#define ORX_HOST_MANUAL_MONO_CLOCK_H

#include <atomic>
#include <cstdint>

#include "orx/mono_clock.h"

namespace orx::host {

using MonoClockSource = MonoClock::time_point (*)() noexcept;

// Replaces the source of MonoClock::now() (nullptr restores the steady clock);
// returns the source installed before.
MonoClockSource SetMonoClockSource(MonoClockSource source) noexcept;

class ManualMonoClock {
  public:
    explicit ManualMonoClock(MonoClock::time_point start = MonoClock::time_point{}) noexcept
        : previous_{SetMonoClockSource(&Now)} {
        Time().store(start.time_since_epoch().count());
    }
    ~ManualMonoClock() { SetMonoClockSource(previous_); }
    ManualMonoClock(const ManualMonoClock&) = delete;
    ManualMonoClock& operator=(const ManualMonoClock&) = delete;

    void Set(MonoClock::time_point time) noexcept { Time().store(time.time_since_epoch().count()); }
    void Advance(MonoClock::duration step) noexcept { Time().fetch_add(step.count()); }
    [[nodiscard]] MonoClock::time_point now() const noexcept { return Now(); }

  private:
    static std::atomic<std::int64_t>& Time() noexcept {
        static std::atomic<std::int64_t> nanoseconds{0};
        return nanoseconds;
    }
    static MonoClock::time_point Now() noexcept {
        return MonoClock::time_point{MonoClock::duration{Time().load()}};
    }

    MonoClockSource previous_;
};

}  // namespace orx::host

#endif  // ORX_HOST_MANUAL_MONO_CLOCK_H
