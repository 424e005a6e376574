// FaultPlan: which faults the simulated radar injects into which scan, the
// same for every run with the same seed.
//
// - corrupt_rate: each group publication has one bit flipped after its
//   protection with this probability (the receiver sees a wrong CRC);
// - drop_rate: each group publication is lost with this probability;
// - counter_jump_scan: at this scan every group's E2E counter jumps by 100,
//   beyond what a receiver accepts once;
// - silence_from / silence_scans: from this scan on the radar sends
//   nothing, for that many scans or, without a count, for good.
//
// A value; Arm() changes only the publisher it is given. One thread at a
// time.
#ifndef FSRL_RADAR_SIM_FAULT_PLAN_H
#define FSRL_RADAR_SIM_FAULT_PLAN_H

#include <cstdint>
#include <optional>

#include "fsrl/radar_sim/scan_publisher.h"

namespace fsrl::radar_sim {

struct FaultOptions {
    double corrupt_rate{0.0};
    double drop_rate{0.0};
    std::optional<std::uint64_t> counter_jump_scan;
    std::optional<std::uint64_t> silence_from;
    std::optional<std::uint64_t> silence_scans;
};

class FaultPlan {
  public:
    static constexpr std::uint8_t kCounterJump = 100U;

    // No faults.
    FaultPlan() noexcept = default;
    FaultPlan(const FaultOptions& options, std::uint64_t seed) noexcept
        : options_{options}, seed_{seed} {}

    // Whether the radar sends nothing in scan `scan`.
    [[nodiscard]] bool IsSilent(std::uint64_t scan) const noexcept;

    // Arms the faults of scan `scan` on `publisher`, before it publishes
    // that scan.
    void Arm(std::uint64_t scan, ScanPublisher& publisher) const;

  private:
    // A number for (scan, group, purpose) that looks random and is fixed.
    [[nodiscard]] std::uint64_t Draw(std::uint64_t scan, std::uint64_t group,
                                     std::uint64_t purpose) const noexcept;
    [[nodiscard]] bool Chance(double rate, std::uint64_t scan, std::uint64_t group,
                              std::uint64_t purpose) const noexcept;

    FaultOptions options_;
    std::uint64_t seed_{0U};
};

}  // namespace fsrl::radar_sim

#endif  // FSRL_RADAR_SIM_FAULT_PLAN_H
