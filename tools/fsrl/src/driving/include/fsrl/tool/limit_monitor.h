// LimitMonitor: counts the decoded values outside their database limits in
// the publications a session feeds to the HAL.
//
// The HAL keeps such values and reports nothing about them, so the tool
// checks every publication itself with a receiver of its own per group (the
// host E2E library's check and decode, as the HAL's adapter uses it) and
// counts the values outside limits of the publications that pass the E2E
// check; a publication with a wrong CRC or counter is not counted.
//
// Ownership: owns one protection and one value buffer per group. Threads:
// one thread at a time.
#ifndef FSRL_TOOL_LIMIT_MONITOR_H
#define FSRL_TOOL_LIMIT_MONITOR_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "orx/e2e/e2e_protection.h"
#include "orx/e2e/signal_group_context.h"
#include "orx/e2e/signal_storage_buffer.h"
#include "orx/memory/span.h"

namespace fsrl::tool {

class LimitMonitor {
  public:
    LimitMonitor();

    // Checks and decodes one publication of group `group` (payloads of
    // another length count as rejected).
    void Observe(std::size_t group, orx::memory::span<const std::uint8_t> payload);

    [[nodiscard]] std::uint64_t values_outside_limits() const;

  private:
    struct Receiver {
        orx::e2e::SignalGroupContext context;
        orx::e2e::E2eProtectionProfile5Ptr protection;
        orx::e2e::SignalStorageBuffer storage;
    };
    std::vector<Receiver> receivers_;
};

}  // namespace fsrl::tool

#endif  // FSRL_TOOL_LIMIT_MONITOR_H
