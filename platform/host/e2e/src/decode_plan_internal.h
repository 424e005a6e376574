// What building a decode plan and decoding with it share: the arithmetic of
// a scaled value, which both must compute bit for bit alike, and whether this
// build has the AVX2 lane decoder.
#ifndef ORX_E2E_SRC_DECODE_PLAN_INTERNAL_H_
#define ORX_E2E_SRC_DECODE_PLAN_INTERNAL_H_

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ORX_E2E_LANES 1
#endif

#pragma GCC visibility push(hidden)

namespace orx::e2e::detail {

inline std::uint64_t BitsOf(double value) noexcept {
    std::uint64_t bits = 0U;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// The decoded value of a fast scaled step; Build and Decode must agree bit
// for bit. Through a signed integer: the conversion is one instruction where
// the unsigned one is not, and fast fields are at most 63 bits wide.
inline double Scale(std::uint64_t raw, double scale, double offset) noexcept {
    const double product = static_cast<double>(static_cast<std::int64_t>(raw)) * scale;
    return product + offset;
}

}  // namespace orx::e2e::detail

#pragma GCC visibility pop

#endif  // ORX_E2E_SRC_DECODE_PLAN_INTERNAL_H_
