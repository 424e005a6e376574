// The installed check observer, read on every check.
#ifndef ORX_E2E_CHECK_OBSERVER_INTERNAL_H_
#define ORX_E2E_CHECK_OBSERVER_INTERNAL_H_

#include <atomic>

#include "orx/e2e/check_observer.h"

namespace orx::e2e::detail {

extern std::atomic<CheckObserver*> g_check_observer;

// Reports a check to the observer, if one is installed.
inline void ReportCheck(const CheckReport& report) noexcept {
    CheckObserver* const observer = g_check_observer.load(std::memory_order_relaxed);
    if (observer != nullptr) {
        observer->OnCheck(report);
    }
}

}  // namespace orx::e2e::detail

#endif  // ORX_E2E_CHECK_OBSERVER_INTERNAL_H_
