#include "orx/e2e/check_observer.h"

#include "check_observer_internal.h"

namespace orx::e2e {

namespace detail {
std::atomic<CheckObserver*> g_check_observer{nullptr};
}  // namespace detail

CheckObserver* SetCheckObserver(CheckObserver* observer) noexcept {
    return detail::g_check_observer.exchange(observer, std::memory_order_acq_rel);
}

}  // namespace orx::e2e
