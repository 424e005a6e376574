// The heap resource's free lists across threads: a block may be freed on
// another thread than the one that allocated it (the signal layer's thread
// allocates tasks that the HAL's queue frees), and a thread that ends gives
// its listed blocks back to the heap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <thread>
#include <vector>

#include "orx/pmr/memory_resource.h"
#include "orx/testing/heap_cache.h"

namespace {

using orx::pmr::NewDeleteResource;

constexpr std::size_t kBytes = 200U;

std::vector<void*> AllocateFilled(std::size_t count, unsigned char fill) {
    std::vector<void*> blocks;
    for (std::size_t i = 0U; i < count; ++i) {
        void* block = NewDeleteResource()->allocate(kBytes, 8U);
        std::memset(block, fill, kBytes);
        blocks.push_back(block);
    }
    return blocks;
}

TEST(HeapCacheThreadsTest, BlocksFreedOnAnotherThreadServeThatThread) {
    if (!orx::testing::HeapCacheInUse()) {
        GTEST_SKIP() << "no free lists under AddressSanitizer";
    }
    const std::vector<void*> blocks = AllocateFilled(16U, 0x5A);
    std::vector<void*> reused;
    std::size_t listed = 0U;
    std::thread other{[&] {
        for (void* block : blocks) {
            NewDeleteResource()->deallocate(block, kBytes, 8U);
        }
        listed = orx::testing::HeapCachedBlocks();
        for (std::size_t i = 0U; i < blocks.size(); ++i) {
            void* block = NewDeleteResource()->allocate(kBytes, 8U);
            std::memset(block, 0xA5, kBytes);
            reused.push_back(block);
        }
        for (void* block : reused) {
            NewDeleteResource()->deallocate(block, kBytes, 8U);
        }
    }};
    other.join();
    EXPECT_EQ(listed, blocks.size());
    // The other thread took back the very blocks it had freed.
    for (void* block : reused) {
        EXPECT_NE(std::find(blocks.begin(), blocks.end(), block), blocks.end());
    }
}

TEST(HeapCacheThreadsTest, ThreadsAllocatingAndFreeingAtOnceKeepTheirBlocksApart) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    std::vector<int> corrupted(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &corrupted] {
            const auto fill = static_cast<unsigned char>(t + 1);
            for (int round = 0; round < kRounds; ++round) {
                const std::size_t bytes = 16U + static_cast<std::size_t>(round % 8) * 48U;
                auto* const a =
                    static_cast<unsigned char*>(NewDeleteResource()->allocate(bytes, 8U));
                auto* const b =
                    static_cast<unsigned char*>(NewDeleteResource()->allocate(bytes, 8U));
                std::memset(a, fill, bytes);
                std::memset(b, fill, bytes);
                for (std::size_t i = 0U; i < bytes; ++i) {
                    corrupted[static_cast<std::size_t>(t)] += (a[i] != fill) + (b[i] != fill);
                }
                NewDeleteResource()->deallocate(b, bytes, 8U);
                NewDeleteResource()->deallocate(a, bytes, 8U);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(corrupted[static_cast<std::size_t>(t)], 0) << "thread " << t;
    }
}

// A thread that ends with blocks on its lists gives them back (LeakSanitizer
// reports them otherwise); blocks freed during its end go to the heap.
TEST(HeapCacheThreadsTest, AThreadThatEndsGivesItsListedBlocksBack) {
    if (!orx::testing::HeapCacheInUse()) {
        GTEST_SKIP() << "no free lists under AddressSanitizer";
    }
    std::size_t listed = 0U;
    std::thread worker{[&listed] {
        const std::vector<void*> blocks = AllocateFilled(8U, 0x11);
        for (void* block : blocks) {
            NewDeleteResource()->deallocate(block, kBytes, 8U);
        }
        listed = orx::testing::HeapCachedBlocks();
    }};
    worker.join();
    EXPECT_EQ(listed, 8U);
}

}  // namespace
