// Tests of the signal database record types: the value union's constructors and
// the zero state of value-initialised records. Sizes and field offsets are
// asserted at compile time in the header itself.
#include "orx/e2e/e2e_codec_types.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// Constant tables are built from these, so they must work in constant expressions.
static_assert(SignalAdapter_SignalValue::FromDouble(-40.005).double_float == -40.005);
static_assert(SignalAdapter_SignalValue::FromUnsigned(18446744073709551615U).unsigned_int ==
              std::numeric_limits<std::uint64_t>::max());
static_assert(SignalAdapter_SignalValue::FromSigned(-1).signed_int == -1);
static_assert(SignalAdapter_SignalValue::FromByteArray(0x0102U).byte_array == 0x0102U);

template <typename T>
bool AllBytesZero(const T& value) {
    std::array<unsigned char, sizeof(T)> bytes{};
    std::memcpy(bytes.data(), &value, sizeof(T));
    for (unsigned char byte : bytes) {
        if (byte != 0U) {
            return false;
        }
    }
    return true;
}

TEST(SignalValue, FactoriesStoreTheBitsOfTheNamedMember) {
    const auto from_double = SignalAdapter_SignalValue::FromDouble(0.004);
    const auto from_signed = SignalAdapter_SignalValue::FromSigned(-2);
    std::uint64_t double_bits = 0;
    std::uint64_t signed_bits = 0;
    std::memcpy(&double_bits, &from_double, sizeof(double_bits));
    std::memcpy(&signed_bits, &from_signed, sizeof(signed_bits));
    EXPECT_EQ(double_bits, 0x3F70624DD2F1A9FCU);  // IEEE 754 binary64 of 0.004
    EXPECT_EQ(signed_bits, 0xFFFFFFFFFFFFFFFEU);
}

TEST(SignalValue, ValueInitialisedRecordsAreAllZero) {
    EXPECT_TRUE(AllBytesZero(SignalAdapter_SignalValue{}));
    EXPECT_TRUE(AllBytesZero(SignalAdapter_SignalGroup{}));
    EXPECT_TRUE(AllBytesZero(SignalAdapter_Signal{}));
}

}  // namespace
