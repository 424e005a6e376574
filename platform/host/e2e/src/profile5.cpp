#include "orx/e2e/profile5.h"

#include "orx/e2e/crc16.h"

namespace orx::e2e {

E2E_PCheckStatusType ToCheckStatus(Profile5Status status) noexcept {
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

std::string_view ToString(Profile5Status status) noexcept {
    switch (status) {
        case Profile5Status::kOk:
            return "kOk";
        case Profile5Status::kNoNewData:
            return "kNoNewData";
        case Profile5Status::kError:
            return "kError";
        case Profile5Status::kRepeated:
            return "kRepeated";
        case Profile5Status::kOkSomeLost:
            return "kOkSomeLost";
        case Profile5Status::kWrongSequence:
            return "kWrongSequence";
    }
    return {};
}

std::optional<Profile5Config> Profile5ConfigOf(const SignalAdapter_SignalGroup& group) noexcept {
    constexpr std::size_t kHeaderBytes = 3U;
    if (group.profile_name != SIGNAL_DB_E2E_PROFILE_05 || group.data_length % 8U != 0U ||
        group.offset % 8U != 0U) {
        return std::nullopt;
    }
    const std::size_t length = group.data_length / 8U;
    const std::size_t header = group.offset / 8U;
    if (header + kHeaderBytes > length) {
        return std::nullopt;
    }
    return Profile5Config{group.data_id, length, header, group.max_delta_counter};
}

std::uint16_t Profile5Crc(const Profile5Config& config, const std::uint8_t* payload) noexcept {
    std::uint16_t crc = kCrc16Start;
    if (config.header_offset != 0U) {
        crc = Crc16(payload, config.header_offset, crc);
    }
    const std::size_t after_crc = config.header_offset + 2U;
    crc = Crc16(payload + after_crc, config.length - after_crc, crc);
    const std::uint8_t data_id[2] = {static_cast<std::uint8_t>(config.data_id & 0xFFU),
                                     static_cast<std::uint8_t>(config.data_id >> 8U)};
    return Crc16(data_id, sizeof(data_id), crc);
}

Profile5Status Profile5Receiver::Check(const Profile5Config& config, const std::uint8_t* payload,
                                       std::size_t received_length, bool new_data) noexcept {
    if (!new_data) {
        return Profile5Status::kNoNewData;
    }
    if (payload == nullptr || received_length != config.length) {
        return Profile5Status::kError;
    }
    const std::uint8_t* header = payload + config.header_offset;
    const auto received_crc =
        static_cast<std::uint16_t>(header[0] | static_cast<std::uint16_t>(header[1] << 8U));
    if (received_crc != Profile5Crc(config, payload)) {
        return Profile5Status::kError;
    }
    const std::uint8_t received_counter = header[2];
    const auto delta = static_cast<std::uint8_t>(received_counter - counter_);
    counter_ = received_counter;
    if (delta == 0U) {
        return Profile5Status::kRepeated;
    }
    if (delta == 1U) {
        return Profile5Status::kOk;
    }
    return delta <= config.max_delta_counter ? Profile5Status::kOkSomeLost
                                             : Profile5Status::kWrongSequence;
}

}  // namespace orx::e2e
