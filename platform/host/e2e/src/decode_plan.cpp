// Compiled with -ffp-contract=off (see CMakeLists.txt): raw * scale and
// + offset must stay two rounded operations, never one fused multiply-add.
#include "orx/e2e/decode_plan.h"

#include <cstring>
#include <optional>
#include <utility>

#include "bit_field.h"
#include "signal_layout.h"

namespace orx::e2e {
namespace {

using Value = SignalAdapter_SignalValue;

std::uint64_t BitsOf(double value) noexcept {
    std::uint64_t bits = 0U;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// The decoded value of a fast scaled step; Build and Decode must agree bit
// for bit.
double Scale(std::uint64_t raw, double scale, double offset) noexcept {
    const double product = static_cast<double>(static_cast<std::int64_t>(raw)) * scale;
    return product + offset;
}

// 2^52: adding it to an integer below 2^52 gives a double whose low 52 bits
// are that integer.
constexpr double kUnscaledOffset = 4503599627370496.0;
constexpr std::size_t kUnscaledFastBits = 52U;

// Where one little-endian 64-bit load, kept inside the payload, reaches the
// field: (first byte of the load, shift); nullopt when no load does or the
// fast arithmetic cannot carry the field exactly.
std::optional<std::pair<std::uint16_t, std::uint8_t>> FastPlacement(
    const detail::SignalLayout& layout, std::size_t payload_length) noexcept {
    const std::size_t widest = layout.scaled ? 63U : kUnscaledFastBits;
    if (payload_length < 8U || layout.bit_length > widest) {
        return std::nullopt;
    }
    std::size_t load_byte = layout.bit_offset / 8U;
    if (load_byte > payload_length - 8U) {
        load_byte = payload_length - 8U;
    }
    const std::size_t shift = layout.bit_offset - load_byte * 8U;
    if (shift + layout.bit_length > 64U) {
        return std::nullopt;
    }
    return std::pair{static_cast<std::uint16_t>(load_byte), static_cast<std::uint8_t>(shift)};
}

// Smallest raw value in [0, mask] for which `inside` holds, given that it
// holds for a suffix of the range; nullopt for an empty suffix.
template <typename Predicate>
std::optional<std::uint64_t> FirstWhere(std::uint64_t mask, Predicate inside) {
    if (!inside(mask)) {
        return std::nullopt;
    }
    std::uint64_t first = 0U;
    std::uint64_t last = mask;  // inside(last) holds
    while (first < last) {
        const std::uint64_t middle = first + (last - first) / 2U;
        if (inside(middle)) {
            last = middle;
        } else {
            first = middle + 1U;
        }
    }
    return first;
}

// The raw values of a fast step whose decoded value keeps the limits, as
// (low, span). An empty set is (mask + 1, 0), which every raw value misses.
std::pair<std::uint64_t, std::uint64_t> RawLimits(const detail::SignalLayout& layout) {
    const std::uint64_t mask = layout.mask;
    const std::pair<std::uint64_t, std::uint64_t> none{mask + 1U, 0U};
    if (!layout.scaled) {
        const std::uint64_t low = layout.low.unsigned_int;
        const std::uint64_t high =
            layout.high.unsigned_int < mask ? layout.high.unsigned_int : mask;
        return low <= high ? std::pair{low, high - low} : none;
    }
    const double low = layout.low.double_float;
    const double high = layout.high.double_float;
    auto decoded = [&](std::uint64_t raw) { return Scale(raw, layout.scale, layout.offset); };
    // The decoded value is monotonic in the raw value: rising for a positive
    // scale, falling for a negative one, constant for zero.
    if (layout.scale == 0.0) {
        const double value = decoded(0U);
        return low <= value && value <= high ? std::pair{std::uint64_t{0U}, mask} : none;
    }
    const bool rising = layout.scale > 0.0;
    const auto first = FirstWhere(mask, [&](std::uint64_t raw) {
        return rising ? decoded(raw) >= low : decoded(raw) <= high;
    });
    // The complement of the other bound is a suffix too.
    const auto beyond = FirstWhere(
        mask, [&](std::uint64_t raw) { return rising ? decoded(raw) > high : decoded(raw) < low; });
    if (!first) {
        return none;
    }
    if (beyond && *beyond <= *first) {
        return none;
    }
    const std::uint64_t last = beyond ? *beyond - 1U : mask;
    return {*first, last - *first};
}

}  // namespace

bool DecodePlan::Build(const SignalAdapter_Signal* signals, std::size_t count,
                       std::size_t payload_length) {
    if (signals == nullptr && count != 0U) {
        return false;
    }
    // Load offsets and slots are kept in 16 bits.
    if (payload_length > 0xFFFFU || count > 0xFFFFU) {
        return false;
    }
    std::size_t exact_count = 0U;
    for (std::size_t index = 0U; index < count; ++index) {
        const SignalAdapter_Signal& signal = signals[index];
        const auto layout = detail::ReadSignalLayout(signal, payload_length);
        if (signal.value_storage_start_index != index || !layout) {
            return false;
        }
        exact_count += FastPlacement(*layout, payload_length) ? 0U : 1U;
    }
    orx::memory::BoundedVector<Step> steps{steps_.resource()};
    if (count + exact_count != 0U) {
        steps.reserve(count + exact_count);
    }
    for (std::size_t index = 0U; index < count; ++index) {
        const auto layout = detail::ReadSignalLayout(signals[index], payload_length);
        const auto placement = FastPlacement(*layout, payload_length);
        if (placement) {
            const auto [raw_low, raw_span] = RawLimits(*layout);
            steps.push_back(Step{layout->mask, layout->scaled ? layout->scale : 1.0,
                                 layout->scaled ? layout->offset : kUnscaledOffset,
                                 layout->scaled ? 0U : BitsOf(kUnscaledOffset),
                                 Value::FromUnsigned(raw_low), Value::FromUnsigned(raw_span), 0U,
                                 placement->first, 0U, 0U, placement->second, layout->scaled});
        } else {
            // Decodes to bits 0 and is never out of limits; the exact step
            // writes the value.
            steps.push_back(Step{0U, 1.0, 0.0, 0U, Value::FromUnsigned(0U),
                                 Value::FromUnsigned(~std::uint64_t{0U}), 0U, 0U, 0U, 0U, 0U,
                                 false});
        }
    }
    for (std::size_t index = 0U; index < count; ++index) {
        const auto layout = detail::ReadSignalLayout(signals[index], payload_length);
        if (!FastPlacement(*layout, payload_length)) {
            steps.push_back(Step{layout->mask, layout->scale, layout->offset, 0U, layout->low,
                                 layout->high, static_cast<std::uint32_t>(layout->bit_offset), 0U,
                                 static_cast<std::uint16_t>(index),
                                 static_cast<std::uint16_t>(layout->bit_length), 0U,
                                 layout->scaled});
        }
    }
    steps_ = std::move(steps);
    fast_count_ = count;
    payload_length_ = payload_length;
    return true;
}

std::size_t DecodePlan::Decode(const std::uint8_t* payload,
                               orx::memory::BoundedVector<Value>& values) const {
    // Appending to a local vector lets the compiler keep its size in a
    // register: stores of values cannot reach a local whose address is not
    // taken, while they could reach the caller's vector.
    orx::memory::BoundedVector<Value> out{std::move(values)};
    out.clear();
    std::size_t outside = 0U;
    const Step* step = steps_.data();
    const Step* const fast_end = step + fast_count_;
    if (payload_length_ < 8U) {
        // No load fits: every step is exact and writes its slot below.
        for (; step != fast_end; ++step) {
            out.push_back(Value::FromUnsigned(0U));
        }
    }
    for (; step != fast_end; ++step) {
        const std::uint64_t raw =
            (detail::LoadLittleEndian64(payload + step->load_byte) >> step->shift) & step->mask;
        const double product = static_cast<double>(static_cast<std::int64_t>(raw)) * step->scale;
        const double physical = product + step->offset;
        out.push_back(Value::FromUnsigned(BitsOf(physical) - step->bias));
        outside += static_cast<std::size_t>(raw - step->raw_low.unsigned_int >
                                            step->raw_span.unsigned_int);
    }
    for (const Step* const end = steps_.data() + steps_.size(); step != end; ++step) {
        const std::uint64_t raw = detail::ReadBitField(payload, step->bit_offset, step->bit_length);
        Value& value = out[step->slot];
        if (step->scaled) {
            const double product = static_cast<double>(raw) * step->scale;
            const double physical = product + step->offset;
            value.double_float = physical;
            outside += static_cast<std::size_t>((physical < step->raw_low.double_float) ||
                                                (physical > step->raw_span.double_float));
        } else {
            value.unsigned_int = raw;
            outside += static_cast<std::size_t>((raw < step->raw_low.unsigned_int) ||
                                                (raw > step->raw_span.unsigned_int));
        }
    }
    values = std::move(out);
    return outside;
}

}  // namespace orx::e2e
