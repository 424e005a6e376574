/*
 * Each overload hands one check of a received signal group to the protection object's
 * CheckAndDecode. Without a length from the caller, the protection's own payload_buffer_length()
 * counts as received; the pointer form tests for null and then joins the reference form.
 */
#include "orx/e2e/check_signal_group.h"

namespace orx::e2e {

CheckResult CheckSignalGroup(const SignalGroupContext& context, SignalStorageBuffer& storage,
                             bool new_data, E2eProtectionProfile5& protection) {
    return protection.CheckAndDecode(context, storage, new_data,
                                     protection.payload_buffer_length());
}

CheckResult CheckSignalGroup(const SignalGroupContext& context, SignalStorageBuffer& storage,
                             bool new_data, E2eProtectionProfile5* protection) {
    if (protection == nullptr) {
        // No check runs on this path, so zeroing keeps values of an earlier read out of the
        // storage.
        FillWithZeros(storage);
        return {orx::afw::core::ErrorCode::kBadArgument,
                orx::afw::core::SignalPropertyStatusCode::kNotAvailable};
    }
    return CheckSignalGroup(context, storage, new_data, *protection);
}

CheckResult CheckSignalGroup(const SignalGroupContext& context, SignalStorageBuffer& storage,
                             bool new_data, E2eProtectionProfile5& protection,
                             std::size_t received_length) {
    return protection.CheckAndDecode(context, storage, new_data, received_length);
}

}  // namespace orx::e2e
