// Compiled with -ffp-contract=off (see CMakeLists.txt): raw * scale and
// + offset must stay two rounded operations, never one fused multiply-add.
// Decoding a payload with a plan: the scalar steps of each kind; the lane
// groups go to DecodeLanes.
#include <new>

#include "bit_field.h"
#include "decode_plan_internal.h"
#include "orx/e2e/decode_plan.h"

namespace orx::e2e {
namespace {

using detail::BitsOf;
using detail::Scale;
using Value = SignalAdapter_SignalValue;

// Loads eight bytes little-endian from load_byte, drops the shift lowest bits and keeps those in
// the mask. With load_byte 2, shift 4 and mask 0xFFF it returns bits 4 to 15 of the word starting
// at byte 2. All eight bytes must be readable, however narrow the field is; nothing here checks
// that.
inline std::uint64_t Field(const std::uint8_t* payload, std::uint16_t load_byte, std::uint8_t shift,
                           std::uint64_t mask) noexcept {
    return (detail::LoadLittleEndian64(payload + load_byte) >> shift) & mask;
}

}  // namespace

// Each step writes its slot in both arrays, so both need room for every slot of the plan. The
// result is the number of values outside their limits; unscaled steps add nothing to it.
std::size_t DecodePlan::Decode(const std::uint8_t* payload, Value* values,
                               Value* copy) const noexcept {
    std::size_t outside = 0U;
    if (!lanes_.empty()) {
        outside += DecodeLanes(lanes_.begin(), lanes_.end(), payload, values, copy);
    }
#pragma GCC unroll 4
    for (const UnscaledStep& step : unscaled_) {
        const std::uint64_t raw = Field(payload, step.load_byte, step.shift, step.mask);
        values[step.slot].unsigned_int = raw;
        copy[step.slot].unsigned_int = raw;
    }
#pragma GCC unroll 4
    for (const ScaledStep& step : scaled_) {
        const std::uint64_t raw = Field(payload, step.load_byte, step.shift, step.mask);
        const double value = Scale(raw, step.scale, step.offset);
        values[step.slot].double_float = value;
        copy[step.slot].double_float = value;
        // The limit is tested on the raw integer, and a raw value equal to inside_last still
        // counts as inside.
        outside += static_cast<std::size_t>(raw > step.inside_last);
    }
    for (const RangedStep& step : ranged_) {
        const std::uint64_t raw = Field(payload, step.load_byte, step.shift, step.mask);
        // The bias is subtracted from the bit pattern of the double as an integer, not from its
        // numeric value.
        const std::uint64_t bits = BitsOf(Scale(raw, step.scale, step.offset)) - step.bias;
        values[step.slot].unsigned_int = bits;
        copy[step.slot].unsigned_int = bits;
        // Unsigned wraparound lets one comparison cover both ends. With raw_low 10 and raw_span 5,
        // raw 15 gives 5 and is inside, 16 gives 6 and is outside, and 9 wraps to a huge number
        // and is outside.
        outside += static_cast<std::size_t>(raw - step.raw_low > step.raw_span);
    }
    for (const ExactStep& step : exact_) {
        const std::uint64_t raw = detail::ReadBitField(payload, step.bit_offset, step.bit_length);
        Value value;
        if (step.scaled) {
            // Converts from unsigned directly, unlike Scale, so a raw value with bit 63 set stays
            // positive.
            const double product = static_cast<double>(raw) * step.scale;
            const double physical = product + step.offset;
            value.double_float = physical;
            outside += static_cast<std::size_t>((physical < step.low.double_float) ||
                                                (physical > step.high.double_float));
        } else {
            value.unsigned_int = raw;
            outside += static_cast<std::size_t>((raw < step.low.unsigned_int) ||
                                                (raw > step.high.unsigned_int));
        }
        values[step.slot] = value;
        copy[step.slot] = value;
    }
    return outside;
}

std::size_t DecodePlan::Decode(const std::uint8_t* payload,
                               orx::memory::BoundedVector<Value>& values) const {
    // The vector is not grown here: too little capacity empties it and throws.
    if (values.capacity() < count_) {
        values.clear();
        throw std::bad_alloc{};
    }
    values.assign(count_, Value::FromUnsigned(0U));
    return Decode(payload, values.data());
}

}  // namespace orx::e2e
