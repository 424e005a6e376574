// Proves that the platform's heap resource takes the plain operator new for
// the alignments it already gives and the aligned form only above them, and
// gives each block back through the form that allocated it: this test
// replaces the global operators and records which form each call took. Built
// without sanitizers only, whose runtimes own operator new.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

#include "orx/pmr/memory_resource.h"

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
    orx::pmr::memory_resource* const sut = orx::pmr::NewDeleteResource();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        t_counts = FormCounts{};
        t_recording = true;
        void* block = sut->allocate(48U, c.alignment);
        sut->deallocate(block, 48U, c.alignment);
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
    void* block = resource->allocate(384U, alignof(double));
    resource->deallocate(block, 384U, alignof(double));
    t_recording = false;
    EXPECT_EQ(t_counts.plain_new, 1U);
    EXPECT_EQ(t_counts.plain_delete, 1U);
    EXPECT_EQ(t_counts.aligned_new, 0U);
}

}  // namespace
