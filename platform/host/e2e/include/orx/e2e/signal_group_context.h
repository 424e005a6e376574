// SignalGroupContext: where one signal group's entries lie in a signal
// database (a group table and a signal table, see e2e_codec_types.h).
//
// A context is five pointers into constant tables and owns nothing; the
// tables must outlive it. It is made once per group and handed unchanged to
// E2eProtectionProfile5::Create, CheckSignalGroup, GroupEncoder and
// Profile5Sender.
//
// Threads: a context is immutable; read it from any thread.
#ifndef ORX_E2E_SIGNAL_GROUP_CONTEXT_H_
#define ORX_E2E_SIGNAL_GROUP_CONTEXT_H_

#include "orx/e2e/e2e_codec_types.h"

namespace orx::e2e {

struct SignalGroupContext {
    // The group's entry in the group table; null for an empty context.
    const SignalAdapter_SignalGroup* signal_group_;
    // The group's first signal in the signal table.
    const SignalAdapter_Signal* signals_;
    // The group's first signal in the ZEL-sorted table; null without that table.
    const SignalAdapter_Signal* zel_sorted_signals_;
    // The start of the signal table and of the ZEL-sorted table.
    const SignalAdapter_Signal* signals_db_;
    const SignalAdapter_Signal* zel_sorted_signals_db_;
};

// The context of entry `index` of `groups`. `index` must name an entry of the
// table and the group's signals must lie in `signals`, as a generated
// database guarantees; neither can be checked here. With a null `groups` or
// `signals` the context is empty (every pointer null), which Create and
// CheckSignalGroup refuse. `zel_sorted` may be null.
[[nodiscard]] SignalGroupContext InitializeSignalGroup(unsigned int index,
                                                       const SignalAdapter_SignalGroup* groups,
                                                       const SignalAdapter_Signal* signals,
                                                       const SignalAdapter_Signal* zel_sorted);

}  // namespace orx::e2e

#endif  // ORX_E2E_SIGNAL_GROUP_CONTEXT_H_
