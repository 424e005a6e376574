// SpinLock: a mutual-exclusion lock for short sections that are entered far
// more often than contended (a property's operations, a subscriber list).
//
// Taking and releasing a free lock is one atomic exchange and one store,
// where std::mutex costs a library call each way. A thread that finds the
// lock held yields until it is free, so a section may also run long (a value
// function that checks a whole signal group) at the cost of the waiter's
// time slices; it must not wait for another thread that needs the same lock.
// Not recursive. Meets BasicLockable, so std::lock_guard holds it.
//
// Threads: lock() and unlock() from any thread; unlock() by the holder.
#ifndef ORX_AFW_CORE_SPIN_LOCK_H
#define ORX_AFW_CORE_SPIN_LOCK_H

#include <atomic>
#include <thread>

namespace orx::afw::core {

class SpinLock {
  public:
    SpinLock() noexcept = default;
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

    void lock() noexcept {
        while (locked_.exchange(true, std::memory_order_acquire)) {
            // Waits reading only, so that the holder's cache line is not
            // taken from it on every turn.
            while (locked_.load(std::memory_order_relaxed)) {
                std::this_thread::yield();
            }
        }
    }

    void unlock() noexcept { locked_.store(false, std::memory_order_release); }

  private:
    std::atomic<bool> locked_{false};
};

}  // namespace orx::afw::core

#endif  // ORX_AFW_CORE_SPIN_LOCK_H
