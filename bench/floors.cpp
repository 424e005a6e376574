// Compiled with -ffp-contract=off, like the E2E library: raw * scale and
// + offset stay two rounded operations, so both decode the same bits.
#include "floors.h"

#include <array>
#include <cstring>

namespace fsrl_bench {
namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the floor loads little-endian words");

using Value = SignalAdapter_SignalValue;
using Tables = std::array<std::array<std::uint16_t, 256>, 8>;

constexpr Tables MakeTables() {
    Tables tables{};
    for (std::size_t byte = 0U; byte < 256U; ++byte) {
        auto crc = static_cast<std::uint16_t>(byte << 8U);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000U) != 0U ? static_cast<std::uint16_t>((crc << 1U) ^ 0x1021U)
                                        : static_cast<std::uint16_t>(crc << 1U);
        }
        tables[0][byte] = crc;
    }
    for (std::size_t slice = 1U; slice < 8U; ++slice) {
        for (std::size_t byte = 0U; byte < 256U; ++byte) {
            const std::uint16_t previous = tables[slice - 1U][byte];
            tables[slice][byte] =
                static_cast<std::uint16_t>((previous << 8U) ^ tables[0][previous >> 8U]);
        }
    }
    return tables;
}

constexpr Tables kTables = MakeTables();

inline std::uint16_t CrcByte(std::uint8_t byte, std::uint16_t crc) noexcept {
    return static_cast<std::uint16_t>((crc << 8U) ^ kTables[0][(crc >> 8U) ^ byte]);
}

inline std::uint16_t Crc(const std::uint8_t* data, std::size_t length, std::uint16_t crc) noexcept {
    for (; length >= 8U; data += 8U, length -= 8U) {
        crc = static_cast<std::uint16_t>(
            kTables[7][data[0] ^ (crc >> 8U)] ^ kTables[6][data[1] ^ (crc & 0xFFU)] ^
            kTables[5][data[2]] ^ kTables[4][data[3]] ^ kTables[3][data[4]] ^ kTables[2][data[5]] ^
            kTables[1][data[6]] ^ kTables[0][data[7]]);
    }
    for (; length != 0U; ++data, --length) {
        crc = CrcByte(*data, crc);
    }
    return crc;
}

// The raw field of `kBits` bits from payload bit `kBit` of a 48-byte payload,
// by one 64-bit load that stays inside the payload.
template <unsigned kBit, unsigned kBits>
inline std::uint64_t Field(const std::uint8_t* payload) noexcept {
    constexpr unsigned kLastLoad = kDetectionPayloadLength - 8U;
    constexpr unsigned kLoad = kBit / 8U < kLastLoad ? kBit / 8U : kLastLoad;
    constexpr unsigned kShift = kBit - kLoad * 8U;
    static_assert(kShift + kBits <= 64U);
    std::uint64_t word = 0U;
    std::memcpy(&word, payload + kLoad, sizeof(word));
    return (word >> kShift) & ((std::uint64_t{1} << kBits) - 1U);
}

template <unsigned kBit, unsigned kBits>
inline Value Scaled(const std::uint8_t* payload, double scale, double offset) noexcept {
    // Through a signed integer: fields are narrow, and the signed conversion
    // is one instruction where the unsigned one is not.
    const auto raw = static_cast<std::int64_t>(Field<kBit, kBits>(payload));
    const double product = static_cast<double>(raw) * scale;
    return Value::FromDouble(product + offset);
}

template <unsigned kBit, unsigned kBits>
inline Value Unscaled(const std::uint8_t* payload) noexcept {
    return Value::FromUnsigned(Field<kBit, kBits>(payload));
}

// The nine signals of detection slot `kSlot`, in the signal table's order.
template <unsigned kSlot>
inline void DecodeDetection(const std::uint8_t* payload, Value* values) noexcept {
    constexpr unsigned kBase = 32U + 69U * kSlot;
    Value* out = values + 3U + 9U * kSlot;
    out[0] = Scaled<kBase, 8>(payload, 0.004, -0.5);           // elevation
    out[1] = Scaled<kBase + 8U, 15>(payload, 0.01, 0.0);       // range
    out[2] = Unscaled<kBase + 23U, 2>(payload);                // mode
    out[3] = Scaled<kBase + 25U, 12>(payload, 0.001, -2.0);    // azimuth
    out[4] = Scaled<kBase + 37U, 7>(payload, 0.5, 0.0);        // signal-to-noise ratio
    out[5] = Scaled<kBase + 44U, 14>(payload, 0.025, -106.0);  // range rate
    out[6] = Unscaled<kBase + 58U, 2>(payload);                // quality
    out[7] = Unscaled<kBase + 60U, 1>(payload);                // dynamic property
    out[8] = Scaled<kBase + 61U, 8>(payload, 0.315, -40.005);  // radar cross-section
}

}  // namespace

std::uint16_t FloorCrc16(const std::uint8_t* data, std::size_t length, std::uint16_t crc) noexcept {
    return Crc(data, length, crc);
}

bool StraightLineDetectionDecoder::CheckAndDecode(const std::uint8_t* payload,
                                                  Value* values) noexcept {
    std::uint16_t crc = Crc(payload + 2, kDetectionPayloadLength - 2U, 0xFFFFU);
    crc = CrcByte(static_cast<std::uint8_t>(data_id_ & 0xFFU), crc);
    crc = CrcByte(static_cast<std::uint8_t>(data_id_ >> 8U), crc);
    const auto received_crc = static_cast<std::uint16_t>(payload[0] | (payload[1] << 8U));
    bool accepted = false;
    if (received_crc == crc) {
        const auto delta = static_cast<std::uint8_t>(payload[2] - counter_);
        counter_ = payload[2];
        accepted = delta >= 1U && delta <= 14U;
    }
    values[0] = Unscaled<0, 16>(payload);  // CRC
    values[1] = Unscaled<16, 8>(payload);  // counter
    values[2] = Unscaled<24, 8>(payload);  // scan id
    DecodeDetection<0>(payload, values);
    DecodeDetection<1>(payload, values);
    DecodeDetection<2>(payload, values);
    DecodeDetection<3>(payload, values);
    DecodeDetection<4>(payload, values);
    return accepted;
}

}  // namespace fsrl_bench
