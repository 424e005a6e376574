// Test controls of the host device supervisor: give devices errors, make the
// device activator's operations fail, and see what the clients asked for.
//
// A fault makes the operation return the given error at once, with no other
// effect, until it is cleared or the supervisor is reset. Calls are counted
// (failed ones too) when they reach a client that was created, and for
// Create itself; calls on an empty client are not counted. Faults and counts
// are global to the process.
//
// Threads: every function may be called from any thread.
#ifndef ORX_TESTING_DEVICE_SUPERVISOR_CONTROLS_H
#define ORX_TESTING_DEVICE_SUPERVISOR_CONTROLS_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "device_activator/device_activator.h"
#include "orx/afw/core/error_code.h"

namespace orx::testing {

enum class DeviceActivatorOperation : std::size_t {
    kCreate,
    kInit,
    kRequestDeviceActive,
    kCancelDeviceActiveRequest,
    kGetRequestedDeviceStates,
    kGetRequestedDeviceErrors,
    kCount,  // number of operations, not an operation
};

// Gives `device_id` the error `error` (the device becomes known), or takes it
// away; ClearDeviceErrors takes all errors set by these controls. Errors of a
// liveness watch are not touched.
void SetDeviceError(std::string_view device_id, device_activator::DeviceErrorCode error);
void ClearDeviceError(std::string_view device_id, device_activator::DeviceErrorCode error);
void ClearDeviceErrors(std::string_view device_id);

// Makes `operation` fail with `code`. Throws std::invalid_argument if `code` is
// not an error (a fault must not report success without the work) or
// `operation` is kCount.
void SetDeviceActivatorFault(DeviceActivatorOperation operation, afw::core::ErrorCode code);
void ClearDeviceActivatorFault(DeviceActivatorOperation operation);
void ClearDeviceActivatorFaults();

// Calls of `operation` since the last reset; 0 for kCount.
[[nodiscard]] std::size_t DeviceActivatorCallCount(DeviceActivatorOperation operation);

// The device id of the latest RequestDeviceActive or CancelDeviceActiveRequest
// call; empty while there was none.
[[nodiscard]] std::optional<std::string> LastRequestedDeviceId();
[[nodiscard]] std::optional<std::string> LastCancelledDeviceId();

// Whether `device_id` is requested active now; empty if it was never requested.
[[nodiscard]] std::optional<bool> RequestedDeviceState(std::string_view device_id);

// Forgets all devices, requests, errors, watches, faults, counts and ids.
void ResetDeviceSupervisor();

}  // namespace orx::testing

#endif  // ORX_TESTING_DEVICE_SUPERVISOR_CONTROLS_H
