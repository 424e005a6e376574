// GroupEncoder: the producer's side of the signal tables. It writes decoded
// values (physical values of FLOAT signals, raw values of the others) into a
// group's payload, so that decoding the payload gives them back.
//
// Used by the radar simulator, the replay tool and tests; the receiving side
// never encodes. A value is given like a decoded one: double_float for a
// scaled (FLOAT) signal, unsigned_int for every other signal.
//
// A scaled value becomes raw = (value - offset) / scale rounded to the
// nearest raw step. A value that the raw field cannot hold (below raw 0 or
// above the field's largest raw value after rounding) is refused with
// kValueTooLarge, never wrapped; so is an unscaled value wider than its field.
// With EncodeRounding::kExact (the default) a scaled value farther than a
// hundredth of a raw step from a whole step is refused with kBadArgument:
// that tolerance absorbs binary rounding, also of values that went through
// single precision, and nothing more. EncodeRounding::kNearest quantises any
// finite value instead. Non-finite values are refused with kBadArgument.
//
// Ownership: keeps pointers into the constant tables of its context, which
// must outlive it; allocates nothing. Threads: const operations, callable
// from any thread; each call writes only the payload it is given.
#ifndef ORX_E2E_GROUP_ENCODER_H_
#define ORX_E2E_GROUP_ENCODER_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "orx/afw/core/status.h"
#include "orx/e2e/e2e_codec_types.h"
#include "orx/e2e/signal_group_context.h"
#include "orx/memory/span.h"

namespace orx::e2e {

enum class EncodeRounding : std::uint8_t {
    kExact,    // the value must lie on a raw step, up to rounding
    kNearest,  // the value is quantised to the nearest raw step
};

class GroupEncoder {
  public:
    // An encoder for the group of `context`; kBadArgument for an empty
    // context, a DataLength that is not whole bytes, or a signal the decoder
    // would refuse (DecodePlan::Build).
    [[nodiscard]] static orx::afw::core::StatusOr<GroupEncoder> Create(
        const SignalGroupContext& context);

    [[nodiscard]] std::size_t payload_length() const noexcept { return payload_length_; }
    [[nodiscard]] std::size_t signal_count() const noexcept { return signal_count_; }
    [[nodiscard]] const SignalAdapter_Signal& signal(std::size_t index) const noexcept {
        return signals_[index];
    }

    // Index of the signal whose table name is `name`, or nullopt.
    [[nodiscard]] std::optional<std::size_t> FindSignal(std::string_view name) const noexcept;

    // The raw field value that encodes `value` for signal `index`; errors as
    // described above, kBadArgument for an index out of range.
    [[nodiscard]] orx::afw::core::StatusOr<std::uint64_t> ToRaw(
        std::size_t index, SignalAdapter_SignalValue value,
        EncodeRounding rounding = EncodeRounding::kExact) const;

    // Writes signal `index` into `payload` (payload_length() bytes), leaving
    // all other bits alone. On an error nothing is written.
    [[nodiscard]] orx::afw::core::Status EncodeSignal(
        std::size_t index, SignalAdapter_SignalValue value, orx::memory::span<std::uint8_t> payload,
        EncodeRounding rounding = EncodeRounding::kExact) const;

    // Writes every signal, value k for signal k, into `payload`; bits of no
    // signal become zero. kBadArgument for a payload of another length or
    // another number of values. On an error nothing is written and
    // `failed_signal`, if given, names the signal that failed.
    [[nodiscard]] orx::afw::core::Status Encode(
        orx::memory::span<const SignalAdapter_SignalValue> values,
        orx::memory::span<std::uint8_t> payload, EncodeRounding rounding = EncodeRounding::kExact,
        std::size_t* failed_signal = nullptr) const;

  private:
    GroupEncoder(const SignalAdapter_Signal* signals, std::size_t signal_count,
                 std::size_t payload_length) noexcept
        : signals_{signals}, signal_count_{signal_count}, payload_length_{payload_length} {}

    const SignalAdapter_Signal* signals_;
    std::size_t signal_count_;
    std::size_t payload_length_;
};

}  // namespace orx::e2e

#endif  // ORX_E2E_GROUP_ENCODER_H_
