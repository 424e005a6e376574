// Tests of SpinLock: mutual exclusion between threads, and a waiter that gets
// the lock once a long holder lets it go.
#include "orx/afw/core/spin_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using orx::afw::core::SpinLock;

TEST(SpinLockTest, LetsOneThreadAtATimeIntoTheSection) {
    SpinLock sut;
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    // Read and written in two steps inside the section: a second thread
    // inside at the same time loses increments, and TSan sees the race.
    long counter = 0;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                const std::lock_guard<SpinLock> lock{sut};
                if (inside.fetch_add(1) != 0) {
                    overlapped = true;
                }
                const long seen = counter;
                counter = seen + 1;
                inside.fetch_sub(1);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_FALSE(overlapped.load());
    EXPECT_EQ(counter, static_cast<long>(kThreads) * kRounds);
}

TEST(SpinLockTest, AWaiterGetsTheLockWhenALongHolderReleasesIt) {
    SpinLock sut;
    std::atomic<bool> held{false};
    std::atomic<bool> released{false};
    bool waiter_saw_release = false;
    sut.lock();
    std::thread waiter{[&] {
        held = true;
        const std::lock_guard<SpinLock> lock{sut};
        waiter_saw_release = released.load();
    }};
    while (!held.load()) {
        std::this_thread::yield();
    }
    // Long enough for the waiter to be spinning, as behind a value function
    // that checks a whole group.
    std::this_thread::sleep_for(std::chrono::milliseconds{20});
    released = true;
    sut.unlock();
    waiter.join();
    EXPECT_TRUE(waiter_saw_release);
    // Free again: the holder's thread takes it at once.
    sut.lock();
    sut.unlock();
}

}  // namespace
