// What a variant of the FSRL HAL implements: the abstract implementation
// interface behind FrontSideRadarLeftHal, and the component descriptor by
// which a variant registers itself under the interface id
// "@INTERFACE_ID@" (see FrontSideRadarLeftHal::Create).
//
// An implementation is a ContextualObject: it runs on the execution context
// of its parent and is called on that context's thread only.
#ifndef FRONTSIDERADARLEFTHAL_P_H
#define FRONTSIDERADARLEFTHAL_P_H

#include <string_view>

#include "frontsideradarlefthal.h"
#include "orx/afw/core/component_descriptor.h"

namespace front_side_radar_left_hal {

// The interface id every descriptor of this HAL is registered under.
[[nodiscard]] constexpr std::string_view k_interface_id() noexcept {
    return "@INTERFACE_ID@";
}

// The instance id that stands for "no instance id given".
inline constexpr std::string_view kInstanceIdNone{"NoInstanceId"};

class FrontSideRadarLeftHal::Impl : public orx::afw::core::ContextualObject {
  public:
    ~Impl() override = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    virtual orx::afw::core::Status RequestServiceMode(ServiceMode service_mode_state) = 0;
    virtual orx::afw::core::Status ProcessFsrlInput() = 0;
    [[nodiscard]] virtual orx::afw::core::StatusOr<radar_service::CornerRadarDetections>
    GetFsrlDetections() const = 0;
    [[nodiscard]] virtual orx::afw::core::Subscription SubscribeToFsrlDetections(
        Callback callback) = 0;
    [[nodiscard]] virtual orx::afw::core::StatusOr<radar_service::RadarStatus> GetFsrlStatus()
        const = 0;
    [[nodiscard]] virtual orx::afw::core::Subscription SubscribeToFsrlStatus(Callback callback) = 0;
    [[nodiscard]] virtual orx::afw::core::StatusOr<ServiceMode> GetServiceMode() const = 0;
    [[nodiscard]] virtual orx::afw::core::Subscription SubscribeToServiceMode(
        Callback callback) = 0;

  protected:
    Impl(const orx::afw::core::ContextualObject* parent, std::string_view hal_name)
        : ContextualObject(parent, hal_name) {}
};

// A variant's descriptor: registered while it exists, it builds the variant's
// implementation on request.
class FrontSideRadarLeftHal::Descriptor : public orx::afw::core::ComponentDescriptor {
  public:
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    // Builds the implementation, owned with the deleter of the block it lives in.
    [[nodiscard]] virtual orx::afw::core::StatusOr<ImplPtr> Create(
        const orx::afw::core::ContextualObject* context_parent) const = 0;

  protected:
    explicit Descriptor(std::string_view hal_instance_id)
        : ComponentDescriptor(k_interface_id(), hal_instance_id) {}
    ~Descriptor() override = default;

    friend class FrontSideRadarLeftHal;
};

}  // namespace front_side_radar_left_hal

#endif  // FRONTSIDERADARLEFTHAL_P_H
