// The platform's polymorphic memory resources.
//
// Every object of the platform and of its components is allocated from the
// default memory resource. It can be replaced (SetDefaultResource), which is
// how a test counts allocations. The host platform uses the standard library's
// polymorphic resources, so standard pmr containers draw from the same one.
//
// Until one is set, the default is the heap (NewDeleteResource, also made the
// standard library's default when the platform library is loaded): plain
// operator new and delete for blocks whose alignment the plain forms already
// give (up to __STDCPP_DEFAULT_NEW_ALIGNMENT__), the aligned forms only above
// it. The standard library's own new_delete_resource always takes the aligned
// forms, which cost a memalign per block.
//
// Threads: every function may be called from any thread.
#ifndef ORX_PMR_MEMORY_RESOURCE_H
#define ORX_PMR_MEMORY_RESOURCE_H

#include <memory>
#include <memory_resource>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace orx::pmr {

using memory_resource = std::pmr::memory_resource;
template <typename T>
using polymorphic_allocator = std::pmr::polymorphic_allocator<T>;
using string = std::pmr::string;

// The heap, as described above; one object for the whole process, never
// destroyed. Every NewDeleteResource compares equal to it.
[[nodiscard]] memory_resource* NewDeleteResource() noexcept;

[[nodiscard]] inline memory_resource* GetDefaultResource() noexcept {
    memory_resource* const resource = std::pmr::get_default_resource();
    // The standard library's initial default stands for the heap.
    return resource == std::pmr::new_delete_resource() ? NewDeleteResource() : resource;
}

// Replaces the default resource (nullptr restores the heap); returns the old.
inline memory_resource* SetDefaultResource(memory_resource* resource) noexcept {
    memory_resource* const previous =
        std::pmr::set_default_resource(resource == nullptr ? NewDeleteResource() : resource);
    return previous == std::pmr::new_delete_resource() ? NewDeleteResource() : previous;
}

// Copies `text` into a string whose memory comes from `resource`.
[[nodiscard]] inline string ToPmrString(std::string_view text,
                                        memory_resource* resource = GetDefaultResource()) {
    return string{text, polymorphic_allocator<char>{resource}};
}

// Allocates a T with its shared-ownership block in one block from `resource`.
template <typename T, typename... Args>
[[nodiscard]] std::shared_ptr<T> MakeShared(memory_resource* resource, Args&&... args) {
    return std::allocate_shared<T>(polymorphic_allocator<T>{resource}, std::forward<Args>(args)...);
}

}  // namespace orx::pmr

#endif  // ORX_PMR_MEMORY_RESOURCE_H
