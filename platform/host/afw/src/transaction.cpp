// Per-thread stores of begin-transaction callbacks.
#include "orx/afw/core/transaction.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <utility>

#include "orx/testing/transaction_controls.h"

namespace orx::afw::core {
namespace {

// Holds one-shot callbacks for each thread until that thread begins its next transaction.
// AddBeginTransactionCallback() appends to the calling thread's fixed-size store, and Begin()
// empties it and runs the callbacks in the order they were added. The dispatch queue calls Begin()
// before it executes a valid task. The stores need no lock because they are per thread; the
// injected fault is shared by all threads and so is atomic.
struct CallbackStore {
    std::array<Transaction::BeginCallback, Transaction::kCallbackCapacity> callbacks{};
    std::size_t count{0U};
};

CallbackStore& ThisThreadStore() noexcept {
    // Lives until the thread ends; callbacks still waiting then are destroyed unrun.
    thread_local CallbackStore store;
    return store;
}

// kSuccess (0) while no fault is injected.
std::atomic<std::int32_t> g_registration_fault{0};

}  // namespace

ErrorCode Transaction::AddBeginTransactionCallback(BeginCallback callback) {
    const auto fault = static_cast<ErrorCode>(g_registration_fault.load());
    if (IsError(fault)) {
        return fault;
    }
    if (!callback) {
        return ErrorCode::kBadArgument;
    }
    CallbackStore& store = ThisThreadStore();
    // A full store refuses the callback and keeps those it has.
    if (store.count == store.callbacks.size()) {
        return ErrorCode::kValueTooLarge;
    }
    store.callbacks[store.count] = std::move(callback);
    ++store.count;
    return ErrorCode::kSuccess;
}

void Transaction::Begin() {
    // Take the callbacks out first: what they register goes to the emptied
    // store and waits for the next beginning.
    CallbackStore& store = ThisThreadStore();
    std::array<BeginCallback, kCallbackCapacity> due{};
    const std::size_t count = store.count;
    for (std::size_t i = 0U; i < count; ++i) {
        due[i] = std::move(store.callbacks[i]);
    }
    // If three callbacks are due and one registers another, the new one lands in slot 0.
    store.count = 0U;

    std::exception_ptr first_failure;
    for (std::size_t i = 0U; i < count; ++i) {
        try {
            due[i]();
        } catch (...) {
            if (!first_failure) {
                first_failure = std::current_exception();
            }
        }
    }
    // A failing callback does not hold back the others. The first exception is rethrown at the
    // end, and later ones are dropped.
    if (first_failure) {
        std::rethrow_exception(first_failure);
    }
}

}  // namespace orx::afw::core

namespace orx::testing {

// Counts the calling thread's callbacks only.
std::size_t PendingBeginTransactionCallbacks() noexcept {
    return afw::core::ThisThreadStore().count;
}

void SetBeginTransactionCallbackFault(afw::core::ErrorCode code) {
    // A success code is refused because it would inject nothing.
    if (!afw::core::IsError(code)) {
        throw std::invalid_argument{"a begin-transaction fault must be an error code"};
    }
    afw::core::g_registration_fault.store(afw::core::ToInt(code));
}

void ClearBeginTransactionCallbackFault() noexcept {
    afw::core::g_registration_fault.store(0);
}

}  // namespace orx::testing
