// A sleep that a stop request cuts short: the session loops of `fsrl run`
// and a paced replay wait with it, so that Ctrl-C ends them within a few
// milliseconds.
#ifndef FSRL_TOOL_STOPPABLE_SLEEP_H
#define FSRL_TOOL_STOPPABLE_SLEEP_H

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace fsrl::tool {

// Sleeps until `until`, waking every 20 ms at most to look at `stop` (none
// when null). False when the stop came first.
inline bool SleepUntil(std::chrono::steady_clock::time_point until, const std::atomic<bool>* stop) {
    using Clock = std::chrono::steady_clock;
    while (stop == nullptr || !stop->load()) {
        const Clock::time_point now = Clock::now();
        if (now >= until) {
            return true;
        }
        std::this_thread::sleep_for(
            std::min<Clock::duration>(until - now, std::chrono::milliseconds{20}));
    }
    return false;
}

}  // namespace fsrl::tool

#endif  // FSRL_TOOL_STOPPABLE_SLEEP_H
