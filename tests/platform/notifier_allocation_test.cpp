// Proves that Notifier::Notify allocates nothing at all, from the heap
// included: the global operator new is replaced to count this thread's
// allocations. Built without sanitizers only, whose runtimes own operator new.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "orx/afw/core/notifier.h"
#include "orx/afw/core/subscription.h"

namespace {
thread_local std::size_t t_heap_allocations = 0U;
}  // namespace

void* operator new(std::size_t size) {
    ++t_heap_allocations;
    if (void* block = std::malloc(size == 0U ? 1U : size)) {
        return block;
    }
    throw std::bad_alloc{};
}
void* operator new[](std::size_t size) {
    return ::operator new(size);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}

namespace {

using orx::afw::core::Notifier;
using orx::afw::core::Subscription;

TEST(NotifierAllocation, NotifyAllocatesNothingEvenWhenACallbackUnsubscribes) {
    Notifier<void()> sut;
    int calls = 0;
    std::vector<Subscription> handles;
    for (int i = 0; i < 8; ++i) {
        handles.push_back(sut.Subscribe([&calls] { ++calls; }));
    }
    Subscription dropped_inside = sut.Subscribe([&dropped_inside] { dropped_inside.Reset(); });

    const std::size_t before = t_heap_allocations;
    sut.Notify();
    sut.Notify();
    EXPECT_EQ(t_heap_allocations, before);
    EXPECT_EQ(calls, 16);
}

TEST(NotifierAllocation, TheCounterSeesHeapAllocations) {
    const std::size_t before = t_heap_allocations;
    auto* probe = new int{1};
    delete probe;
    EXPECT_EQ(t_heap_allocations, before + 1U);
}

}  // namespace
