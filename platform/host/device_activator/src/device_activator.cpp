// DeviceActivator: the client side, talking to the in-process supervisor.
#include "device_activator/device_activator.h"

#include <utility>

#include "orx/pmr/memory_resource.h"
#include "supervisor_core.h"

namespace device_activator {

using orx::afw::core::ErrorCode;
using orx::afw::core::IsError;
using orx::afw::core::Status;
using orx::afw::core::StatusOr;
using Operation = orx::testing::DeviceActivatorOperation;

std::string_view ToString(DeviceErrorCode code) noexcept {
    switch (code) {
        case DeviceErrorCode::kAliveTimeoutExceeded:
            return "kAliveTimeoutExceeded";
        case DeviceErrorCode::kSecOCFailure:
            return "kSecOCFailure";
    }
    return {};
}

namespace {

detail::SupervisorCore& Core() {
    return detail::SupervisorCore::Instance();
}

}  // namespace

class DeviceActivator::Impl {
  public:
    // Does `work` on `impl`'s behalf unless something stops the call: an
    // empty client (kBadState), an injected fault, or a client that is not
    // connected (kBadState). Calls on a created client are counted.
    template <typename Result, typename Work>
    [[nodiscard]] static Result Run(Impl* impl, Operation operation, std::string_view device_id,
                                    Work work) {
        if (impl == nullptr) {
            return ErrorCode::kBadState;
        }
        const ErrorCode fault = Core().Enter(operation, device_id);
        if (IsError(fault)) {
            return fault;
        }
        if (operation == Operation::kInit) {
            impl->connected_ = true;
        }
        if (!impl->connected_) {
            return ErrorCode::kBadState;
        }
        return work();
    }

  private:
    bool connected_{false};
};

DeviceActivator::DeviceActivator() noexcept = default;
DeviceActivator::DeviceActivator(orx::pmr::unique_ptr<Impl> impl) noexcept
    : impl_{std::move(impl)} {}
DeviceActivator::~DeviceActivator() = default;
DeviceActivator::DeviceActivator(DeviceActivator&& other) noexcept = default;
DeviceActivator& DeviceActivator::operator=(DeviceActivator&& other) noexcept = default;

StatusOr<DeviceActivator> DeviceActivator::Create(
    const orx::afw::core::ContextualObject* /*parent*/) {
    // The host supervisor serves every client alike, so the parent is not kept.
    const ErrorCode fault = Core().Enter(Operation::kCreate);
    if (IsError(fault)) {
        return fault;
    }
    return DeviceActivator{orx::pmr::MakeUnique<Impl>(orx::pmr::GetDefaultResource())};
}

Status DeviceActivator::Init() {
    return Impl::Run<Status>(impl_.get(), Operation::kInit, {},
                             [] { return Status{ErrorCode::kSuccess}; });
}

Status DeviceActivator::RequestDeviceActive(const DeviceId& device_id) {
    return Impl::Run<Status>(impl_.get(), Operation::kRequestDeviceActive, device_id.view(),
                             [&device_id] { return Status{Core().Request(device_id.view())}; });
}

Status DeviceActivator::CancelDeviceActiveRequest(const DeviceId& device_id) {
    return Impl::Run<Status>(impl_.get(), Operation::kCancelDeviceActiveRequest, device_id.view(),
                             [&device_id] { return Status{Core().Cancel(device_id.view())}; });
}

StatusOr<DeviceStates> DeviceActivator::GetRequestedDeviceStates() const {
    return Impl::Run<StatusOr<DeviceStates>>(
        impl_.get(), Operation::kGetRequestedDeviceStates, {},
        [] { return StatusOr<DeviceStates>{Core().States()}; });
}

StatusOr<DeviceErrors> DeviceActivator::GetRequestedDeviceErrors() const {
    return Impl::Run<StatusOr<DeviceErrors>>(
        impl_.get(), Operation::kGetRequestedDeviceErrors, {},
        [] { return StatusOr<DeviceErrors>{Core().Errors()}; });
}

}  // namespace device_activator
