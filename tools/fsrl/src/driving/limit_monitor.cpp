// LimitMonitor: a receiver per group that counts values outside limits.
#include "fsrl/tool/limit_monitor.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "fsrl/radar_sim/signal_database.h"
#include "orx/e2e/check_signal_group.h"

namespace fsrl::tool {

// Runs every observed publication through a receiver of its own group, using the E2E library's
// check and decode, and leaves the counting of out-of-limit values to the receivers' protections.
// The constructor fills the list in group order, so a group's index is its position, which Observe
// relies on. A group without a protection ends construction with an exception, so later code can
// use the pointer unchecked. The total is summed afresh from the protections on request.
LimitMonitor::LimitMonitor() {
    receivers_.reserve(radar_sim::kGroupCount);
    for (std::size_t group = 0U; group < radar_sim::kGroupCount; ++group) {
        const orx::e2e::SignalGroupContext context = radar_sim::GroupContext(group);
        Receiver receiver{context, orx::e2e::E2eProtectionProfile5::Create(context),
                          orx::e2e::MakeSignalStorageBuffer(context)};
        if (!receiver.protection) {
            throw std::runtime_error{"no E2E protection for group " +
                                     std::string{radar_sim::GroupName(group)}};
        }
        receivers_.push_back(std::move(receiver));
    }
}

void LimitMonitor::Observe(std::size_t group, orx::memory::span<const std::uint8_t> payload) {
    if (group >= receivers_.size()) {
        return;
    }
    Receiver& receiver = receivers_[group];
    // A longer payload is cut to keep the copy inside the buffer, while the check below still gets
    // the uncut size.
    const std::size_t length =
        std::min(payload.size(), receiver.protection->payload_buffer_length());
    std::copy_n(payload.data(), length, receiver.protection->payload_buffer());
    static_cast<void>(orx::e2e::CheckSignalGroup(receiver.context, receiver.storage, true,
                                                 *receiver.protection, payload.size()));
}

std::uint64_t LimitMonitor::values_outside_limits() const {
    std::uint64_t total = 0U;
    for (const Receiver& receiver : receivers_) {
        total += receiver.protection->out_of_limits_total();
    }
    return total;
}

}  // namespace fsrl::tool
