// The Profile 5 CRC and receiver check as inline functions, shared by the
// exported Profile5Crc and Profile5Receiver and by the group check, which
// inlines them on its hot path.
//
// Threads: pure functions; the check changes only the counter it is given.
#ifndef ORX_E2E_SRC_PROFILE5_INTERNAL_H_
#define ORX_E2E_SRC_PROFILE5_INTERNAL_H_

#include <cstddef>
#include <cstdint>

#include "crc16_internal.h"
#include "orx/e2e/crc16.h"
#include "orx/e2e/profile5.h"

// Hidden: calls from the library to what is not inlined stay direct.
#pragma GCC visibility push(hidden)

namespace orx::e2e::detail {

[[nodiscard]] inline E2E_PCheckStatusType ToCheckStatusInline(Profile5Status status) noexcept {
    switch (status) {
        case Profile5Status::kOk:
        case Profile5Status::kOkSomeLost:
            return E2E_P_OK;
        case Profile5Status::kRepeated:
            return E2E_P_REPEATED;
        case Profile5Status::kWrongSequence:
            return E2E_P_WRONGSEQUENCE;
        case Profile5Status::kNoNewData:
            return E2E_P_NONEWDATA;
        case Profile5Status::kError:
            return E2E_P_ERROR;
    }
    return E2E_P_ERROR;
}

[[nodiscard]] inline std::uint16_t Profile5CrcInline(const Profile5Config& config,
                                                     const std::uint8_t* payload) noexcept {
    std::uint16_t crc = kCrc16Start;
    if (config.header_offset != 0U) {
        crc = Crc16Inline(payload, config.header_offset, crc);
    }
    const std::size_t after_crc = config.header_offset + 2U;
    crc = Crc16Inline(payload + after_crc, config.length - after_crc, crc);
    // The Data ID, low byte first.
    return Crc16StepTwo(static_cast<std::uint8_t>(config.data_id & 0xFFU),
                        static_cast<std::uint8_t>(config.data_id >> 8U), crc);
}

// The receiver's check of Profile5Receiver::Check, on the receiver's `counter`.
[[nodiscard]] inline Profile5Status CheckProfile5(const Profile5Config& config,
                                                  const std::uint8_t* payload,
                                                  std::size_t received_length, bool new_data,
                                                  std::uint8_t& counter) noexcept {
    if (!new_data) {
        return Profile5Status::kNoNewData;
    }
    if (payload == nullptr || received_length != config.length) {
        return Profile5Status::kError;
    }
    const std::uint8_t* header = payload + config.header_offset;
    const auto received_crc =
        static_cast<std::uint16_t>(header[0] | static_cast<std::uint16_t>(header[1] << 8U));
    if (received_crc != Profile5CrcInline(config, payload)) {
        return Profile5Status::kError;
    }
    const std::uint8_t received_counter = header[2];
    const auto delta = static_cast<std::uint8_t>(received_counter - counter);
    counter = received_counter;
    if (delta == 0U) {
        return Profile5Status::kRepeated;
    }
    if (delta == 1U) {
        return Profile5Status::kOk;
    }
    return delta <= config.max_delta_counter ? Profile5Status::kOkSomeLost
                                             : Profile5Status::kWrongSequence;
}

}  // namespace orx::e2e::detail

#pragma GCC visibility pop

#endif  // ORX_E2E_SRC_PROFILE5_INTERNAL_H_
