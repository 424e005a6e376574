// The heap as the platform's default memory resource, with a free list per
// small size class and thread in front of it.
#include "orx/pmr/memory_resource.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>

#include "orx/testing/heap_cache.h"

#if defined(__SANITIZE_ADDRESS__)
#define ORX_HEAP_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORX_HEAP_ASAN 1
#endif
#endif

namespace orx::pmr {
namespace {

// Blocks aligned to at most this come from the plain operator new, which
// already aligns them so; only stricter alignments need the aligned form.
constexpr std::size_t kPlainNewAlignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

// Small blocks (the decoded values of a group read, tasks, control blocks)
// are allocated and freed many times per processing call. A freed block of
// up to kLargestCached bytes goes onto its thread's free list of its size
// class and serves the next allocation of that class on that thread, so a
// steady cycle reaches the heap only while its lists fill. Classes are
// kGranule bytes apart; a block is allocated with its class's full size, so
// any block of a class can serve any request of that class.
constexpr std::size_t kGranule = 16U;
constexpr std::size_t kLargestCached = 4096U;
constexpr std::size_t kClassCount = kLargestCached / kGranule;
static_assert(kGranule >= kPlainNewAlignment || kPlainNewAlignment % kGranule == 0U);
// A list holds at most this many bytes (and 2 to 64 blocks), so that a thread
// that frees what others allocate (tasks posted to its queue) keeps a bounded
// amount; beyond it blocks go back to the heap.
constexpr std::size_t kListBytes = 4096U;
constexpr std::size_t kListMinBlocks = 2U;
constexpr std::size_t kListMaxBlocks = 64U;

constexpr std::size_t ClassSize(std::size_t index) noexcept {
    return (index + 1U) * kGranule;
}
constexpr std::size_t ListCapacity(std::size_t index) noexcept {
    return std::clamp(kListBytes / ClassSize(index), kListMinBlocks, kListMaxBlocks);
}
// Whether a request is served by the lists: at most the plain form's
// alignment (every class size is a multiple of it) and 1 to kLargestCached bytes.
// Under AddressSanitizer every block goes straight to the heap: the sanitizer's
// own quarantine then sees every use after free, and its leak check every
// block (a block kept on a list is neither in use nor freed in its eyes).
#if defined(ORX_HEAP_ASAN)
constexpr bool kListsInUse = false;
#else
constexpr bool kListsInUse = true;
#endif
constexpr bool Cached(std::size_t bytes, std::size_t alignment) noexcept {
    return kListsInUse && alignment <= kPlainNewAlignment && bytes - 1U < kLargestCached;
}
constexpr std::size_t ClassOf(std::size_t bytes) noexcept {
    return (bytes - 1U) / kGranule;
}

struct FreeBlock {
    FreeBlock* next;
};
struct FreeList {
    FreeBlock* head;
    std::size_t count;
};

enum class CacheState : unsigned char { kUnused, kLive, kGone };

// The lists of one thread. Trivially destructible and zero-initialised, so
// reaching it costs no guard; CacheRelease empties it when the thread ends,
// after which the thread's blocks go straight back to the heap.
struct ThreadCache {
    FreeList lists[kClassCount];
    CacheState state;
};
thread_local ThreadCache t_cache{};

void ReleaseAll(ThreadCache& cache) noexcept {
    for (std::size_t index = 0U; index < kClassCount; ++index) {
        FreeList& list = cache.lists[index];
        while (list.head != nullptr) {
            FreeBlock* const block = list.head;
            list.head = block->next;
            ::operator delete(block);
        }
        list.count = 0U;
    }
}

struct CacheRelease {
    CacheRelease() = default;
    CacheRelease(const CacheRelease&) = delete;
    CacheRelease& operator=(const CacheRelease&) = delete;
    ~CacheRelease() {
        ReleaseAll(t_cache);
        t_cache.state = CacheState::kGone;
    }
};

// Makes the thread's lists usable; false once the thread is ending.
bool CacheUsable(ThreadCache& cache) {
    if (cache.state == CacheState::kUnused) {
        // Constructed on first use, it empties the lists at the thread's end.
        thread_local CacheRelease release;
        static_cast<void>(release);
        cache.state = CacheState::kLive;
    }
    return cache.state == CacheState::kLive;
}

class HeapResource final : public memory_resource {
  private:
    void* do_allocate(std::size_t bytes, std::size_t alignment) override {
        if (Cached(bytes, alignment)) {
            const std::size_t index = ClassOf(bytes);
            FreeList& list = t_cache.lists[index];
            void* block = list.head;
            if (block != nullptr) {
                list.head = list.head->next;
                --list.count;
            } else {
                block = ::operator new(ClassSize(index));
            }
            return block;
        }
        if (alignment <= kPlainNewAlignment) {
            return ::operator new(bytes);
        }
        return ::operator new (bytes, std::align_val_t{alignment});
    }

    void do_deallocate(void* block, std::size_t bytes, std::size_t alignment) override {
        if (Cached(bytes, alignment)) {
            const std::size_t index = ClassOf(bytes);
            ThreadCache& cache = t_cache;
            FreeList& list = cache.lists[index];
            if (list.count < ListCapacity(index) && CacheUsable(cache)) {
                auto* const free_block = static_cast<FreeBlock*>(block);
                free_block->next = list.head;
                list.head = free_block;
                ++list.count;
                return;
            }
            ::operator delete(block);
            return;
        }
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

namespace orx::testing {

std::size_t HeapCachedBlocks() noexcept {
    std::size_t blocks = 0U;
    for (const orx::pmr::FreeList& list : orx::pmr::t_cache.lists) {
        blocks += list.count;
    }
    return blocks;
}

bool HeapCacheInUse() noexcept {
    return orx::pmr::kListsInUse;
}

std::size_t HeapCacheLargestBlock() noexcept {
    return orx::pmr::kLargestCached;
}

void ReleaseHeapCache() noexcept {
    orx::pmr::ReleaseAll(orx::pmr::t_cache);
}

}  // namespace orx::testing
