// Counts allocations through the global operator new, for tests that prove
// that code allocates nothing from the heap either.
//
// A test executable that links fsrl_test_support gets replaced global
// operator new/delete that count every allocation: in total, and on the
// calling thread while a GlobalAllocationCounter lives there. The
// replacement forwards to malloc/free. Sanitizer runtimes own operator new,
// so such tests are built without sanitizers.
#ifndef TESTS_SUPPORT_GLOBAL_ALLOCATION_COUNTER_H
#define TESTS_SUPPORT_GLOBAL_ALLOCATION_COUNTER_H

#include <cstddef>

namespace fsrl_test {

// Allocations through the global operator new since the process started, on
// every thread.
[[nodiscard]] std::size_t GlobalAllocations() noexcept;

// Counts the allocations of the thread that made it, while it lives.
class GlobalAllocationCounter {
  public:
    GlobalAllocationCounter() noexcept;
    ~GlobalAllocationCounter();
    GlobalAllocationCounter(const GlobalAllocationCounter&) = delete;
    GlobalAllocationCounter& operator=(const GlobalAllocationCounter&) = delete;

    [[nodiscard]] std::size_t count() const noexcept;

  private:
    std::size_t start_;
};

}  // namespace fsrl_test

#endif  // TESTS_SUPPORT_GLOBAL_ALLOCATION_COUNTER_H
