/*
 * Offers the Profile 5 check to callers outside the library and turns a group's bit-based
 * description into the byte-based configuration the check needs. The CRC and the check forward to
 * the inline functions that the group check also uses, so both give the same verdicts.
 */
#include "orx/e2e/profile5.h"

#include "profile5_internal.h"

namespace orx::e2e {

E2E_PCheckStatusType ToCheckStatus(Profile5Status status) noexcept {
    return detail::ToCheckStatusInline(status);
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
    // The header is two CRC bytes and a counter. In a 16-byte payload it may start at byte 13 at
    // the latest.
    if (header + kHeaderBytes > length) {
        return std::nullopt;
    }
    return Profile5Config{group.data_id, length, header, group.max_delta_counter};
}

std::uint16_t Profile5Crc(const Profile5Config& config, const std::uint8_t* payload) noexcept {
    return detail::Profile5CrcInline(config, payload);
}

// The counter step wraps at 256: from 254 to 1 is a step of 3.
Profile5Status Profile5Receiver::Check(const Profile5Config& config, const std::uint8_t* payload,
                                       std::size_t received_length, bool new_data) noexcept {
    return detail::CheckProfile5(config, payload, received_length, new_data, counter_);
}

}  // namespace orx::e2e
