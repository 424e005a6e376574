// A receiver of one signal group for the tools' tests: checks payloads by
// E2E Profile 5 and decodes them through the host E2E library, as the HAL's
// adapter does, so that tests compare what a receiver gets with what the
// radar side meant to send.
#ifndef TESTS_TOOLS_RADAR_RECEIVER_H
#define TESTS_TOOLS_RADAR_RECEIVER_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fsrl/radar_sim/signal_database.h"
#include "orx/e2e/check_signal_group.h"
#include "orx/e2e/e2e_protection.h"
#include "orx/e2e/signal_storage_buffer.h"
#include "orx/memory/span.h"

namespace fsrl_tools_test {

class GroupReceiver {
  public:
    explicit GroupReceiver(std::size_t group)
        : context_{fsrl::radar_sim::GroupContext(group)},
          protection_{orx::e2e::E2eProtectionProfile5::Create(context_)},
          storage_{orx::e2e::MakeSignalStorageBuffer(context_)} {}

    // Checks and decodes `payload` as newly received data.
    orx::e2e::CheckResult Receive(const std::vector<std::uint8_t>& payload) {
        const std::size_t length = std::min(payload.size(), protection_->payload_buffer_length());
        std::copy_n(payload.begin(), length, protection_->payload_buffer());
        return orx::e2e::CheckSignalGroup(context_, storage_, true, *protection_, payload.size());
    }

    // The values of the last Receive, one per signal in signal table order.
    [[nodiscard]] orx::memory::span<const SignalAdapter_SignalValue> values() const {
        return {storage_.data.data(), storage_.data.size()};
    }

    // The decoded value of the signal named `name` (group name + role).
    [[nodiscard]] SignalAdapter_SignalValue Value(std::string_view name) const {
        const SignalAdapter_Signal* signals = context_.signals_;
        for (std::size_t k = 0U; k < storage_.data.size(); ++k) {
            if (fsrl::radar_sim::SignalName(signals[k]) == name) {
                return storage_.data[k];
            }
        }
        ADD_FAILURE() << "no signal " << name;
        return SignalAdapter_SignalValue::FromUnsigned(0U);
    }

    [[nodiscard]] const orx::e2e::E2eProtectionProfile5& protection() const { return *protection_; }

  private:
    orx::e2e::SignalGroupContext context_;
    orx::e2e::E2eProtectionProfile5Ptr protection_;
    orx::e2e::SignalStorageBuffer storage_;
};

}  // namespace fsrl_tools_test

#endif  // TESTS_TOOLS_RADAR_RECEIVER_H
