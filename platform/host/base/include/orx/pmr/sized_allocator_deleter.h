// Owning pointers to objects allocated from a memory resource.
//
// SizedAllocatorDeleter records the size and alignment of the block and the
// resource it came from. Deleting runs the object's destructor (virtual where
// the type has one) and gives the whole block back to that resource, so a
// pointer to a base class can own a derived object. A default-constructed
// deleter owns nothing and must not be called with a non-null pointer.
#ifndef ORX_PMR_SIZED_ALLOCATOR_DELETER_H
#define ORX_PMR_SIZED_ALLOCATOR_DELETER_H

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "orx/pmr/memory_resource.h"

namespace orx::pmr {

class SizedAllocatorDeleter {
  public:
    constexpr SizedAllocatorDeleter() noexcept = default;
    constexpr SizedAllocatorDeleter(std::uint32_t type_size, std::uint32_t alignment,
                                    memory_resource* allocator) noexcept
        : type_size_{type_size}, alignment_{alignment}, allocator_{allocator} {}

    template <typename T>
    void operator()(T* object) const noexcept {
        if (object == nullptr) {
            return;
        }
        // The block starts at the most derived object, not necessarily at *object.
        void* block = object;
        if constexpr (std::is_polymorphic_v<T>) {
            block = dynamic_cast<void*>(object);
        }
        object->~T();
        allocator_->deallocate(block, type_size_, alignment_);
    }

    [[nodiscard]] std::uint32_t type_size() const noexcept { return type_size_; }
    [[nodiscard]] std::uint32_t alignment() const noexcept { return alignment_; }
    [[nodiscard]] memory_resource* allocator() const noexcept { return allocator_; }

  private:
    std::uint32_t type_size_{0U};
    std::uint32_t alignment_{0U};
    memory_resource* allocator_{nullptr};
};

template <typename T>
using unique_ptr = std::unique_ptr<T, SizedAllocatorDeleter>;

// Allocates and constructs a T in a block of sizeof(T) from `resource`. If the
// constructor throws, the block goes back and the exception continues.
template <typename T, typename... Args>
[[nodiscard]] unique_ptr<T> MakeUnique(memory_resource* resource, Args&&... args) {
    constexpr auto kSize = static_cast<std::uint32_t>(sizeof(T));
    constexpr auto kAlignment = static_cast<std::uint32_t>(alignof(T));
    void* block = resource->allocate(kSize, kAlignment);
    T* object = nullptr;
    try {
        object = ::new (block) T(std::forward<Args>(args)...);
    } catch (...) {
        resource->deallocate(block, kSize, kAlignment);
        throw;
    }
    return unique_ptr<T>{object, SizedAllocatorDeleter{kSize, kAlignment, resource}};
}

}  // namespace orx::pmr

#endif  // ORX_PMR_SIZED_ALLOCATOR_DELETER_H
