// SignalStorageBuffer: the decoded values of one read of a signal group, one
// 8-byte SignalAdapter_SignalValue per signal, slot k for the group's signal k.
//
// The reader reserves `data` (from the default memory resource) and hands it
// to CheckSignalGroup, which clears it and appends one value per signal; the
// check allocates nothing. The vector never grows past its reservation.
//
// Threads: a plain value; one thread at a time.
#ifndef ORX_E2E_SIGNAL_STORAGE_BUFFER_H_
#define ORX_E2E_SIGNAL_STORAGE_BUFFER_H_

#include <cstddef>

#include "orx/e2e/e2e_codec_types.h"
#include "orx/e2e/signal_group_context.h"
#include "orx/memory/bounded_vector.h"

namespace orx::e2e {

struct SignalStorageBuffer {
    // Number of slots: the group's signal_values_storage_total_size / 8.
    std::size_t elements;
    orx::memory::BoundedVector<SignalAdapter_SignalValue> data;
};

// A buffer for the group of `context`, `data` reserved to `elements` slots
// from the default memory resource (one allocation). An empty context gives
// an empty buffer.
[[nodiscard]] SignalStorageBuffer MakeSignalStorageBuffer(const SignalGroupContext& context);

// Clears `data` and appends zero values up to min(capacity, elements), so that
// a reader never sees undetermined slots. Allocates nothing.
void FillWithZeros(SignalStorageBuffer& storage) noexcept;

}  // namespace orx::e2e

#endif  // ORX_E2E_SIGNAL_STORAGE_BUFFER_H_
