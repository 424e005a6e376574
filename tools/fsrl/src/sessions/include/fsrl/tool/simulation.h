// The capture writer behind `fsrl simulate`: the simulated radar's
// publications of `scans` scans, with the faults of a FaultPlan, as a
// capture file.
//
// Scan n starts at n * 50 ms of capture time; its groups follow in group
// index order, kGroupSpacing apart, as the radar sends them in one burst.
// Silent scans leave no line. Writes to a borrowed stream; one thread.
#ifndef FSRL_TOOL_SIMULATION_H
#define FSRL_TOOL_SIMULATION_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ostream>

#include "fsrl/radar_sim/fault_plan.h"
#include "fsrl/tool/publication_io.h"

namespace fsrl::tool {

inline constexpr std::chrono::microseconds kGroupSpacing{20};

struct SimulateOptions {
    std::uint64_t seed{1U};
    std::uint64_t scans{100U};
    radar_sim::FaultOptions faults;
    // Polled between scans: true ends the simulation early.
    const std::atomic<bool>* stop{nullptr};
};

struct SimulateCounts {
    std::uint64_t scans{0U};  // scans simulated: all of them unless a stop came
    std::uint64_t publications{0U};
    std::uint64_t dropped{0U};
    std::uint64_t corrupted{0U};
    std::uint64_t silent_scans{0U};
};

// False when a scan could not be encoded or the stream failed; `counts`
// tells what was written until then.
[[nodiscard]] bool Simulate(const SimulateOptions& options, std::ostream& out,
                            SimulateCounts& counts);
// The same into `writer` (a capture or a candump log on `out`).
[[nodiscard]] bool Simulate(const SimulateOptions& options, PublicationWriter& writer,
                            std::ostream& out, SimulateCounts& counts);

}  // namespace fsrl::tool

#endif  // FSRL_TOOL_SIMULATION_H
