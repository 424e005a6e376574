// Proves that the platform's heap resource takes the plain operator new for
// the alignments it already gives and the aligned form only above them, and
// gives each block back through the form that allocated it: this test
// replaces the global operators and records which form each call took. Small
// blocks pass through the calling thread's free lists first: the heap sees a
// block's first allocation and its release from a full or emptied list only.
// Built without sanitizers only, whose runtimes own operator new.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

#include "orx/pmr/memory_resource.h"
#include "orx/testing/heap_cache.h"

namespace {

// Calls of each form on the test's thread while recording; plain counters,
// since only the test's own thread records.
struct FormCounts {
    std::size_t plain_new{0U};
    std::size_t aligned_new{0U};
    std::size_t plain_delete{0U};
    std::size_t aligned_delete{0U};
};
thread_local bool t_recording = false;
thread_local FormCounts t_counts;

void* Allocate(std::size_t size, std::size_t alignment) {
    void* block = nullptr;
    const std::size_t bytes = size == 0U ? 1U : size;
    if (alignment <= alignof(std::max_align_t)) {
        block = std::malloc(bytes);
    } else if (posix_memalign(&block, alignment, bytes) != 0) {
        block = nullptr;
    }
    if (block == nullptr) {
        throw std::bad_alloc{};
    }
    return block;
}

void Record(std::size_t FormCounts::*counter) noexcept {
    if (t_recording) {
        ++(t_counts.*counter);
    }
}

}  // namespace

void* operator new(std::size_t size) {
    Record(&FormCounts::plain_new);
    return Allocate(size, alignof(std::max_align_t));
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    Record(&FormCounts::aligned_new);
    return Allocate(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* block) noexcept {
    Record(&FormCounts::plain_delete);
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    Record(&FormCounts::plain_delete);
    std::free(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    Record(&FormCounts::aligned_delete);
    std::free(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    Record(&FormCounts::aligned_delete);
    std::free(block);
}

namespace {

TEST(NewDeleteResourceAllocation, TakesTheAlignedFormOnlyAboveTheDefaultNewAlignment) {
    struct Case {
        const char* label;
        std::size_t alignment;
        bool aligned_form;
    };
    constexpr std::size_t kPlain = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
    const std::vector<Case> cases{
        {"alignment 1", 1U, false},
        {"alignment 8, the decoded values' slots", 8U, false},
        {"the default new alignment", kPlain, false},
        {"twice the default new alignment", 2U * kPlain, true},
        {"a cache line", 64U, 64U > kPlain},
    };
    // Above what the free lists serve, every block goes to the heap and back.
    const std::size_t bytes = orx::testing::HeapCacheLargestBlock() + 48U;
    orx::pmr::memory_resource* const sut = orx::pmr::NewDeleteResource();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        t_counts = FormCounts{};
        t_recording = true;
        void* block = sut->allocate(bytes, c.alignment);
        sut->deallocate(block, bytes, c.alignment);
        t_recording = false;
        const std::size_t plain = c.aligned_form ? 0U : 1U;
        const std::size_t aligned = c.aligned_form ? 1U : 0U;
        EXPECT_EQ(t_counts.plain_new, plain);
        EXPECT_EQ(t_counts.plain_delete, plain);
        EXPECT_EQ(t_counts.aligned_new, aligned);
        EXPECT_EQ(t_counts.aligned_delete, aligned);
    }
}

TEST(NewDeleteResourceAllocation, IsWhatTheDefaultResourceAllocatesFrom) {
    orx::pmr::memory_resource* const resource = orx::pmr::GetDefaultResource();
    t_counts = FormCounts{};
    t_recording = true;
    const std::size_t bytes = orx::testing::HeapCacheLargestBlock() + 384U;
    void* block = resource->allocate(bytes, alignof(double));
    resource->deallocate(block, bytes, alignof(double));
    t_recording = false;
    EXPECT_EQ(t_counts.plain_new, 1U);
    EXPECT_EQ(t_counts.plain_delete, 1U);
    EXPECT_EQ(t_counts.aligned_new, 0U);
}

// The decoded values of a group read: 48 slots of 8 bytes, freed after the
// read. After the first read, a steady cycle of reads never reaches the heap.
TEST(NewDeleteResourceAllocation, ServesARepeatedSmallBlockFromTheThreadsFreeList) {
    if (!orx::testing::HeapCacheInUse()) {
        GTEST_SKIP() << "no free lists under AddressSanitizer";
    }
    orx::pmr::memory_resource* const sut = orx::pmr::NewDeleteResource();
    orx::testing::ReleaseHeapCache();
    t_counts = FormCounts{};
    t_recording = true;
    void* const first = sut->allocate(384U, alignof(double));
    sut->deallocate(first, 384U, alignof(double));
    EXPECT_EQ(t_counts.plain_new, 1U);
    EXPECT_EQ(t_counts.plain_delete, 0U);
    for (int read = 0; read < 100; ++read) {
        // Any size of the same class takes the same block.
        const std::size_t bytes = read % 2 == 0 ? 384U : 370U;
        void* const block = sut->allocate(bytes, alignof(double));
        EXPECT_EQ(block, first);
        sut->deallocate(block, bytes, alignof(double));
    }
    EXPECT_EQ(t_counts.plain_new, 1U);
    EXPECT_EQ(t_counts.plain_delete, 0U);
    orx::testing::ReleaseHeapCache();
    t_recording = false;
    EXPECT_EQ(t_counts.plain_delete, 1U);
    EXPECT_EQ(t_counts.aligned_new + t_counts.aligned_delete, 0U);
}

// A thread that frees what another allocates keeps a bounded number of
// blocks; the rest go back to the heap at once.
TEST(NewDeleteResourceAllocation, KeepsABoundedNumberOfFreedBlocks) {
    if (!orx::testing::HeapCacheInUse()) {
        GTEST_SKIP() << "no free lists under AddressSanitizer";
    }
    orx::pmr::memory_resource* const sut = orx::pmr::NewDeleteResource();
    orx::testing::ReleaseHeapCache();
    constexpr std::size_t kBlocks = 1000U;
    std::vector<void*> blocks;
    blocks.reserve(kBlocks);
    for (std::size_t i = 0U; i < kBlocks; ++i) {
        blocks.push_back(sut->allocate(64U, 8U));
    }
    t_counts = FormCounts{};
    t_recording = true;
    for (void* block : blocks) {
        sut->deallocate(block, 64U, 8U);
    }
    t_recording = false;
    const std::size_t kept = orx::testing::HeapCachedBlocks();
    EXPECT_GT(kept, 0U);
    EXPECT_LE(kept, 64U);
    EXPECT_EQ(t_counts.plain_delete, kBlocks - kept);
    orx::testing::ReleaseHeapCache();
    EXPECT_EQ(orx::testing::HeapCachedBlocks(), 0U);
}

}  // namespace
