// The monotonic clock and its replaceable source.
#include <atomic>

#include "orx/host/manual_mono_clock.h"
#include "orx/mono_clock.h"

namespace orx {
namespace {

MonoClock::time_point SteadyNow() noexcept {
    const auto since_boot = std::chrono::steady_clock::now().time_since_epoch();
    return MonoClock::time_point{std::chrono::duration_cast<MonoClock::duration>(since_boot)};
}

std::atomic<host::MonoClockSource> g_source{&SteadyNow};

}  // namespace

MonoClock::time_point MonoClock::now() noexcept {
    return g_source.load()();
}

namespace host {

MonoClockSource SetMonoClockSource(MonoClockSource source) noexcept {
    return g_source.exchange(source == nullptr ? &SteadyNow : source);
}

}  // namespace host
}  // namespace orx
