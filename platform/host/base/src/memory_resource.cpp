// The heap as the platform's default memory resource.
#include "orx/pmr/memory_resource.h"

#include <cstddef>
#include <new>

namespace orx::pmr {
namespace {

// Blocks aligned to at most this come from the plain operator new, which
// already aligns them so; only stricter alignments need the aligned form.
constexpr std::size_t kPlainNewAlignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

class HeapResource final : public memory_resource {
  private:
    void* do_allocate(std::size_t bytes, std::size_t alignment) override {
        if (alignment <= kPlainNewAlignment) {
            return ::operator new(bytes);
        }
        return ::operator new (bytes, std::align_val_t{alignment});
    }

    void do_deallocate(void* block, std::size_t /*bytes*/, std::size_t alignment) override {
        // Each block goes back through the form that allocated it.
        if (alignment <= kPlainNewAlignment) {
            ::operator delete(block);
        } else {
            ::operator delete (block, std::align_val_t{alignment});
        }
    }

    [[nodiscard]] bool do_is_equal(const memory_resource& other) const noexcept override {
        return dynamic_cast<const HeapResource*>(&other) != nullptr;
    }
};

}  // namespace

memory_resource* NewDeleteResource() noexcept {
    // Built in place and never destroyed: blocks may still be returned while
    // the process exits, after static objects have gone.
    alignas(HeapResource) static unsigned char storage[sizeof(HeapResource)];
    static HeapResource* const resource = ::new (static_cast<void*>(storage)) HeapResource();
    return resource;
}

namespace {

// When the platform library is loaded, the standard library's default becomes
// the heap resource too, unless something has set another already, so that
// standard pmr containers made without a resource draw from the same object.
const bool g_heap_is_standard_default = [] {
    if (std::pmr::get_default_resource() == std::pmr::new_delete_resource()) {
        std::pmr::set_default_resource(NewDeleteResource());
    }
    return true;
}();

}  // namespace

}  // namespace orx::pmr
