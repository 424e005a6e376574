// InitialFrontSideRadarLeftHal: the "Initial" variant of the FSRL HAL, the one
// implementation of this library. Applications get it through
// FrontSideRadarLeftHal::Create(parent, "@INSTANCE_ID@"); its descriptor is
// registered under "@INTERFACE_ID@" / "@INSTANCE_ID@" while the library is
// loaded and builds the implementation from the default memory resource.
#ifndef INITIALFRONTSIDERADARLEFTHAL_H
#define INITIALFRONTSIDERADARLEFTHAL_H

#include <string_view>

#include "frontsideradarlefthal.h"
#include "frontsideradarlefthal_p.h"

namespace front_side_radar_left_hal {

class InitialFrontSideRadarLeftHal : public FrontSideRadarLeftHal {
  public:
    class Impl;
    class Descriptor;

    [[nodiscard]] static constexpr std::string_view instance_id() noexcept { return "@INSTANCE_ID@"; }
};

class InitialFrontSideRadarLeftHal::Descriptor final : public FrontSideRadarLeftHal::Descriptor {
  public:
    Descriptor() : FrontSideRadarLeftHal::Descriptor(InitialFrontSideRadarLeftHal::instance_id()) {}
    ~Descriptor() override = default;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    // Always kSuccess: start-up problems are logged and kept inside the
    // implementation. An exception from its constructor returns the block and
    // continues.
    [[nodiscard]] orx::afw::core::StatusOr<ImplPtr> Create(
        const orx::afw::core::ContextualObject* context_parent) const override;
};

}  // namespace front_side_radar_left_hal

#endif  // INITIALFRONTSIDERADARLEFTHAL_H
