// Filling a BoundedVector of decoded values without a bounds check per value.
//
// The vector grows only by appending. These helpers append `count` values to
// a vector whose capacity the caller has checked; the compiler is told that
// every append finds the vector at its index and below its capacity, so the
// loop of zeros becomes one memset and the size is set once.
//
// Threads: they touch only the caller's vector.
#ifndef ORX_E2E_SRC_VALUE_STORAGE_H_
#define ORX_E2E_SRC_VALUE_STORAGE_H_

#include <cstddef>
#include <utility>

#include "orx/e2e/e2e_codec_types.h"
#include "orx/memory/bounded_vector.h"

// Hidden: calls from the library to what is not inlined stay direct.
#pragma GCC visibility push(hidden)

namespace orx::e2e::detail {

using Values = orx::memory::BoundedVector<SignalAdapter_SignalValue>;

// Clears `values` (capacity at least `count`) and appends value(i) for i in
// [0, count).
template <typename ValueOf>
void Refill(Values& values, std::size_t count, ValueOf value) noexcept {
    // A local vector: stores of values cannot reach its size, as they could
    // reach the caller's.
    Values local{std::move(values)};
    local.clear();
    if (local.capacity() < count) {
        __builtin_unreachable();
    }
    for (std::size_t index = 0U; index < count; ++index) {
        if (local.size() != index) {
            __builtin_unreachable();
        }
        local.push_back(value(index));
    }
    values = std::move(local);
}

inline void RefillWithZeros(Values& values, std::size_t count) noexcept {
    Refill(values, count, [](std::size_t) { return SignalAdapter_SignalValue::FromUnsigned(0U); });
}

}  // namespace orx::e2e::detail

#pragma GCC visibility pop

#endif  // ORX_E2E_SRC_VALUE_STORAGE_H_
