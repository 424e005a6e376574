// Profile5Sender: the producer's side of E2E Profile 5 for one group. Protect
// writes the counter and the CRC into a payload and advances the counter, so
// that a receiver's check of the payload accepts it.
//
// Used by the radar simulator, the replay tool and tests. The counter starts
// at 0 and wraps from 255 to 0; set_counter lets a test produce lost,
// repeated or out-of-sequence messages.
//
// Ownership: a value; allocates nothing. Threads: one thread at a time.
#ifndef ORX_E2E_PROFILE5_SENDER_H_
#define ORX_E2E_PROFILE5_SENDER_H_

#include <cstdint>

#include "orx/afw/core/status.h"
#include "orx/e2e/profile5.h"
#include "orx/e2e/signal_group_context.h"
#include "orx/memory/span.h"

namespace orx::e2e {

class Profile5Sender {
  public:
    // A sender for the group of `context`; kBadArgument for an empty context
    // and for a group that Profile 5 cannot protect (Profile5ConfigOf).
    [[nodiscard]] static orx::afw::core::StatusOr<Profile5Sender> Create(
        const SignalGroupContext& context);

    // Writes the counter and then the CRC into `payload`, which must be
    // Length bytes (else kBadArgument, nothing written), and advances the
    // counter.
    [[nodiscard]] orx::afw::core::Status Protect(orx::memory::span<std::uint8_t> payload) noexcept;

    // The counter the next Protect writes.
    [[nodiscard]] std::uint8_t counter() const noexcept { return counter_; }
    void set_counter(std::uint8_t counter) noexcept { counter_ = counter; }

    [[nodiscard]] const Profile5Config& config() const noexcept { return config_; }

  private:
    explicit Profile5Sender(const Profile5Config& config) noexcept : config_{config} {}

    Profile5Config config_;
    std::uint8_t counter_{0U};
};

}  // namespace orx::e2e

#endif  // ORX_E2E_PROFILE5_SENDER_H_
