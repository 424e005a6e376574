// Test controls of the host signal communication layer: make SignalComm_*
// functions fail, count cache retrievals, and see how many contexts and caches
// exist.
//
// A fault makes the function return the given negative result at once, with no
// other effect (nothing is created, released, copied or written), until it is
// cleared or SignalBus::Reset runs. Faults are global to the process.
//
// Threads: every function may be called from any thread.
#ifndef ORX_TESTING_SIGNAL_COMM_FAULTS_H
#define ORX_TESTING_SIGNAL_COMM_FAULTS_H

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "signal_comm/signal_comm.h"

namespace orx::testing {

enum class SignalCommFunction : std::size_t {
    kCreateContext,
    kGetSignalGroupInfo,
    kSignalGroupCacheCreate,
    kSignalGroupCacheGetByIndex,
    kSignalGroupCacheRetrieve,
    kSignalGetByteArray,
    kSignalGetByteArrayBuffer,
    kSetNotificationConfig,
    kSignalGroupCacheDestroy,
    kDestroyContext,
    kCount,  // number of functions, not a function
};

// Makes `function` fail with `result` on every call. Throws
// std::invalid_argument if `result` is not negative (a fault that reports
// success without doing the work would hide faults of the code under test) or
// `function` is kCount.
void SetSignalCommFault(SignalCommFunction function, std::int32_t result);

// Makes SignalComm_SignalGroupCache_GetByIndex fail with `result` for `index`
// only. Throws std::invalid_argument if `result` is not negative.
void SetSignalCommGetByIndexFault(std::size_t index, std::int32_t result);

// Clears the fault of `function`; for kSignalGroupCacheGetByIndex also the
// faults of single indices.
void ClearSignalCommFault(SignalCommFunction function);

// Clears every fault.
void ClearSignalCommFaults();

// Number of calls of SignalComm_SignalGroupCache_Retrieve with `cache`, failed
// ones included. The count outlives the cache's destruction (until
// SignalBus::Reset); 0 for a handle that never named a cache.
[[nodiscard]] std::uint64_t SignalCommRetrieveCount(SignalComm_SignalGroupCache_t cache);
// The same, summed over every cache there has been since SignalBus::Reset: a
// tool that runs one client tells by it whether the client read the bus.
[[nodiscard]] std::uint64_t SignalCommRetrieveCount();

// Number of contexts and of caches that exist now.
[[nodiscard]] std::size_t SignalCommContextCount();
[[nodiscard]] std::size_t SignalCommCacheCount();

// Number of times the layer's delivery thread has woken up (for any reason)
// since the process started.
[[nodiscard]] std::uint64_t SignalCommDeliveryWakes();
// Waits up to `limit` until the delivery thread sleeps with nothing to
// deliver; false if it did not within the limit.
[[nodiscard]] bool WaitForSignalCommDeliveryToSleep(std::chrono::milliseconds limit);

}  // namespace orx::testing

#endif  // ORX_TESTING_SIGNAL_COMM_FAULTS_H
