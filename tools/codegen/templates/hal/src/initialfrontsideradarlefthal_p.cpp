// A plain source without placeholders: the generator copies it as it is.
// The "Initial" descriptor: builds the Initial implementation.
#include <cstdint>
#include <new>

#include "initialfrontsideradarlefthal.h"
#include "initialfrontsideradarlefthal_p.h"
#include "orx/pmr/memory_resource.h"

namespace front_side_radar_left_hal {

orx::afw::core::StatusOr<FrontSideRadarLeftHal::ImplPtr>
InitialFrontSideRadarLeftHal::Descriptor::Create(
    const orx::afw::core::ContextualObject* context_parent) const {
    constexpr auto kSize = static_cast<std::uint32_t>(sizeof(InitialFrontSideRadarLeftHal::Impl));
    constexpr std::uint32_t kAlignment = 8U;
    static_assert(alignof(InitialFrontSideRadarLeftHal::Impl) <= kAlignment);

    orx::pmr::memory_resource* resource = orx::pmr::GetDefaultResource();
    void* block = resource->allocate(kSize, kAlignment);
    InitialFrontSideRadarLeftHal::Impl* impl = nullptr;
    try {
        impl = ::new (block) InitialFrontSideRadarLeftHal::Impl(context_parent);
    } catch (...) {
        resource->deallocate(block, kSize, kAlignment);
        throw;
    }
    return ImplPtr{impl, orx::pmr::SizedAllocatorDeleter{kSize, kAlignment, resource}};
}

}  // namespace front_side_radar_left_hal
