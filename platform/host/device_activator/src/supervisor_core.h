// State of the host device supervisor, shared by the device activator
// clients, the liveness watches and the test controls.
//
// One mutex guards everything. Liveness functions are copied out and called
// without it, so that a liveness source may take locks of its own.
#ifndef DEVICE_ACTIVATOR_SRC_SUPERVISOR_CORE_H
#define DEVICE_ACTIVATOR_SRC_SUPERVISOR_CORE_H

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "device_activator/device_activator.h"
#include "device_activator/device_supervisor.h"
#include "orx/afw/core/error_code.h"
#include "orx/testing/device_supervisor_controls.h"

namespace device_activator::detail {

using Operation = orx::testing::DeviceActivatorOperation;
using orx::afw::core::ErrorCode;

class SupervisorCore {
  public:
    [[nodiscard]] static SupervisorCore& Instance();

    // Counts a call of `operation`, remembers the device id of a request or
    // cancellation, and answers the injected fault (kSuccess without one).
    [[nodiscard]] ErrorCode Enter(Operation operation, std::string_view device_id = {});

    [[nodiscard]] ErrorCode Request(std::string_view device_id);
    [[nodiscard]] ErrorCode Cancel(std::string_view device_id);
    [[nodiscard]] DeviceStates States();
    [[nodiscard]] DeviceErrors Errors();

    void Watch(std::string_view device_id, supervisor::LastSeenFunction last_seen,
               std::chrono::milliseconds timeout, supervisor::ClockFunction clock);
    void Unwatch(std::string_view device_id);

    void SetError(std::string_view device_id, DeviceErrorCode error);
    void ClearError(std::string_view device_id, DeviceErrorCode error);
    void ClearErrors(std::string_view device_id);
    void SetFault(Operation operation, ErrorCode code);
    void ClearFault(Operation operation);
    void ClearFaults();
    [[nodiscard]] std::size_t CallCount(Operation operation);
    [[nodiscard]] std::optional<std::string> LastRequested();
    [[nodiscard]] std::optional<std::string> LastCancelled();
    [[nodiscard]] std::optional<bool> State(std::string_view device_id);
    void Reset();

  private:
    struct Device {
        bool requested{false};
        bool active{false};
        std::set<DeviceErrorCode> errors;  // set by the controls
    };
    struct LivenessWatch {
        supervisor::LastSeenFunction last_seen;
        std::chrono::milliseconds timeout;
        supervisor::ClockFunction clock;
        supervisor::Clock::time_point started;
    };
    static constexpr auto kOperationCount = static_cast<std::size_t>(Operation::kCount);

    std::mutex mutex_;
    std::map<std::string, Device, std::less<>> devices_;
    std::map<std::string, LivenessWatch, std::less<>> watches_;
    std::array<std::size_t, kOperationCount> calls_{};
    std::array<ErrorCode, kOperationCount> faults_{};
    std::optional<std::string> last_requested_;
    std::optional<std::string> last_cancelled_;
};

}  // namespace device_activator::detail

#endif  // DEVICE_ACTIVATOR_SRC_SUPERVISOR_CORE_H
