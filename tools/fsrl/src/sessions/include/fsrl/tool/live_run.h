// The live demo behind `fsrl run`: the simulated radar publishes a scan of
// its scene every 50 ms from a thread of its own through the host signal
// bus, while the HAL's queue thread calls ProcessFsrlInput every cycle; the
// device supervisor watches the radar's domain with the alive timeout of the
// options, so a silent radar shows as communication loss.
//
// Blocks the calling thread until the radar has sent `scans` scans (silent
// ones included) and the HAL has had a few more cycles to take in the last,
// or until `stop` becomes true. Uses the process's signal bus and device
// supervisor; one run per process.
#ifndef FSRL_TOOL_LIVE_RUN_H
#define FSRL_TOOL_LIVE_RUN_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ostream>

#include "device_activator/device_supervisor.h"
#include "fsrl/radar_sim/fault_plan.h"
#include "fsrl/tool/event_output.h"
#include "fsrl/tool/summary.h"

namespace fsrl::tool {

class McapRecorder;

struct RunOptions {
    std::uint64_t seed{1U};
    std::uint64_t scans{100U};
    std::chrono::microseconds cycle{10000};
    // How long the radar may stay silent before the supervisor reports it lost.
    std::chrono::milliseconds alive_timeout{device_activator::supervisor::kDefaultAliveTimeout};
    radar_sim::FaultOptions faults;
    // Also records the run as MCAP (may be null).
    McapRecorder* mcap{nullptr};
    // The HAL's rejections for the count of complete scans (may be null: every
    // publication read then counts as accepted).
    LogCounter* log{nullptr};
};

// False when the HAL or the radar could not run; `errors` says why.
[[nodiscard]] bool RunLive(const RunOptions& options, EventWriter& writer, Summary& summary,
                           std::ostream& errors, const std::atomic<bool>& stop);

}  // namespace fsrl::tool

#endif  // FSRL_TOOL_LIVE_RUN_H
