// The host device supervisor, its liveness watches and its test controls.
#include "supervisor_core.h"

#include <stdexcept>
#include <utility>
#include <vector>

namespace device_activator {
namespace detail {
namespace {

std::size_t Index(Operation operation) {
    const auto index = static_cast<std::size_t>(operation);
    if (index >= static_cast<std::size_t>(Operation::kCount)) {
        throw std::invalid_argument{"not a device activator operation"};
    }
    return index;
}

DeviceId MakeId(std::string_view text) {
    return DeviceId{text, text.size()};
}

}  // namespace

SupervisorCore& SupervisorCore::Instance() {
    // Never destroyed: clients with static storage may outlive other statics.
    static SupervisorCore* const core = new SupervisorCore;
    return *core;
}

ErrorCode SupervisorCore::Enter(Operation operation, std::string_view device_id) {
    const std::size_t index = Index(operation);
    const std::lock_guard<std::mutex> lock{mutex_};
    ++calls_[index];
    if (operation == Operation::kRequestDeviceActive) {
        last_requested_ = std::string{device_id};
    } else if (operation == Operation::kCancelDeviceActiveRequest) {
        last_cancelled_ = std::string{device_id};
    }
    return faults_[index];
}

ErrorCode SupervisorCore::Request(std::string_view device_id) {
    const std::lock_guard<std::mutex> lock{mutex_};
    if (device_id.empty()) {
        return ErrorCode::kBadArgument;
    }
    Device& device = devices_.try_emplace(std::string{device_id}).first->second;
    device.requested = true;
    device.active = true;
    return ErrorCode::kSuccess;
}

ErrorCode SupervisorCore::Cancel(std::string_view device_id) {
    const std::lock_guard<std::mutex> lock{mutex_};
    if (device_id.empty()) {
        return ErrorCode::kBadArgument;
    }
    const auto found = devices_.find(device_id);
    if (found != devices_.end()) {
        found->second.active = false;
    }
    return ErrorCode::kSuccess;
}

DeviceStates SupervisorCore::States() {
    const std::lock_guard<std::mutex> lock{mutex_};
    std::size_t requested = 0U;
    for (const auto& entry : devices_) {
        requested += entry.second.requested ? 1U : 0U;
    }
    DeviceStates states{requested};
    for (const auto& [id, device] : devices_) {
        if (device.requested) {
            states.insert_or_assign(MakeId(id), device.active);
        }
    }
    return states;
}

DeviceErrors SupervisorCore::Errors() {
    // Evaluate the liveness sources without the lock.
    std::vector<std::pair<std::string, LivenessWatch>> watches;
    {
        const std::lock_guard<std::mutex> lock{mutex_};
        watches.assign(watches_.begin(), watches_.end());
    }
    std::set<std::string, std::less<>> timed_out;
    for (const auto& [id, watch] : watches) {
        const supervisor::Clock::time_point now = watch.clock();
        const supervisor::Clock::time_point seen = watch.last_seen().value_or(watch.started);
        if (now - seen >= watch.timeout) {
            timed_out.insert(id);
        }
    }

    const std::lock_guard<std::mutex> lock{mutex_};
    DeviceErrors errors{devices_.size()};
    for (const auto& [id, device] : devices_) {
        // A watch ended meanwhile no longer counts.
        const bool alive_timeout = timed_out.count(id) != 0U && watches_.count(id) != 0U;
        std::set<DeviceErrorCode> current = device.errors;
        if (alive_timeout) {
            current.insert(DeviceErrorCode::kAliveTimeoutExceeded);
        }
        DeviceErrorSet set{current.size()};
        for (const DeviceErrorCode error : current) {
            set.insert(error);
        }
        errors.insert_or_assign(MakeId(id), std::move(set));
    }
    return errors;
}

void SupervisorCore::Watch(std::string_view device_id, supervisor::LastSeenFunction last_seen,
                           std::chrono::milliseconds timeout, supervisor::ClockFunction clock) {
    if (device_id.empty() || !last_seen || timeout < std::chrono::milliseconds::zero()) {
        throw std::invalid_argument{
            "a watch needs a device id, a liveness source and a timeout of zero or more"};
    }
    if (!clock) {
        clock = [] { return supervisor::Clock::now(); };
    }
    const supervisor::Clock::time_point started = clock();
    const std::lock_guard<std::mutex> lock{mutex_};
    devices_.try_emplace(std::string{device_id});
    watches_.insert_or_assign(std::string{device_id}, LivenessWatch{std::move(last_seen), timeout,
                                                                    std::move(clock), started});
}

void SupervisorCore::Unwatch(std::string_view device_id) {
    const std::lock_guard<std::mutex> lock{mutex_};
    const auto found = watches_.find(device_id);
    if (found != watches_.end()) {
        watches_.erase(found);
    }
}

void SupervisorCore::SetError(std::string_view device_id, DeviceErrorCode error) {
    const std::lock_guard<std::mutex> lock{mutex_};
    devices_.try_emplace(std::string{device_id}).first->second.errors.insert(error);
}

void SupervisorCore::ClearError(std::string_view device_id, DeviceErrorCode error) {
    const std::lock_guard<std::mutex> lock{mutex_};
    const auto found = devices_.find(device_id);
    if (found != devices_.end()) {
        found->second.errors.erase(error);
    }
}

void SupervisorCore::ClearErrors(std::string_view device_id) {
    const std::lock_guard<std::mutex> lock{mutex_};
    const auto found = devices_.find(device_id);
    if (found != devices_.end()) {
        found->second.errors.clear();
    }
}

void SupervisorCore::SetFault(Operation operation, ErrorCode code) {
    const std::size_t index = Index(operation);
    if (!orx::afw::core::IsError(code)) {
        throw std::invalid_argument{"a device activator fault must be an error code"};
    }
    const std::lock_guard<std::mutex> lock{mutex_};
    faults_[index] = code;
}

void SupervisorCore::ClearFault(Operation operation) {
    const std::size_t index = Index(operation);
    const std::lock_guard<std::mutex> lock{mutex_};
    faults_[index] = ErrorCode::kSuccess;
}

void SupervisorCore::ClearFaults() {
    const std::lock_guard<std::mutex> lock{mutex_};
    faults_.fill(ErrorCode::kSuccess);
}

std::size_t SupervisorCore::CallCount(Operation operation) {
    const auto index = static_cast<std::size_t>(operation);
    const std::lock_guard<std::mutex> lock{mutex_};
    return index < calls_.size() ? calls_[index] : 0U;
}

std::optional<std::string> SupervisorCore::LastRequested() {
    const std::lock_guard<std::mutex> lock{mutex_};
    return last_requested_;
}

std::optional<std::string> SupervisorCore::LastCancelled() {
    const std::lock_guard<std::mutex> lock{mutex_};
    return last_cancelled_;
}

std::optional<bool> SupervisorCore::State(std::string_view device_id) {
    const std::lock_guard<std::mutex> lock{mutex_};
    const auto found = devices_.find(device_id);
    if (found == devices_.end() || !found->second.requested) {
        return std::nullopt;
    }
    return found->second.active;
}

void SupervisorCore::Reset() {
    std::map<std::string, LivenessWatch, std::less<>> watches;  // released outside the lock
    const std::lock_guard<std::mutex> lock{mutex_};
    devices_.clear();
    watches.swap(watches_);
    calls_.fill(0U);
    faults_.fill(ErrorCode::kSuccess);
    last_requested_.reset();
    last_cancelled_.reset();
}

}  // namespace detail

namespace supervisor {

void Watch(std::string_view device_id, LastSeenFunction last_seen,
           std::chrono::milliseconds timeout, ClockFunction clock) {
    detail::SupervisorCore::Instance().Watch(device_id, std::move(last_seen), timeout,
                                             std::move(clock));
}

void Unwatch(std::string_view device_id) {
    detail::SupervisorCore::Instance().Unwatch(device_id);
}

}  // namespace supervisor
}  // namespace device_activator

namespace orx::testing {

using device_activator::detail::SupervisorCore;

void SetDeviceError(std::string_view device_id, device_activator::DeviceErrorCode error) {
    SupervisorCore::Instance().SetError(device_id, error);
}

void ClearDeviceError(std::string_view device_id, device_activator::DeviceErrorCode error) {
    SupervisorCore::Instance().ClearError(device_id, error);
}

void ClearDeviceErrors(std::string_view device_id) {
    SupervisorCore::Instance().ClearErrors(device_id);
}

void SetDeviceActivatorFault(DeviceActivatorOperation operation, afw::core::ErrorCode code) {
    SupervisorCore::Instance().SetFault(operation, code);
}

void ClearDeviceActivatorFault(DeviceActivatorOperation operation) {
    SupervisorCore::Instance().ClearFault(operation);
}

void ClearDeviceActivatorFaults() {
    SupervisorCore::Instance().ClearFaults();
}

std::size_t DeviceActivatorCallCount(DeviceActivatorOperation operation) {
    return SupervisorCore::Instance().CallCount(operation);
}

std::optional<std::string> LastRequestedDeviceId() {
    return SupervisorCore::Instance().LastRequested();
}

std::optional<std::string> LastCancelledDeviceId() {
    return SupervisorCore::Instance().LastCancelled();
}

std::optional<bool> RequestedDeviceState(std::string_view device_id) {
    return SupervisorCore::Instance().State(device_id);
}

void ResetDeviceSupervisor() {
    SupervisorCore::Instance().Reset();
}

}  // namespace orx::testing
