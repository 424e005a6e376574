#include "orx/e2e/signal_group_context.h"

namespace orx::e2e {

SignalGroupContext InitializeSignalGroup(unsigned int index,
                                         const SignalAdapter_SignalGroup* groups,
                                         const SignalAdapter_Signal* signals,
                                         const SignalAdapter_Signal* zel_sorted) {
    if (groups == nullptr || signals == nullptr) {
        return SignalGroupContext{nullptr, nullptr, nullptr, nullptr, nullptr};
    }
    const SignalAdapter_SignalGroup* group = groups + index;
    const SignalAdapter_Signal* zel_first =
        zel_sorted == nullptr ? nullptr : zel_sorted + group->signal_start_index;
    return SignalGroupContext{group, signals + group->signal_start_index, zel_first, signals,
                              zel_sorted};
}

}  // namespace orx::e2e
