// ScanEncoder: turns the physical values of one radar scan into the 52
// E2E-protected signal group payloads, as the radar sends them.
//
// Each group is encoded by the signal database with the E2E library's
// GroupEncoder (floats rounded to the nearest raw step) and protected by a
// Profile 5 sender of its own, which writes the counter and the CRC and then
// advances the counter. So the n-th protection of a group carries counter
// n mod 256, and a receiver accepts the stream from the first payload on.
//
// Ownership: the encoder owns its 52 senders (the only state) and keeps
// pointers into the constant database tables. Copying it copies the counters.
// Threads: const members may run on any thread; ProtectGroup and sender()
// one thread at a time.
#ifndef FSRL_RADAR_SIM_SCAN_ENCODER_H
#define FSRL_RADAR_SIM_SCAN_ENCODER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fsrl/radar_sim/radar_scan_values.h"
#include "fsrl/radar_sim/signal_database.h"
#include "orx/afw/core/status.h"
#include "orx/e2e/e2e_codec_types.h"
#include "orx/e2e/group_encoder.h"
#include "orx/e2e/profile5_sender.h"
#include "orx/memory/span.h"

namespace fsrl::radar_sim {

class ScanEncoder {
  public:
    // Binds every signal of the database to a member of RadarScanValues.
    // Throws std::logic_error when a signal has no member or a member has the
    // wrong kind (a float member for an integer signal or the reverse): the
    // database and RadarScanValues no longer fit together.
    ScanEncoder();

    // Writes group `group` of `values` into `payload`, which must be
    // GroupPayloadLength(group) bytes; the CRC and counter fields stay zero.
    //   kSuccess        written.
    //   kBadArgument    an unknown group or a payload of another length.
    //   kValueTooLarge  a value outside its raw field; nothing is written.
    [[nodiscard]] orx::afw::core::Status EncodeGroup(std::size_t group,
                                                     const RadarScanValues& values,
                                                     orx::memory::span<std::uint8_t> payload) const;

    // EncodeGroup, then the group's sender protects the payload and advances
    // its counter. On an error the counter is not advanced.
    [[nodiscard]] orx::afw::core::Status ProtectGroup(std::size_t group,
                                                      const RadarScanValues& values,
                                                      orx::memory::span<std::uint8_t> payload);

    // The decoded values of group `group` (one per signal, in signal table
    // order, as CheckSignalGroup delivers them) written back into the members
    // of `values` that the group carries; CRC and counter are not stored.
    // kBadArgument for an unknown group or a wrong number of values.
    [[nodiscard]] orx::afw::core::Status StoreDecoded(
        std::size_t group, orx::memory::span<const SignalAdapter_SignalValue> decoded,
        RadarScanValues& values) const;

    // `values` as a receiver decodes them: every float rounded to its raw
    // step (raw * scale + offset, in double precision). kValueTooLarge when a
    // value lies outside its raw field.
    [[nodiscard]] orx::afw::core::Status Quantise(RadarScanValues& values) const;

    // The Profile 5 sender of `group`, to jump or repeat its counter.
    // Throws std::out_of_range for an unknown group.
    [[nodiscard]] orx::e2e::Profile5Sender& sender(std::size_t group);
    [[nodiscard]] const orx::e2e::GroupEncoder& group_encoder(std::size_t group) const;

  private:
    // Where the value of one signal lives in RadarScanValues.
    struct Binding {
        enum class Target : std::uint8_t {
            kProtection,  // CRC or counter: written by the sender
            kScan,        // a member of RadarScanValues itself
            kDetection,
            kObject,
            kStatus1,
            kStatus2,
        };
        Target target;
        std::uint8_t element;  // detection or object number
        std::uint16_t role;    // index into the role table of the target
    };

    struct Group {
        orx::e2e::GroupEncoder encoder;
        orx::e2e::Profile5Sender sender;
        std::vector<Binding> bindings;  // one per signal, in signal table order
    };

    // The most signals a group of the database has.
    static constexpr std::size_t kMaxSignals = 64U;
    using SignalValues = std::array<SignalAdapter_SignalValue, kMaxSignals>;

    [[nodiscard]] const Group& At(std::size_t group) const;
    // Calls visit(role, part) with the role of `binding` and the part of
    // `values` that holds it; does nothing for the CRC and the counter.
    template <typename Values, typename Visit>
    static void VisitBinding(const Binding& binding, Values& values, Visit&& visit);
    // The value of each signal of `group`, from `values`.
    static void Gather(const Group& group, const RadarScanValues& values, SignalValues& out);

    std::vector<Group> groups_;
};

}  // namespace fsrl::radar_sim

#endif  // FSRL_RADAR_SIM_SCAN_ENCODER_H
