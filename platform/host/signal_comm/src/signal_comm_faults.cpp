// Test controls. They live in the platform library because the layer itself
// consults the faults and keeps the counts.
#include "orx/testing/signal_comm_faults.h"

#include <stdexcept>

#include "bus_core.h"

namespace orx::testing {

using orx::signal_comm::detail::BusCore;

void SetSignalCommFault(SignalCommFunction function, std::int32_t result) {
    if (function == SignalCommFunction::kCount) {
        throw std::invalid_argument("SignalCommFunction::kCount names no function");
    }
    if (result >= 0) {
        throw std::invalid_argument("an injected signal communication fault must be negative");
    }
    BusCore::Instance().SetFault(function, result);
}

void SetSignalCommGetByIndexFault(std::size_t index, std::int32_t result) {
    if (result >= 0) {
        throw std::invalid_argument("an injected signal communication fault must be negative");
    }
    BusCore::Instance().SetGetByIndexFault(index, result);
}

void ClearSignalCommFault(SignalCommFunction function) {
    BusCore::Instance().ClearFault(function);
}

void ClearSignalCommFaults() {
    BusCore::Instance().ClearFaults();
}

std::uint64_t SignalCommRetrieveCount(SignalComm_SignalGroupCache_t cache) {
    return BusCore::Instance().RetrieveCount(cache);
}

std::uint64_t SignalCommRetrieveCount() {
    return BusCore::Instance().RetrieveCountOfAllCaches();
}

std::uint64_t SignalCommDeliveryWakes() {
    return BusCore::Instance().DeliveryWakes();
}

bool WaitForSignalCommDeliveryToSleep(std::chrono::milliseconds limit) {
    return BusCore::Instance().WaitForDeliveryToSleep(limit);
}

std::size_t SignalCommContextCount() {
    return BusCore::Instance().ContextCount();
}

std::size_t SignalCommCacheCount() {
    return BusCore::Instance().CacheCount();
}

}  // namespace orx::testing

namespace orx::signal_comm::detail {

void BusCore::SetFault(Function function, std::int32_t result) {
    const std::lock_guard<std::mutex> lock(mutex_);
    faults_[static_cast<std::size_t>(function)] = result;
    UpdateReadFaults();
}

void BusCore::SetGetByIndexFault(std::size_t index, std::int32_t result) {
    const std::lock_guard<std::mutex> lock(mutex_);
    get_by_index_faults_[index] = result;
}

void BusCore::ClearFault(Function function) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (function == Function::kCount) {
        return;
    }
    faults_[static_cast<std::size_t>(function)].reset();
    UpdateReadFaults();
    if (function == Function::kSignalGroupCacheGetByIndex) {
        get_by_index_faults_.clear();
    }
}

void BusCore::ClearFaults() {
    const std::lock_guard<std::mutex> lock(mutex_);
    faults_.fill(std::nullopt);
    get_by_index_faults_.clear();
    UpdateReadFaults();
}

std::uint64_t BusCore::RetrieveCountOfAllCaches() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::uint64_t total = 0U;
    for (const auto& entry : retrieve_counts_) {
        total += entry.second;
    }
    return total;
}

std::uint64_t BusCore::RetrieveCount(SignalComm_SignalGroupCache_t cache) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = retrieve_counts_.find(cache);
    return found == retrieve_counts_.end() ? 0U : found->second;
}

std::size_t BusCore::ContextCount() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return contexts_.size();
}

std::size_t BusCore::CacheCount() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return caches_.size();
}

}  // namespace orx::signal_comm::detail
