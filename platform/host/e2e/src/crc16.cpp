/*
 * Wraps the inline CRC steps as callable functions; passing a returned register back in continues
 * the same CRC.
 */
#include "orx/e2e/crc16.h"

#include "crc16_internal.h"

namespace orx::e2e {

std::uint16_t Crc16Byte(std::uint8_t byte, std::uint16_t crc) noexcept {
    return detail::Crc16StepByte(byte, crc);
}

std::uint16_t Crc16(const std::uint8_t* data, std::size_t length, std::uint16_t crc) noexcept {
    return detail::Crc16Inline(data, length, crc);
}

}  // namespace orx::e2e
