// The library's side of the test controls in orx/testing/e2e_faults.h.
#ifndef ORX_E2E_SRC_E2E_FAULTS_INTERNAL_H_
#define ORX_E2E_SRC_E2E_FAULTS_INTERNAL_H_

#include "orx/e2e/e2e_codec_types.h"

namespace orx::e2e::detail {

// Whether a test control makes Create fail for `group`; counts the refusal.
[[nodiscard]] bool TakeCreateFault(const SignalAdapter_SignalGroup& group);

// Whether a test control asks for plans without lane groups.
[[nodiscard]] bool LanesTurnedOff() noexcept;

}  // namespace orx::e2e::detail

#endif  // ORX_E2E_SRC_E2E_FAULTS_INTERNAL_H_
