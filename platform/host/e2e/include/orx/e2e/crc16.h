// CRC-16/CCITT-FALSE, the checksum of E2E Profile 5.
//
// Width 16, polynomial 0x1021, start value 0xFFFF, no reflection, no final
// XOR; its check value over the ASCII bytes "123456789" is 0x29B1. It is on
// the hot path of every group check, so it runs slicing-by-8 over constant
// tables (4 KiB, built at compile time).
//
// A computation may be split: each call continues from the `crc` it is given,
// so Crc16(b, n2, Crc16(a, n1)) equals the CRC of a followed by b.
//
// Threads: pure functions over constant tables, callable from any thread.
#ifndef ORX_E2E_CRC16_H_
#define ORX_E2E_CRC16_H_

#include <cstddef>
#include <cstdint>

namespace orx::e2e {

inline constexpr std::uint16_t kCrc16Start = 0xFFFFU;

// Continues the CRC `crc` over `length` bytes at `data` (which may be null
// when `length` is 0) and returns the new CRC.
[[nodiscard]] std::uint16_t Crc16(const std::uint8_t* data, std::size_t length,
                                  std::uint16_t crc = kCrc16Start) noexcept;

// Continues the CRC `crc` over one byte.
[[nodiscard]] std::uint16_t Crc16Byte(std::uint8_t byte, std::uint16_t crc) noexcept;

}  // namespace orx::e2e

#endif  // ORX_E2E_CRC16_H_
