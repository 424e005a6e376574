// A plain source without placeholders: the generator copies it as it is.
// The FSRL HAL handle: forwarding, ownership and creation by instance id.
#include "frontsideradarlefthal.h"

#include <stdexcept>
#include <utility>

#include "frontsideradarlefthal_p.h"
#include "log/logging_wrapper.h"
#include "orx/afw/core/component_descriptor.h"
#include "orx/pmr/memory_resource.h"

namespace front_side_radar_left_hal {

using orx::afw::core::ContextualObject;
using orx::afw::core::ErrorCode;
using orx::afw::core::Status;
using orx::afw::core::StatusOr;
using orx::afw::core::Subscription;

FrontSideRadarLeftHal::FrontSideRadarLeftHal() noexcept = default;

FrontSideRadarLeftHal::FrontSideRadarLeftHal(ImplPtr impl) noexcept : impl_{std::move(impl)} {}

FrontSideRadarLeftHal::FrontSideRadarLeftHal(FrontSideRadarLeftHal&& other) noexcept
    : impl_{std::move(other.impl_.get_underlying())} {}

// unique_ptr's move assignment takes the source's pointer, destroys the old
// implementation with the old deleter and then takes over the source's deleter.
FrontSideRadarLeftHal& FrontSideRadarLeftHal::operator=(FrontSideRadarLeftHal&& other) noexcept {
    if (this != &other) {
        impl_.get_underlying() = std::move(other.impl_.get_underlying());
    }
    return *this;
}

FrontSideRadarLeftHal::~FrontSideRadarLeftHal() = default;

FrontSideRadarLeftHal::operator bool() const noexcept {
    return static_cast<bool>(impl_);
}

void FrontSideRadarLeftHal::CheckIsValid() const {
    if (!impl_) {
        throw std::logic_error("Function called on default constructed FrontSideRadarLeftHal");
    }
}

Status FrontSideRadarLeftHal::RequestServiceMode(ServiceMode service_mode_state) {
    CheckIsValid();
    return impl_->RequestServiceMode(service_mode_state);
}

Status FrontSideRadarLeftHal::ProcessFsrlInput() {
    CheckIsValid();
    return impl_->ProcessFsrlInput();
}

StatusOr<radar_service::CornerRadarDetections> FrontSideRadarLeftHal::GetFsrlDetections() const {
    CheckIsValid();
    return impl_->GetFsrlDetections();
}

Subscription FrontSideRadarLeftHal::SubscribeToFsrlDetections(Callback callback) {
    CheckIsValid();
    return impl_->SubscribeToFsrlDetections(std::move(callback));
}

StatusOr<radar_service::RadarStatus> FrontSideRadarLeftHal::GetFsrlStatus() const {
    CheckIsValid();
    return impl_->GetFsrlStatus();
}

Subscription FrontSideRadarLeftHal::SubscribeToFsrlStatus(Callback callback) {
    CheckIsValid();
    return impl_->SubscribeToFsrlStatus(std::move(callback));
}

StatusOr<ServiceMode> FrontSideRadarLeftHal::GetServiceMode() const {
    CheckIsValid();
    return impl_->GetServiceMode();
}

Subscription FrontSideRadarLeftHal::SubscribeToServiceMode(Callback callback) {
    CheckIsValid();
    return impl_->SubscribeToServiceMode(std::move(callback));
}

StatusOr<FrontSideRadarLeftHal> FrontSideRadarLeftHal::Create(const ContextualObject* parent,
                                                              std::string_view instance_id) {
    const auto& collection = orx::afw::core::ComponentDescriptorCollection::instance();
    orx::pmr::string id = orx::pmr::ToPmrString(instance_id);

    if (id == kInstanceIdNone) {
        const auto registered = collection.instance_ids(k_interface_id());
        if (registered.size() == 1U) {
            id = registered.front();
        } else {
            const LoggingWrapper log{orx::log::Context::kDefaultId, "Default context"};
            log.LogError(
                "Error creating HAL interface without instance id, since there are {} registered "
                "instances. instance_id: {}",
                registered.size(), instance_id);
        }
    }
    if (id == kInstanceIdNone) {
        return ErrorCode::kFailure;
    }

    const auto* descriptor = dynamic_cast<const Descriptor*>(collection.Find(k_interface_id(), id));
    if (descriptor == nullptr) {
        return ErrorCode::kFailure;
    }
    auto impl = descriptor->Create(parent);
    if (!impl.ok()) {
        return impl.status();
    }
    return FrontSideRadarLeftHal{std::move(impl).value()};
}

}  // namespace front_side_radar_left_hal
