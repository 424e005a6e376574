// Transaction: the framework's unit of consistent reading.
//
// A dispatch queue begins a transaction on its thread before each task it
// runs; a test or a tool may also begin one explicitly. Components that share
// state for the length of a transaction (a cache refreshed once per
// transaction) register a begin-transaction callback to learn when the next
// transaction begins.
//
// Callbacks are one-shot and kept per thread: a callback runs at the next
// Begin() on the thread that registered it, and is then forgotten. A callback
// registered while Begin() runs callbacks waits for the Begin() after. The
// store has a fixed capacity and never allocates.
//
// Threads: both functions work on the calling thread's own store only.
#ifndef ORX_AFW_CORE_TRANSACTION_H
#define ORX_AFW_CORE_TRANSACTION_H

#include <cstddef>

#include "orx/afw/core/error_code.h"
#include "orx/memory/static_function.h"

namespace orx::afw::core {

class Transaction {
  public:
    using BeginCallback = memory::StaticFunction<void(), 32>;

    // Number of callbacks a thread can hold between two beginnings.
    static constexpr std::size_t kCallbackCapacity = 32U;

    // Registers `callback` for the next Begin() on this thread.
    //   kSuccess        registered.
    //   kBadArgument    `callback` is empty; nothing registered.
    //   kValueTooLarge  this thread already holds kCallbackCapacity callbacks;
    //                   nothing registered. Begin a transaction first.
    //   other errors    injected by a test (orx/testing/transaction_controls.h).
    [[nodiscard]] static ErrorCode AddBeginTransactionCallback(BeginCallback callback);

    // Begins a transaction on this thread: runs, in registration order, every
    // callback registered before this call, and forgets them. If callbacks
    // throw, the others still run and the first exception is rethrown.
    static void Begin();

    Transaction() = delete;
};

}  // namespace orx::afw::core

#endif  // ORX_AFW_CORE_TRANSACTION_H
