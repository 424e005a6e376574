// Test controls of transactions: see what a thread has registered, and make
// Transaction::AddBeginTransactionCallback fail.
//
// Threads: the fault is global to the process and may be set from any thread;
// the count is the calling thread's.
#ifndef ORX_TESTING_TRANSACTION_CONTROLS_H
#define ORX_TESTING_TRANSACTION_CONTROLS_H

#include <cstddef>

#include "orx/afw/core/error_code.h"

namespace orx::testing {

// Callbacks the calling thread has registered for its next Begin().
[[nodiscard]] std::size_t PendingBeginTransactionCallbacks() noexcept;

// Makes every AddBeginTransactionCallback, on every thread, return `code` and
// register nothing, until cleared. Throws std::invalid_argument if `code` is
// not an error: a fault must not report success without doing the work.
void SetBeginTransactionCallbackFault(afw::core::ErrorCode code);
void ClearBeginTransactionCallbackFault() noexcept;

}  // namespace orx::testing

#endif  // ORX_TESTING_TRANSACTION_CONTROLS_H
