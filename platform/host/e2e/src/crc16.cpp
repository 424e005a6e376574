// Slicing-by-8: table k maps a byte to the CRC register it leaves when k zero
// bytes follow it, so eight bytes fold into the register with eight lookups
// and no dependency between them.
#include "orx/e2e/crc16.h"

#include <array>
#include <cstring>

namespace orx::e2e {
namespace {

constexpr std::uint16_t kPolynomial = 0x1021U;
constexpr std::size_t kSlices = 8U;

using Table = std::array<std::array<std::uint16_t, 256>, kSlices>;

constexpr Table MakeTables() {
    Table tables{};
    for (std::size_t byte = 0U; byte < 256U; ++byte) {
        auto crc = static_cast<std::uint16_t>(byte << 8U);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000U) != 0U ? static_cast<std::uint16_t>((crc << 1U) ^ kPolynomial)
                                        : static_cast<std::uint16_t>(crc << 1U);
        }
        tables[0][byte] = crc;
    }
    for (std::size_t slice = 1U; slice < kSlices; ++slice) {
        for (std::size_t byte = 0U; byte < 256U; ++byte) {
            const std::uint16_t previous = tables[slice - 1U][byte];
            tables[slice][byte] = static_cast<std::uint16_t>(
                (previous << 8U) ^ tables[0][static_cast<std::size_t>(previous >> 8U)]);
        }
    }
    return tables;
}

constexpr Table kTables = MakeTables();

static_assert(kTables[0][1] == kPolynomial);

}  // namespace

std::uint16_t Crc16Byte(std::uint8_t byte, std::uint16_t crc) noexcept {
    const auto index = static_cast<std::size_t>((crc >> 8U) ^ byte);
    return static_cast<std::uint16_t>((crc << 8U) ^ kTables[0][index]);
}

std::uint16_t Crc16(const std::uint8_t* data, std::size_t length, std::uint16_t crc) noexcept {
    while (length >= kSlices) {
        // Bytes are taken one by one, so the result does not depend on the
        // host's byte order; the compiler merges them into one load.
        std::uint8_t b[kSlices];
        std::memcpy(b, data, kSlices);
        b[0] = static_cast<std::uint8_t>(b[0] ^ (crc >> 8U));
        b[1] = static_cast<std::uint8_t>(b[1] ^ (crc & 0xFFU));
        crc = static_cast<std::uint16_t>(kTables[7][b[0]] ^ kTables[6][b[1]] ^ kTables[5][b[2]] ^
                                         kTables[4][b[3]] ^ kTables[3][b[4]] ^ kTables[2][b[5]] ^
                                         kTables[1][b[6]] ^ kTables[0][b[7]]);
        data += kSlices;
        length -= kSlices;
    }
    for (std::size_t i = 0U; i < length; ++i) {
        crc = Crc16Byte(data[i], crc);
    }
    return crc;
}

}  // namespace orx::e2e
