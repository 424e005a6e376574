// CRC-16/CCITT-FALSE: the standard's check value, agreement with a bit-by-bit
// reference at every length around the 8-byte slices, and continuation.
#include "orx/e2e/crc16.h"

#include <gtest/gtest.h>

#include <random>

#include "e2e_test_support.h"

namespace {

using orx::e2e::Crc16;
using orx::e2e::Crc16Byte;

TEST(Crc16Test, CheckValueOfTheStandard) {
    const char text[] = "123456789";
    // The array holds ten bytes with its terminating zero, so the length is given as 9 to keep
    // that zero out of the CRC.
    EXPECT_EQ(Crc16(reinterpret_cast<const std::uint8_t*>(text), 9), 0x29B1U);
}

TEST(Crc16Test, EmptyInputLeavesTheStartValue) {
    // With length 0 the pointer may be null, and the running value must come back unchanged.
    EXPECT_EQ(Crc16(nullptr, 0), orx::e2e::kCrc16Start);
    EXPECT_EQ(Crc16(nullptr, 0, 0x1234U), 0x1234U);
}

TEST(Crc16Test, AgreesWithTheBitwiseReferenceAtEveryLength) {
    std::mt19937 random{7};
    // Lengths 0 to 70 give every remainder after whole 8-byte slices, with up to eight slices
    // before it: 70 is 8 * 8 + 6.
    for (std::size_t length = 0; length <= 70; ++length) {
        SCOPED_TRACE(length);
        const auto bytes = e2e_test::RandomBytes(random, length);
        const auto start = static_cast<std::uint16_t>(random());
        EXPECT_EQ(Crc16(bytes.data(), length, start),
                  e2e_test::ReferenceCrc16(bytes.data(), length, start));
    }
}

TEST(Crc16Test, SplitComputationEqualsOneComputation) {
    std::mt19937 random{11};
    const auto bytes = e2e_test::RandomBytes(random, 61);
    const std::uint16_t whole = Crc16(bytes.data(), bytes.size());
    // At split 0 the first call is empty and at split 61 the second is, so both ends of the chain
    // are covered.
    for (std::size_t split = 0; split <= bytes.size(); ++split) {
        SCOPED_TRACE(split);
        const std::uint16_t first = Crc16(bytes.data(), split);
        EXPECT_EQ(Crc16(bytes.data() + split, bytes.size() - split, first), whole);
    }
    std::uint16_t bytewise = orx::e2e::kCrc16Start;
    for (const std::uint8_t byte : bytes) {
        bytewise = Crc16Byte(byte, bytewise);
    }
    EXPECT_EQ(bytewise, whole);
}

}  // namespace
