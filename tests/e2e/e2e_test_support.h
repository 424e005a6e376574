// Helpers of the E2E library's tests: independent bit-by-bit references for
// the CRC and for bit fields, access to the generated signal database, and
// builders of small hand-made tables for the cases the database lacks.
#ifndef FSRL_TESTS_E2E_E2E_TEST_SUPPORT_H_
#define FSRL_TESTS_E2E_E2E_TEST_SUPPORT_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "initialfrontsideradarlefthal_e2e_database.h"
#include "orx/e2e/e2e_codec_types.h"
#include "orx/e2e/signal_group_context.h"

namespace e2e_test {

using Bytes = std::vector<std::uint8_t>;

// CRC-16/CCITT-FALSE one bit at a time, as the standard defines it.
inline std::uint16_t ReferenceCrc16(const std::uint8_t* data, std::size_t length,
                                    std::uint16_t crc = 0xFFFFU) {
    for (std::size_t i = 0; i < length; ++i) {
        crc = static_cast<std::uint16_t>(crc ^ (data[i] << 8));
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000U) != 0U ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021U)
                                        : static_cast<std::uint16_t>(crc << 1);
        }
    }
    return crc;
}

// Profile 5 CRC of a payload with the header at byte 0.
inline std::uint16_t ReferenceProfile5Crc(const Bytes& payload, std::uint16_t data_id) {
    std::uint16_t crc = ReferenceCrc16(payload.data() + 2, payload.size() - 2);
    const std::uint8_t id[2] = {static_cast<std::uint8_t>(data_id & 0xFFU),
                                static_cast<std::uint8_t>(data_id >> 8)};
    return ReferenceCrc16(id, 2, crc);
}

// The little-endian bit field, one bit at a time.
inline std::uint64_t ReferenceReadBits(const std::uint8_t* payload, std::size_t bit_offset,
                                       std::size_t bit_length) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bit_length; ++i) {
        const std::size_t bit = bit_offset + i;
        const std::uint64_t set = (payload[bit / 8] >> (bit % 8)) & 1U;
        value |= set << i;
    }
    return value;
}

// Writes the low `bit_length` bits of `value` as a little-endian bit field,
// one bit at a time.
inline void ReferenceWriteBits(std::uint8_t* payload, std::size_t bit_offset,
                               std::size_t bit_length, std::uint64_t value) {
    for (std::size_t i = 0; i < bit_length; ++i) {
        const std::size_t bit = bit_offset + i;
        const auto mask = static_cast<std::uint8_t>(1U << (bit % 8));
        if (((value >> i) & 1U) != 0U) {
            payload[bit / 8] = static_cast<std::uint8_t>(payload[bit / 8] | mask);
        } else {
            payload[bit / 8] = static_cast<std::uint8_t>(payload[bit / 8] & ~mask);
        }
    }
}

// raw * scale + offset as two rounded double operations, whatever the
// compiler's contraction setting.
inline double ReferenceScale(std::uint64_t raw, double scale, double offset) {
    volatile double product = static_cast<double>(raw) * scale;
    volatile double sum = product + offset;
    return sum;
}

inline const SignalAdapter_SignalGroup* Groups() {
    return initialfrontsideradarlefthal::initialfrontsideradarlefthal_signal_groups;
}
inline const SignalAdapter_Signal* Signals() {
    return initialfrontsideradarlefthal::initialfrontsideradarlefthal_signals;
}
constexpr unsigned kGroupCount = 52;
constexpr unsigned kFirstObjectGroup = 40;
constexpr unsigned kStatusGroup1 = 50;
constexpr unsigned kStatusGroup2 = 51;

inline orx::e2e::SignalGroupContext DatabaseContext(unsigned index) {
    return orx::e2e::InitializeSignalGroup(index, Groups(), Signals(), nullptr);
}

inline std::string NameOf(const std::uint8_t (&name)[129]) {
    const auto* text = reinterpret_cast<const char*>(name);
    return std::string(text, std::find(text, text + 129, '\0'));
}

// Index within its group of the signal whose name is group name + role.
inline std::size_t SignalIndex(const orx::e2e::SignalGroupContext& context, std::string_view role) {
    const std::string wanted = NameOf(context.signal_group_->name) + std::string(role);
    for (std::size_t i = 0; i < context.signal_group_->nbr_of_signals; ++i) {
        if (NameOf(context.signals_[i].name) == wanted) {
            return i;
        }
    }
    throw std::logic_error("no signal " + wanted);
}

inline Bytes RandomBytes(std::mt19937& random, std::size_t length) {
    Bytes bytes(length);
    for (auto& byte : bytes) {
        byte = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

// A hand-made database of one group: the group entry and its signals.
struct SmallDatabase {
    SignalAdapter_SignalGroup group{};
    std::vector<SignalAdapter_Signal> signals;

    orx::e2e::SignalGroupContext Context() const {
        return orx::e2e::InitializeSignalGroup(0, &group, signals.data(), nullptr);
    }
};

inline void CopyName(std::uint8_t (&target)[129], std::string_view name) {
    std::memset(target, 0, sizeof(target));
    std::memcpy(target, name.data(), std::min<std::size_t>(name.size(), 128));
}

// A Profile 5 group of `length_bytes` bytes, header at byte 0.
inline SignalAdapter_SignalGroup MakeGroup(std::string_view name, std::size_t length_bytes,
                                           std::uint16_t data_id = 0x1234U) {
    SignalAdapter_SignalGroup group{};
    CopyName(group.name, name);
    group.profile_name = SIGNAL_DB_E2E_PROFILE_05;
    group.data_id = data_id;
    group.data_length = static_cast<std::uint16_t>(length_bytes * 8);
    group.max_delta_counter = 14;
    return group;
}

// An unscaled unsigned signal; limits tested when `tested`.
inline SignalAdapter_Signal MakeUnsigned(std::string_view name, int bit_offset, unsigned bits,
                                         std::uint64_t min = 0, std::uint64_t max = ~0ULL,
                                         bool tested = false) {
    SignalAdapter_Signal signal{};
    CopyName(signal.name, name);
    signal.flags =
        static_cast<std::uint8_t>(SIGNAL_DB_SIGNAL_FLAGS_HAS_CODEC_INFO |
                                  (tested ? 0 : SIGNAL_DB_SIGNAL_FLAGS_SKIP_MIN_MAX_CALC));
    signal.value_type = SIGNAL_DB_SIGNAL_VALUE_TYPE_UNSIGNED_INTEGER;
    signal.value_byte_length = 8;
    signal.value_min_max = {SignalAdapter_SignalValue::FromUnsigned(min),
                            SignalAdapter_SignalValue::FromUnsigned(max)};
    signal.codec_flags = SIGNAL_DB_SIGNAL_CODEC_FLAGS_LITTLE_ENDIAN |
                         SIGNAL_DB_SIGNAL_CODEC_FLAGS_SKIP_FACTOR_OFFSET_CALC;
    signal.codec_type = SIGNAL_DB_SIGNAL_CODEC_VALUE_TYPE_UNSIGNED_INTEGER;
    signal.value_factor_offset = {SignalAdapter_SignalValue::FromUnsigned(1),
                                  SignalAdapter_SignalValue::FromUnsigned(0)};
    signal.value_relative_bit_offset = static_cast<std::int16_t>(bit_offset);
    signal.value_bit_length = static_cast<std::uint16_t>(bits);
    return signal;
}

// A scaled FLOAT signal with tested limits.
inline SignalAdapter_Signal MakeScaled(std::string_view name, int bit_offset, unsigned bits,
                                       double scale, double offset, double min, double max) {
    SignalAdapter_Signal signal = MakeUnsigned(name, bit_offset, bits);
    signal.flags = SIGNAL_DB_SIGNAL_FLAGS_HAS_CODEC_INFO;
    signal.value_type = SIGNAL_DB_SIGNAL_VALUE_TYPE_FLOAT;
    signal.value_min_max = {SignalAdapter_SignalValue::FromDouble(min),
                            SignalAdapter_SignalValue::FromDouble(max)};
    signal.codec_flags = SIGNAL_DB_SIGNAL_CODEC_FLAGS_LITTLE_ENDIAN |
                         SIGNAL_DB_SIGNAL_CODEC_FLAGS_FACTOR_OFFSET_FLOAT;
    signal.value_factor_offset = {SignalAdapter_SignalValue::FromDouble(scale),
                                  SignalAdapter_SignalValue::FromDouble(offset)};
    return signal;
}

// Numbers the signals' slots by position and sets the group's signal count
// and storage size.
inline SmallDatabase MakeDatabase(SignalAdapter_SignalGroup group,
                                  std::vector<SignalAdapter_Signal> signals) {
    for (std::size_t i = 0; i < signals.size(); ++i) {
        signals[i].value_storage_start_index = static_cast<std::uint16_t>(i);
    }
    group.nbr_of_signals = static_cast<std::uint16_t>(signals.size());
    group.signal_values_storage_total_size = static_cast<std::uint32_t>(8 * signals.size());
    return SmallDatabase{group, std::move(signals)};
}

}  // namespace e2e_test

#endif  // FSRL_TESTS_E2E_E2E_TEST_SUPPORT_H_
