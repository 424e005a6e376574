// Little-endian bit fields in a payload: bit b is bit (b mod 8) of byte b / 8,
// and a field's lowest bit is the raw value's least significant bit. These
// byte-wise helpers serve the encoder and the decoder's rare fields that the
// single 64-bit load cannot reach.
//
// Threads: pure functions.
#ifndef ORX_E2E_SRC_BIT_FIELD_H_
#define ORX_E2E_SRC_BIT_FIELD_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

// Hidden: calls from the library to what is not inlined stay direct.
#pragma GCC visibility push(hidden)

namespace orx::e2e::detail {

[[nodiscard]] constexpr std::uint64_t FieldMask(std::size_t bit_length) noexcept {
    return bit_length >= 64U ? ~std::uint64_t{0U} : (std::uint64_t{1U} << bit_length) - 1U;
}

// The eight bytes at `bytes` as a little-endian number, whatever the host's order.
[[nodiscard]] inline std::uint64_t LoadLittleEndian64(const std::uint8_t* bytes) noexcept {
    std::uint64_t word = 0U;
    std::memcpy(&word, bytes, sizeof(word));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    return word;
}

// The `bit_length` (1 to 64) bits from `bit_offset` on; reads only the bytes
// that hold them.
[[nodiscard]] inline std::uint64_t ReadBitField(const std::uint8_t* payload, std::size_t bit_offset,
                                                std::size_t bit_length) noexcept {
    const std::size_t first = bit_offset / 8U;
    const std::size_t last = (bit_offset + bit_length - 1U) / 8U;
    const std::size_t shift = bit_offset % 8U;
    std::uint64_t value = static_cast<std::uint64_t>(payload[first]) >> shift;
    for (std::size_t byte = first + 1U; byte <= last; ++byte) {
        // Bit position of this byte's bit 0 within the value: 8 - shift ... 64.
        const std::size_t position = (byte - first) * 8U - shift;
        value |= static_cast<std::uint64_t>(payload[byte]) << position;
    }
    return value & FieldMask(bit_length);
}

// Writes the low `bit_length` (1 to 64) bits of `raw` from `bit_offset` on,
// leaving every other bit of the payload as it was.
inline void WriteBitField(std::uint8_t* payload, std::size_t bit_offset, std::size_t bit_length,
                          std::uint64_t raw) noexcept {
    std::size_t done = 0U;
    while (done < bit_length) {
        const std::size_t bit = bit_offset + done;
        const std::size_t in_byte = bit % 8U;
        const std::size_t take =
            (8U - in_byte) < (bit_length - done) ? 8U - in_byte : bit_length - done;
        const auto mask = static_cast<std::uint8_t>(((1U << take) - 1U) << in_byte);
        const auto part = static_cast<std::uint8_t>(((raw >> done) << in_byte) & mask);
        std::uint8_t& target = payload[bit / 8U];
        target = static_cast<std::uint8_t>((target & static_cast<std::uint8_t>(~mask)) | part);
        done += take;
    }
}

}  // namespace orx::e2e::detail

#pragma GCC visibility pop

#endif  // ORX_E2E_SRC_BIT_FIELD_H_
