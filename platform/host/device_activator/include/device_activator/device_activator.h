// DeviceActivator: the client of the platform's device activator.
//
// The device activator keeps the devices that applications want active,
// supervises them and reports their states and errors. A component creates a
// client with Create(), starts it with Init(), and then requests devices to
// be active, cancels such requests and reads the states and errors of the
// devices. On the host the client talks to the in-process device supervisor
// (device_activator/device_supervisor.h); tests steer it through
// orx/testing/device_supervisor_controls.h.
//
// A default-constructed (or moved-from) client is empty: every call answers
// kBadState. A created client that was not initialised answers kBadState to
// everything but Init().
//
// Ownership: the client is move-only and owns its connection; the answers are
// values allocated from the default memory resource, sized to what they hold.
// Threads: one client is used by one thread at a time; several clients may be
// used on different threads.
#ifndef DEVICE_ACTIVATOR_DEVICE_ACTIVATOR_H
#define DEVICE_ACTIVATOR_DEVICE_ACTIVATOR_H

#include <cstdint>
#include <string_view>

#include "orx/afw/core/contextual_object.h"
#include "orx/afw/core/status.h"
#include "orx/memory/bounded_map.h"
#include "orx/memory/bounded_set.h"
#include "orx/memory/bounded_string.h"
#include "orx/pmr/sized_allocator_deleter.h"

namespace device_activator {

using DeviceId = orx::memory::BoundedString;

enum class DeviceErrorCode : std::int32_t {
    kAliveTimeoutExceeded = 0,  // the device has not been heard for too long
    kSecOCFailure = 1,          // the device's messages fail their authentication
};

// "kAliveTimeoutExceeded" and so on; empty for values outside the list.
[[nodiscard]] std::string_view ToString(DeviceErrorCode code) noexcept;

// Per requested device: true while it is requested active.
using DeviceStates = orx::memory::BoundedMap<DeviceId, bool>;
using DeviceErrorSet = orx::memory::BoundedSet<DeviceErrorCode>;
// Per supervised device: its current errors (possibly none).
using DeviceErrors = orx::memory::BoundedMap<DeviceId, DeviceErrorSet>;

class DeviceActivator {
  public:
    // An empty client.
    DeviceActivator() noexcept;
    ~DeviceActivator();
    DeviceActivator(DeviceActivator&& other) noexcept;
    DeviceActivator& operator=(DeviceActivator&& other) noexcept;
    DeviceActivator(const DeviceActivator&) = delete;
    DeviceActivator& operator=(const DeviceActivator&) = delete;

    // A client for the component `parent` (may be null).
    //   kSuccess   a created client, not initialised yet.
    //   errors     the client could not be created (on the host: injected).
    [[nodiscard]] static orx::afw::core::StatusOr<DeviceActivator> Create(
        const orx::afw::core::ContextualObject* parent);

    // Connects the client. kSuccess (also when connected already); kBadState
    // on an empty client; an injected error otherwise, leaving the client
    // unconnected.
    [[nodiscard]] orx::afw::core::Status Init();

    // Requests `device_id` to be active; the request stands until cancelled.
    //   kSuccess      requested.
    //   kBadArgument  empty device id.
    //   kBadState     empty or unconnected client.
    [[nodiscard]] orx::afw::core::Status RequestDeviceActive(const DeviceId& device_id);

    // Cancels the request: the device becomes inactive and stays among the
    // requested devices. Cancelling a device never requested changes nothing
    // and succeeds. Codes as RequestDeviceActive.
    [[nodiscard]] orx::afw::core::Status CancelDeviceActiveRequest(const DeviceId& device_id);

    // Every device ever requested, with whether it is requested active now.
    // kBadState on an empty or unconnected client.
    [[nodiscard]] orx::afw::core::StatusOr<DeviceStates> GetRequestedDeviceStates() const;

    // Every device the supervisor knows (requested, watched or given errors),
    // with its current errors. kBadState on an empty or unconnected client.
    [[nodiscard]] orx::afw::core::StatusOr<DeviceErrors> GetRequestedDeviceErrors() const;

  private:
    class Impl;
    explicit DeviceActivator(orx::pmr::unique_ptr<Impl> impl) noexcept;

    orx::pmr::unique_ptr<Impl> impl_;
};

}  // namespace device_activator

#endif  // DEVICE_ACTIVATOR_DEVICE_ACTIVATOR_H
