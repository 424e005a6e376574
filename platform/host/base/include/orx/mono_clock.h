// orx::MonoClock: the platform's monotonic clock, in signed 64-bit nanoseconds.
//
// now() may be called from any thread. Tools and tests on the host replace
// its source with a manual clock (orx/host/manual_mono_clock.h).
#ifndef ORX_MONO_CLOCK_H
#define ORX_MONO_CLOCK_H

#include <chrono>
#include <cstdint>

namespace orx {

struct MonoClock {
    using rep = std::int64_t;
    using period = std::nano;
    using duration = std::chrono::duration<rep, period>;
    using time_point = std::chrono::time_point<MonoClock, duration>;
    static constexpr bool is_steady = true;

    [[nodiscard]] static time_point now() noexcept;
};

}  // namespace orx

#endif  // ORX_MONO_CLOCK_H
