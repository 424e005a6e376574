// Conversions of the radar's decoded values into the output records' units and
// enumerations.
//
// Pure functions: no state, callable from any thread.
#ifndef COMMON_UTILS_CONVERTERS_H
#define COMMON_UTILS_CONVERTERS_H

#include <array>
#include <cstddef>

// Degrees to radians in single precision. The product with the float nearest
// to pi is rounded to float before it is divided by 180, so results are
// reproducible bit for bit (90.0 gives 1.57079637F).
[[nodiscard]] constexpr float ConvertToRadians(const float input) noexcept {
    constexpr float PI = 3.14159274F;
    constexpr float HALF_TURN_DEGREES = 180.0F;
    const float product = input * PI;
    return product / HALF_TURN_DEGREES;
}

// Maps an enumerated signal by its number: value i gives table[i]; a value
// outside the table (the radar may send values that have no enumerator) gives
// `otherwise`.
template <typename Out, std::size_t N, typename Enum>
[[nodiscard]] constexpr Out MapEnumerated(Enum value, const std::array<Out, N>& table,
                                          Out otherwise) noexcept {
    const auto number = static_cast<long long>(value);
    return number >= 0 && number < static_cast<long long>(N)
               ? table[static_cast<std::size_t>(number)]
               : otherwise;
}

#endif  // COMMON_UTILS_CONVERTERS_H
