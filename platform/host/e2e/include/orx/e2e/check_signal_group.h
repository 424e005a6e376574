// CheckSignalGroup: the E2E check and decoding of one read of a signal group.
//
// The reader copies the group's bytes into the protection's payload buffer,
// reserves a SignalStorageBuffer and calls CheckSignalGroup, which checks the
// bytes by E2E Profile 5 with the group's parameters, updates the
// protection's receiver state and decodes every signal of the group into the
// storage, slot k for signal k, whatever the verdict. The verdicts are those
// of E2eProtectionProfile5::CheckAndDecode: the code is kSuccess when the
// group is accepted; the extended status tells the E2E outcome.
//
// Threads: calls for one group must not run concurrently; calls for
// different groups may. Allocates nothing.
#ifndef ORX_E2E_CHECK_SIGNAL_GROUP_H_
#define ORX_E2E_CHECK_SIGNAL_GROUP_H_

#include <cstddef>

#include "orx/e2e/e2e_protection.h"
#include "orx/e2e/signal_group_context.h"
#include "orx/e2e/signal_storage_buffer.h"

namespace orx::e2e {

// The payload buffer holds a whole payload (Length bytes) when `new_data`.
[[nodiscard]] CheckResult CheckSignalGroup(const SignalGroupContext& context,
                                           SignalStorageBuffer& storage, bool new_data,
                                           E2eProtectionProfile5& protection);

// As above; a null protection gives (kBadArgument, kNotAvailable) with zeros
// in the storage, up to min(capacity, storage.elements).
[[nodiscard]] CheckResult CheckSignalGroup(const SignalGroupContext& context,
                                           SignalStorageBuffer& storage, bool new_data,
                                           E2eProtectionProfile5* protection);

// For a reader that knows how many bytes it received into the payload buffer:
// a length other than the group's Length is an ERROR (kFailure, kE2eWrongCRC).
[[nodiscard]] CheckResult CheckSignalGroup(const SignalGroupContext& context,
                                           SignalStorageBuffer& storage, bool new_data,
                                           E2eProtectionProfile5& protection,
                                           std::size_t received_length);

}  // namespace orx::e2e

#endif  // ORX_E2E_CHECK_SIGNAL_GROUP_H_
