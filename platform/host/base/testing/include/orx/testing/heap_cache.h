// Test controls of the heap resource's free lists (orx::pmr::NewDeleteResource):
// small blocks freed on a thread are kept on that thread's lists and serve
// its next allocations of the same size class.
//
// Threads: each function sees the calling thread's lists only.
#ifndef ORX_TESTING_HEAP_CACHE_H
#define ORX_TESTING_HEAP_CACHE_H

#include <cstddef>

namespace orx::testing {

// False in a build under AddressSanitizer, which keeps no lists.
[[nodiscard]] bool HeapCacheInUse() noexcept;
// Blocks on the calling thread's free lists.
[[nodiscard]] std::size_t HeapCachedBlocks() noexcept;
// The largest request (in bytes) that the free lists serve.
[[nodiscard]] std::size_t HeapCacheLargestBlock() noexcept;
// Gives the calling thread's listed blocks back to the heap.
void ReleaseHeapCache() noexcept;

}  // namespace orx::testing

#endif  // ORX_TESTING_HEAP_CACHE_H
