#include "orx/e2e/profile5_sender.h"

namespace orx::e2e {

using orx::afw::core::ErrorCode;

orx::afw::core::StatusOr<Profile5Sender> Profile5Sender::Create(const SignalGroupContext& context) {
    if (context.signal_group_ == nullptr) {
        return ErrorCode::kBadArgument;
    }
    const auto config = Profile5ConfigOf(*context.signal_group_);
    if (!config) {
        return ErrorCode::kBadArgument;
    }
    return Profile5Sender{*config};
}

orx::afw::core::Status Profile5Sender::Protect(orx::memory::span<std::uint8_t> payload) noexcept {
    if (payload.data() == nullptr || payload.size() != config_.length) {
        return ErrorCode::kBadArgument;
    }
    std::uint8_t* header = payload.data() + config_.header_offset;
    header[2] = counter_;
    const std::uint16_t crc = Profile5Crc(config_, payload.data());
    header[0] = static_cast<std::uint8_t>(crc & 0xFFU);
    header[1] = static_cast<std::uint8_t>(crc >> 8U);
    counter_ = static_cast<std::uint8_t>(counter_ + 1U);
    return ErrorCode::kSuccess;
}

}  // namespace orx::e2e
