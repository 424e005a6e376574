/*
 * Checks two small conversions against tables of cases: degrees to radians, compared bit by bit,
 * and one enumeration to another through an array with a fallback for values outside it.
 */
#include "converters.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace {

// Copies the bytes, since reading a float through an integer pointer is undefined. Comparing bits
// catches a difference in the last place and tells 0.0 from -0.0.
std::uint32_t BitsOf(float value) {
    std::uint32_t bits = 0U;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

TEST(ConvertToRadiansTest, GivesTheSinglePrecisionResultBitForBit) {
    struct Case {
        float degrees;
        float radians;
    };
    const Case cases[] = {
        {90.0F, 1.57079637F},
        {180.0F, 3.14159274F},
        {-45.5F, -0.794124842F},
        {12.5F, 0.218166158F},
        {0.0F, 0.0F},
        // Rounding the product to float before dividing gives a result that
        // differs from both the double computation and a multiplication by
        // pi / 180.
        {1.75F, 0.030543264F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        EXPECT_EQ(BitsOf(ConvertToRadians(c.degrees)), BitsOf(c.radians))
            << ConvertToRadians(c.degrees);
    }
}

TEST(MapEnumeratedTest, IndexesTheTableAndFallsBackOutsideIt) {
    // The 16-bit base type lets the cases hold values far outside the table, such as 256 and
    // -32768.
    enum class Wide : std::int16_t { kFirst = 0 };
    enum class Out { kA, kB, kC, kFallback };
    constexpr std::array<Out, 3U> TABLE{Out::kA, Out::kB, Out::kC};
    // 3 is the first index past the table. Cut down to 8 bits, 256 and 258 would become 0 and 2
    // and wrongly give kA and kC, so the range check has to see the full value.
    const struct {
        int value;
        Out out;
    } cases[] = {{0, Out::kA},          {1, Out::kB},
                 {2, Out::kC},          {3, Out::kFallback},
                 {-1, Out::kFallback},  {256, Out::kFallback},
                 {258, Out::kFallback}, {-32768, Out::kFallback}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(MapEnumerated(static_cast<Wide>(c.value), TABLE, Out::kFallback), c.out);
    }
}

}  // namespace
