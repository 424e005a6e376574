// FaultPlan: deterministic fault decisions per scan and group.
#include "fsrl/radar_sim/fault_plan.h"

namespace fsrl::radar_sim {
namespace {

constexpr std::uint64_t kDrop = 1U;
constexpr std::uint64_t kCorrupt = 2U;
constexpr std::uint64_t kCorruptWhere = 3U;

std::uint64_t Mix(std::uint64_t z) noexcept {
    z += 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31U);
}

}  // namespace

bool FaultPlan::IsSilent(std::uint64_t scan) const noexcept {
    if (!options_.silence_from || scan < *options_.silence_from) {
        return false;
    }
    return !options_.silence_scans || scan - *options_.silence_from < *options_.silence_scans;
}

std::uint64_t FaultPlan::Draw(std::uint64_t scan, std::uint64_t group,
                              std::uint64_t purpose) const noexcept {
    return Mix(Mix(Mix(seed_) ^ scan) ^ (group << 8U) ^ purpose);
}

bool FaultPlan::Chance(double rate, std::uint64_t scan, std::uint64_t group,
                       std::uint64_t purpose) const noexcept {
    if (rate <= 0.0) {
        return false;
    }
    const double unit = static_cast<double>(Draw(scan, group, purpose) >> 11U) * 0x1.0p-53;
    return unit < rate;
}

void FaultPlan::Arm(std::uint64_t scan, ScanPublisher& publisher) const {
    for (std::size_t group = 0U; group < kGroupCount; ++group) {
        if (options_.counter_jump_scan && *options_.counter_jump_scan == scan) {
            publisher.JumpCounter(group, kCounterJump);
        }
        if (Chance(options_.drop_rate, scan, group, kDrop)) {
            publisher.SkipNext(group);
        } else if (Chance(options_.corrupt_rate, scan, group, kCorrupt)) {
            const std::uint64_t where = Draw(scan, group, kCorruptWhere);
            publisher.CorruptNext(group, static_cast<std::size_t>(where >> 3U),
                                  static_cast<std::uint8_t>(1U << (where & 7U)));
        }
    }
}

}  // namespace fsrl::radar_sim
