// Tests of the platform's default memory resource: the heap until another is
// set, blocks aligned as asked for every alignment, and the standard
// library's initial default taken for the heap.
#include "orx/pmr/memory_resource.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory_resource>
#include <string>
#include <vector>

#include "orx/testing/counting_memory_resource.h"

namespace {

using orx::pmr::GetDefaultResource;
using orx::pmr::NewDeleteResource;
using orx::pmr::SetDefaultResource;

bool IsAligned(const void* block, std::size_t alignment) {
    return reinterpret_cast<std::uintptr_t>(block) % alignment == 0U;
}

TEST(NewDeleteResourceTest, GivesBlocksAlignedAsAskedForEveryAlignment) {
    orx::pmr::memory_resource* const sut = NewDeleteResource();
    struct Case {
        const char* label;
        std::size_t bytes;
        std::size_t alignment;
    };
    const std::vector<Case> cases{
        {"1 byte, alignment 1", 1U, 1U},
        {"odd size, alignment 2", 3U, 2U},
        {"slot array, alignment 8", 48U * 8U, 8U},
        {"the plain form's own alignment", 24U, __STDCPP_DEFAULT_NEW_ALIGNMENT__},
        {"twice the plain form's alignment", 40U, 2U * __STDCPP_DEFAULT_NEW_ALIGNMENT__},
        {"a cache line", 100U, 64U},
        {"a page", 5000U, 4096U},
        {"zero bytes", 0U, 8U},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Several blocks at once, so that a misaligned one is not hidden by luck.
        std::vector<void*> blocks;
        for (int i = 0; i < 16; ++i) {
            void* block = sut->allocate(c.bytes, c.alignment);
            ASSERT_NE(block, nullptr);
            EXPECT_TRUE(IsAligned(block, c.alignment));
            std::memset(block, 0xA5, c.bytes);
            blocks.push_back(block);
        }
        for (void* block : blocks) {
            sut->deallocate(block, c.bytes, c.alignment);
        }
    }
}

TEST(NewDeleteResourceTest, IsOneObjectEqualToItselfOnly) {
    orx::pmr::memory_resource* const sut = NewDeleteResource();
    EXPECT_EQ(sut, NewDeleteResource());
    EXPECT_TRUE(sut->is_equal(*NewDeleteResource()));
    orx::testing::CountingMemoryResource counting;
    EXPECT_FALSE(sut->is_equal(counting));
    EXPECT_FALSE(sut->is_equal(*std::pmr::null_memory_resource()));
}

TEST(DefaultResourceTest, IsTheHeapUntilAnotherIsSetAndAgainAfterNull) {
    EXPECT_EQ(GetDefaultResource(), NewDeleteResource());
    EXPECT_EQ(std::pmr::get_default_resource(), NewDeleteResource());

    orx::testing::CountingMemoryResource counting;
    EXPECT_EQ(SetDefaultResource(&counting), NewDeleteResource());
    EXPECT_EQ(GetDefaultResource(), &counting);
    // Standard pmr containers draw from the same default.
    EXPECT_EQ(std::pmr::get_default_resource(), &counting);

    EXPECT_EQ(SetDefaultResource(nullptr), &counting);
    EXPECT_EQ(GetDefaultResource(), NewDeleteResource());
}

TEST(DefaultResourceTest, TakesTheStandardLibrarysHeapForItsOwn) {
    // A resource set through the standard library directly, as a standard
    // component may: its new_delete_resource stands for the platform's heap.
    std::pmr::memory_resource* const previous =
        std::pmr::set_default_resource(std::pmr::new_delete_resource());
    EXPECT_EQ(GetDefaultResource(), NewDeleteResource());
    EXPECT_EQ(SetDefaultResource(nullptr), NewDeleteResource());
    std::pmr::set_default_resource(previous);
}

TEST(DefaultResourceTest, CountsThroughACountingResourceOnTheHeap) {
    orx::testing::CountingMemoryResource counting;
    const orx::testing::ScopedDefaultResource scoped{&counting};
    {
        const orx::pmr::string text =
            orx::pmr::ToPmrString("a text long enough to leave the small-string buffer");
        EXPECT_EQ(counting.allocations(), 1U);
        EXPECT_EQ(counting.blocks_in_use(), 1U);
    }
    EXPECT_EQ(counting.blocks_in_use(), 0U);
}

// Small blocks come from per-class free lists: blocks held at the same time
// never share bytes, across class boundaries and after blocks were reused.
TEST(NewDeleteResourceTest, GivesSmallBlocksThatNeverOverlapAfterReuse) {
    orx::pmr::memory_resource* const sut = NewDeleteResource();
    const std::vector<std::size_t> sizes{1U,  15U,  16U,  17U,   31U,   32U,   33U,
                                         48U, 100U, 384U, 1000U, 1023U, 1024U, 1025U};
    struct Held {
        unsigned char* block;
        std::size_t bytes;
        unsigned char fill;
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::vector<Held> held;
        unsigned char fill = 1U;
        for (int copy = 0; copy < 4; ++copy) {
            for (const std::size_t bytes : sizes) {
                auto* const block = static_cast<unsigned char*>(sut->allocate(bytes, 8U));
                ASSERT_NE(block, nullptr);
                EXPECT_TRUE(IsAligned(block, 8U));
                std::memset(block, fill, bytes);
                held.push_back({block, bytes, fill});
                fill = static_cast<unsigned char>(fill % 250U + 1U);
            }
        }
        for (const Held& h : held) {
            for (std::size_t i = 0U; i < h.bytes; ++i) {
                ASSERT_EQ(h.block[i], h.fill) << h.bytes << " bytes, offset " << i;
            }
        }
        // Freed in another order than allocated, so the lists are reused mixed.
        for (std::size_t i = 0U; i < held.size(); i += 2U) {
            sut->deallocate(held[i].block, held[i].bytes, 8U);
        }
        for (std::size_t i = 1U; i < held.size(); i += 2U) {
            sut->deallocate(held[i].block, held[i].bytes, 8U);
        }
    }
}

}  // namespace
