#include "orx/e2e/e2e_protection.h"

#include <cstring>
#include <new>

#include "e2e_faults_internal.h"

namespace orx::e2e {

using orx::afw::core::ErrorCode;
using orx::afw::core::SignalPropertyStatusCode;

E2eProtection::E2eProtection(SignalAdapter_E2eProfile profile, std::size_t protection_size,
                             std::size_t payload_buffer_length)
    : profile_{profile},
      protection_size_{protection_size},
      payload_buffer_length_{payload_buffer_length},
      payload_buffer_{AllocateBuffer(payload_buffer_length)} {}

E2eProtection::Buffer E2eProtection::AllocateBuffer(std::size_t length) {
    if (length == 0U) {
        return Buffer{};
    }
    pmr::memory_resource* resource = pmr::GetDefaultResource();
    void* block = resource->allocate(length, 1U);
    std::memset(block, 0, length);
    return Buffer{static_cast<std::uint8_t*>(block),
                  pmr::SizedAllocatorDeleter{static_cast<std::uint32_t>(length), 1U, resource}};
}

E2eProtectionProfile5Ptr E2eProtectionProfile5::Create(const SignalGroupContext& context) {
    if (context.signal_group_ == nullptr) {
        return nullptr;
    }
    const auto config = Profile5ConfigOf(*context.signal_group_);
    if (!config || detail::TakeCreateFault(*context.signal_group_)) {
        return nullptr;
    }
    try {
        auto protection = pmr::MakeUnique<E2eProtectionProfile5>(pmr::GetDefaultResource(),
                                                                 ConstructionTag{}, config->length);
        if (!protection->Initialize(context)) {
            return nullptr;
        }
        return protection;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

E2eProtectionProfile5::E2eProtectionProfile5(ConstructionTag, std::size_t payload_length)
    : E2eProtection{SIGNAL_DB_E2E_PROFILE_05, kProtectionDataSize, payload_length} {}

bool E2eProtectionProfile5::Initialize(const SignalGroupContext& context) {
    const SignalAdapter_SignalGroup* group = context.signal_group_;
    if (group == nullptr) {
        return false;
    }
    const auto config = Profile5ConfigOf(*group);
    if (!config || config->length != payload_buffer_length()) {
        return false;
    }
    if (!plan_.Build(context.signals_, group->nbr_of_signals, config->length)) {
        return false;
    }
    group_ = group;
    config_ = *config;
    Reset();
    return true;
}

void E2eProtectionProfile5::Reset() noexcept {
    receiver_.Reset();
    last_status_ = Profile5Status::kNoNewData;
    last_data_accepted_ = false;
    out_of_limits_total_ = 0U;
    last_out_of_limits_ = 0U;
    set_check_op_status(E2E_P_NOTAVAILABLE);
    std::memset(payload_buffer(), 0, payload_buffer_length());
}

namespace {

CheckResult Verdict(Profile5Status status, bool last_data_accepted) noexcept {
    switch (status) {
        case Profile5Status::kOk:
        case Profile5Status::kOkSomeLost:
            return {ErrorCode::kSuccess, SignalPropertyStatusCode::kE2eOk};
        case Profile5Status::kNoNewData:
            return {last_data_accepted ? ErrorCode::kSuccess : ErrorCode::kNotAvailable,
                    SignalPropertyStatusCode::kE2eNoNewData};
        case Profile5Status::kRepeated:
            return {ErrorCode::kFailure, SignalPropertyStatusCode::kE2eRepeated};
        case Profile5Status::kWrongSequence:
            return {ErrorCode::kFailure, SignalPropertyStatusCode::kE2eWrongSequence};
        case Profile5Status::kError:
            break;
    }
    return {ErrorCode::kFailure, SignalPropertyStatusCode::kE2eWrongCRC};
}

}  // namespace

CheckResult E2eProtectionProfile5::CheckAndDecode(const SignalGroupContext& context,
                                                  SignalStorageBuffer& storage, bool new_data,
                                                  std::size_t received_length) {
    if (context.signal_group_ != group_ || group_ == nullptr ||
        storage.data.capacity() < plan_.size()) {
        FillWithZeros(storage);
        return {ErrorCode::kBadArgument, SignalPropertyStatusCode::kNotAvailable};
    }
    const Profile5Status status =
        receiver_.Check(config_, payload_buffer(), received_length, new_data);
    last_status_ = status;
    set_check_op_status(ToCheckStatus(status));
    const bool accepted = status == Profile5Status::kOk || status == Profile5Status::kOkSomeLost;
    if (new_data) {
        last_data_accepted_ = accepted;
    }
    last_out_of_limits_ = plan_.Decode(payload_buffer(), storage.data);
    if (accepted) {
        out_of_limits_total_ += last_out_of_limits_;
    }
    return Verdict(status, last_data_accepted_);
}

}  // namespace orx::e2e
