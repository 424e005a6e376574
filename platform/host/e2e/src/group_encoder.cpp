// Compiled with -ffp-contract=off, like the decoder (see CMakeLists.txt).
#include "orx/e2e/group_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bit_field.h"
#include "signal_layout.h"

namespace orx::e2e {

using orx::afw::core::ErrorCode;
using orx::afw::core::Status;
using orx::afw::core::StatusOr;

namespace {

constexpr double kStepTolerance = 0.01;  // of a raw step, for EncodeRounding::kExact

// Turns a value into the integer that goes on the wire. Unscaled signals use the union's integer,
// scaled ones its double. With scale 0.5 and offset -40, the value -15 gives 25 / 0.5 = 50. The
// value -14.9 gives 50.2 steps: kExact refuses it, as 0.2 is above the tolerance, and other
// rounding yields 50.
StatusOr<std::uint64_t> RawOf(const detail::SignalLayout& layout, SignalAdapter_SignalValue value,
                              EncodeRounding rounding) {
    if (!layout.scaled) {
        if (value.unsigned_int > layout.mask) {
            return ErrorCode::kValueTooLarge;
        }
        return value.unsigned_int;
    }
    const double physical = value.double_float;
    // NaN would slip through the range check below, because both its comparisons would be false,
    // and the cast at the end would then be undefined.
    if (!std::isfinite(physical)) {
        return ErrorCode::kBadArgument;
    }
    const double difference = physical - layout.offset;
    double steps = 0.0;
    // With a scale of zero there is nothing to divide by and the raw value is 0. kExact then takes
    // only a value equal to the offset.
    if (layout.scale != 0.0) {
        steps = difference / layout.scale;
    } else if (difference != 0.0 && rounding == EncodeRounding::kExact) {
        return ErrorCode::kBadArgument;
    }
    const double nearest = std::round(steps);
    // The range is tested after rounding. For 8 bits the limit is 256: 255.4 steps become 255 and
    // pass, 255.5 become 256 and fail, and -0.4 passes as 0. ldexp also works for 64 bits, where
    // shifting a 64-bit one would be undefined.
    if (nearest < 0.0 || nearest >= std::ldexp(1.0, static_cast<int>(layout.bit_length))) {
        return ErrorCode::kValueTooLarge;
    }
    if (rounding == EncodeRounding::kExact && std::fabs(steps - nearest) > kStepTolerance) {
        return ErrorCode::kBadArgument;
    }
    return static_cast<std::uint64_t>(nearest);
}

}  // namespace

// Checks the group once, so that later calls can use each layout without testing it again. A null
// signal array is accepted only for a group with no signals.
StatusOr<GroupEncoder> GroupEncoder::Create(const SignalGroupContext& context) {
    const SignalAdapter_SignalGroup* group = context.signal_group_;
    if (group == nullptr || group->data_length % 8U != 0U ||
        (context.signals_ == nullptr && group->nbr_of_signals != 0U)) {
        return ErrorCode::kBadArgument;
    }
    const std::size_t length = group->data_length / 8U;
    for (std::size_t index = 0U; index < group->nbr_of_signals; ++index) {
        const SignalAdapter_Signal& signal = context.signals_[index];
        // Encode takes values by position, so each signal's storage index has to match its place
        // in the array.
        if (signal.value_storage_start_index != index ||
            !detail::ReadSignalLayout(signal, length)) {
            return ErrorCode::kBadArgument;
        }
    }
    return GroupEncoder{context.signals_, group->nbr_of_signals, length};
}

// Returns the first signal with this name. The search for the end is bounded by the array, since a
// name that fills it has no terminator.
std::optional<std::size_t> GroupEncoder::FindSignal(std::string_view name) const noexcept {
    for (std::size_t index = 0U; index < signal_count_; ++index) {
        const auto* text = reinterpret_cast<const char*>(signals_[index].name);
        const char* end = std::find(text, text + sizeof(signals_[index].name), '\0');
        if (std::string_view{text, static_cast<std::size_t>(end - text)} == name) {
            return index;
        }
    }
    return std::nullopt;
}

StatusOr<std::uint64_t> GroupEncoder::ToRaw(std::size_t index, SignalAdapter_SignalValue value,
                                            EncodeRounding rounding) const {
    if (index >= signal_count_) {
        return ErrorCode::kBadArgument;
    }
    // Create checked every layout.
    return RawOf(*detail::ReadSignalLayout(signals_[index], payload_length_), value, rounding);
}

Status GroupEncoder::EncodeSignal(std::size_t index, SignalAdapter_SignalValue value,
                                  orx::memory::span<std::uint8_t> payload,
                                  EncodeRounding rounding) const {
    if (payload.data() == nullptr || payload.size() != payload_length_) {
        return ErrorCode::kBadArgument;
    }
    // Converted before anything is written, so a refused value leaves the payload as it was.
    const auto raw = ToRaw(index, value, rounding);
    if (!raw.ok()) {
        return raw.status();
    }
    const SignalAdapter_Signal& signal = signals_[index];
    detail::WriteBitField(payload.data(),
                          static_cast<std::size_t>(signal.value_relative_bit_offset),
                          signal.value_bit_length, *raw);
    return ErrorCode::kSuccess;
}

// `failed_signal` is set only when a value cannot be converted; after a size mismatch or a success
// it keeps what it held.
Status GroupEncoder::Encode(orx::memory::span<const SignalAdapter_SignalValue> values,
                            orx::memory::span<std::uint8_t> payload, EncodeRounding rounding,
                            std::size_t* failed_signal) const {
    if (payload.data() == nullptr || payload.size() != payload_length_ ||
        values.size() != signal_count_) {
        return ErrorCode::kBadArgument;
    }
    // Every value is tried before a byte is written.
    for (std::size_t index = 0U; index < signal_count_; ++index) {
        const auto raw = ToRaw(index, values[index], rounding);
        if (!raw.ok()) {
            if (failed_signal != nullptr) {
                *failed_signal = index;
            }
            return raw.status();
        }
    }
    // Clears what the buffer held before, so bits that belong to no signal go out as 0.
    std::memset(payload.data(), 0, payload.size());
    for (std::size_t index = 0U; index < signal_count_; ++index) {
        // Converts again with the same inputs as the first pass, so a value that passed there
        // gives the same raw value here.
        const Status written = EncodeSignal(index, values[index], payload, rounding);
        if (!written.ok()) {
            return written;
        }
    }
    return ErrorCode::kSuccess;
}

}  // namespace orx::e2e
