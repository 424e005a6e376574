// What the library reads from one signal table entry, shared by the decoder
// and the encoder so that both accept and interpret exactly the same tables.
//
// Threads: pure functions.
#ifndef ORX_E2E_SRC_SIGNAL_LAYOUT_H_
#define ORX_E2E_SRC_SIGNAL_LAYOUT_H_

#include <cstddef>
#include <cstdint>
#include <optional>

#include "orx/e2e/e2e_codec_types.h"

namespace orx::e2e::detail {

struct SignalLayout {
    std::size_t bit_offset;
    std::size_t bit_length;
    std::uint64_t mask;  // the low bit_length bits
    // Physical value = raw * scale + offset as a double; else the raw value.
    bool scaled;
    double scale;
    double offset;
    // Decoded values outside [low, high] are out of limits. For scaled signals
    // the bounds are doubles widened by a millionth of a raw step, so that the
    // rounding of raw * scale + offset does not push a limit value outside;
    // for the others unsigned integers. Signals whose limits are not tested
    // get the full range.
    SignalAdapter_SignalValue low;
    SignalAdapter_SignalValue high;
};

// The layout of `signal` in a payload of `payload_length` bytes, or nullopt
// when the library cannot decode it: codec information missing, not little
// endian, a raw type other than unsigned, a value type other than FLOAT,
// UNSIGNED_INTEGER or ENUMERATED, scaling that contradicts the value type
// (FLOAT is exactly the scaled signals), a non-finite scale or offset, a
// width outside 1 to 64 bits, or bits outside the payload.
[[nodiscard]] std::optional<SignalLayout> ReadSignalLayout(const SignalAdapter_Signal& signal,
                                                           std::size_t payload_length) noexcept;

}  // namespace orx::e2e::detail

#endif  // ORX_E2E_SRC_SIGNAL_LAYOUT_H_
