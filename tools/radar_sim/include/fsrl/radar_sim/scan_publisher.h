// ScanPublisher: the radar's sending side. It encodes and protects the
// groups of a scan (ScanEncoder) and hands each payload to a GroupSink: the
// host signal bus (BusSink) for a live HAL, or a recorder such as a capture
// file.
//
// Faults for tests and tools are armed per group and hit that group's next
// publication only: skip it, or flip bits of one byte after protection (a
// receiver then sees a wrong CRC). A counter jump moves the group's sender
// counter at once, so the next payload arrives out of sequence.
//
// Ownership: the publisher owns its encoder and its armed faults; the sink
// is borrowed and must outlive the publisher.
// Threads: one thread at a time (the radar's thread). BusSink may publish
// from any thread; the bus takes care of its clients.
#ifndef FSRL_RADAR_SIM_SCAN_PUBLISHER_H
#define FSRL_RADAR_SIM_SCAN_PUBLISHER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fsrl/radar_sim/radar_scan_values.h"
#include "fsrl/radar_sim/scan_encoder.h"
#include "fsrl/radar_sim/signal_database.h"
#include "orx/afw/core/status.h"
#include "orx/memory/span.h"

namespace fsrl::radar_sim {

// Where published payloads go.
class GroupSink {
  public:
    virtual ~GroupSink() = default;
    // Takes the protected payload of group `group`; kFailure when it could
    // not be delivered.
    [[nodiscard]] virtual orx::afw::core::Status Publish(
        std::size_t group, orx::memory::span<const std::uint8_t> payload) = 0;
};

// Publishes on the host signal bus (orx::signal_comm::SignalBus) in domain
// "fsrl". The constructor declares the 52 groups with their lengths and
// throws std::runtime_error when the bus refuses a declaration.
class BusSink final : public GroupSink {
  public:
    BusSink();
    [[nodiscard]] orx::afw::core::Status Publish(
        std::size_t group, orx::memory::span<const std::uint8_t> payload) override;
};

class ScanPublisher {
  public:
    explicit ScanPublisher(GroupSink& sink);

    // Publishes the 52 groups of `values` in group index order (detections,
    // objects, status 1, status 2). Stops at the first error: kBadArgument or
    // kValueTooLarge from encoding, kFailure from the sink.
    [[nodiscard]] orx::afw::core::Status PublishScan(const RadarScanValues& values);
    // Publishes one group; a skipped group counts as published successfully.
    [[nodiscard]] orx::afw::core::Status PublishGroup(std::size_t group,
                                                      const RadarScanValues& values);

    // Faults for the next publication of `group` (unknown groups throw
    // std::out_of_range). A skipped group is neither encoded nor protected,
    // so its counter does not advance, as with a message lost on the way.
    void SkipNext(std::size_t group);
    // XORs byte `byte` (taken modulo the payload length) with `mask` (0 is
    // made 0xFF, so that the byte always changes).
    void CorruptNext(std::size_t group, std::size_t byte, std::uint8_t mask);
    // Advances the group's counter by `delta` now.
    void JumpCounter(std::size_t group, std::uint8_t delta);

    [[nodiscard]] ScanEncoder& encoder() noexcept { return encoder_; }

    struct Counts {
        std::uint64_t published{0U};  // payloads handed to the sink
        std::uint64_t skipped{0U};
        std::uint64_t corrupted{0U};
    };
    [[nodiscard]] const Counts& counts() const noexcept { return counts_; }

  private:
    struct ArmedFault {
        bool skip{false};
        bool corrupt{false};
        std::size_t byte{0U};
        std::uint8_t mask{0U};
    };

    ArmedFault& Armed(std::size_t group);

    GroupSink& sink_;
    ScanEncoder encoder_;
    std::array<ArmedFault, kGroupCount> faults_{};
    std::vector<std::uint8_t> payload_;
    Counts counts_{};
};

}  // namespace fsrl::radar_sim

#endif  // FSRL_RADAR_SIM_SCAN_PUBLISHER_H
