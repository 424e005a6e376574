// The CRC-16/CCITT-FALSE tables and the inline steps over them, shared by the
// exported Crc16 and the Profile 5 check, which inlines them to avoid calls
// on its hot path.
//
// Slicing-by-8: table k maps a byte to the CRC register it leaves when k zero
// bytes follow it, so n bytes (2 <= n <= 8) fold into the register in one
// round of n lookups with no dependency between them.
//
// Threads: pure functions over constant tables.
#ifndef ORX_E2E_SRC_CRC16_INTERNAL_H_
#define ORX_E2E_SRC_CRC16_INTERNAL_H_

#include <array>
#include <cstddef>
#include <cstdint>

// Hidden: calls from the library to what is not inlined stay direct.
#pragma GCC visibility push(hidden)

namespace orx::e2e::detail {

inline constexpr std::uint16_t kCrc16Polynomial = 0x1021U;
inline constexpr std::size_t kCrc16Slices = 8U;

using Crc16Tables = std::array<std::array<std::uint16_t, 256>, kCrc16Slices>;

constexpr Crc16Tables MakeCrc16Tables() {
    Crc16Tables tables{};
    for (std::size_t byte = 0U; byte < 256U; ++byte) {
        auto crc = static_cast<std::uint16_t>(byte << 8U);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000U) != 0U ? static_cast<std::uint16_t>((crc << 1U) ^ kCrc16Polynomial)
                                        : static_cast<std::uint16_t>(crc << 1U);
        }
        tables[0][byte] = crc;
    }
    for (std::size_t slice = 1U; slice < kCrc16Slices; ++slice) {
        for (std::size_t byte = 0U; byte < 256U; ++byte) {
            const std::uint16_t previous = tables[slice - 1U][byte];
            tables[slice][byte] = static_cast<std::uint16_t>(
                (previous << 8U) ^ tables[0][static_cast<std::size_t>(previous >> 8U)]);
        }
    }
    return tables;
}

inline constexpr Crc16Tables kCrc16Tables = MakeCrc16Tables();

static_assert(kCrc16Tables[0][1] == kCrc16Polynomial);

[[nodiscard]] inline std::uint16_t Crc16StepByte(std::uint8_t byte, std::uint16_t crc) noexcept {
    const auto index = static_cast<std::size_t>((crc >> 8U) ^ byte);
    return static_cast<std::uint16_t>((crc << 8U) ^ kCrc16Tables[0][index]);
}

// Continues `crc` over the two bytes `first`, `second` in one round.
[[nodiscard]] inline std::uint16_t Crc16StepTwo(std::uint8_t first, std::uint8_t second,
                                                std::uint16_t crc) noexcept {
    return static_cast<std::uint16_t>(
        kCrc16Tables[1][static_cast<std::size_t>(first ^ (crc >> 8U))] ^
        kCrc16Tables[0][static_cast<std::size_t>(second ^ (crc & 0xFFU))]);
}

// Continues `crc` over `length` bytes at `data`.
[[nodiscard]] inline std::uint16_t Crc16Inline(const std::uint8_t* data, std::size_t length,
                                               std::uint16_t crc) noexcept {
    const auto& t = kCrc16Tables;
    while (length >= kCrc16Slices) {
        // Byte by byte, so the result does not depend on the host's byte
        // order; one load per byte is cheaper than cutting bytes out of a word.
        crc = static_cast<std::uint16_t>(t[7][static_cast<std::uint8_t>(data[0] ^ (crc >> 8U))] ^
                                         t[6][static_cast<std::uint8_t>(data[1] ^ (crc & 0xFFU))] ^
                                         t[5][data[2]] ^ t[4][data[3]] ^ t[3][data[4]] ^
                                         t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]]);
        data += kCrc16Slices;
        length -= kCrc16Slices;
    }
    if (length == 1U) {
        return Crc16StepByte(data[0], crc);
    }
    if (length >= 2U) {
        // The last 2 to 7 bytes in one round.
        auto next = static_cast<std::uint16_t>(
            t[length - 1U][static_cast<std::uint8_t>(data[0] ^ (crc >> 8U))] ^
            t[length - 2U][static_cast<std::uint8_t>(data[1] ^ (crc & 0xFFU))]);
        for (std::size_t i = 2U; i < length; ++i) {
            next = static_cast<std::uint16_t>(next ^ t[length - 1U - i][data[i]]);
        }
        crc = next;
    }
    return crc;
}

}  // namespace orx::e2e::detail

#pragma GCC visibility pop

#endif  // ORX_E2E_SRC_CRC16_INTERNAL_H_
