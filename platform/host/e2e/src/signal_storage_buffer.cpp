#include "orx/e2e/signal_storage_buffer.h"

#include <algorithm>

namespace orx::e2e {

SignalStorageBuffer MakeSignalStorageBuffer(const SignalGroupContext& context) {
    const std::size_t elements =
        context.signal_group_ == nullptr
            ? 0U
            : static_cast<std::size_t>(context.signal_group_->signal_values_storage_total_size >>
                                       3U);
    SignalStorageBuffer buffer{elements, orx::memory::BoundedVector<SignalAdapter_SignalValue>{}};
    buffer.data.reserve(elements);
    return buffer;
}

void FillWithZeros(SignalStorageBuffer& storage) noexcept {
    storage.data.assign(std::min(storage.data.capacity(), storage.elements),
                        SignalAdapter_SignalValue::FromUnsigned(0U));
}

}  // namespace orx::e2e
