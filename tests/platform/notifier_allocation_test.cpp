// Proves that Notifier::Notify allocates nothing at all, from the heap
// included: the global operator new counts this thread's allocations
// (tests/support). Built without sanitizers only, whose runtimes own it.
#include <gtest/gtest.h>

#include <vector>

#include "global_allocation_counter.h"
#include "orx/afw/core/notifier.h"
#include "orx/afw/core/subscription.h"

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

    const fsrl_test::GlobalAllocationCounter counter;
    sut.Notify();
    sut.Notify();
    EXPECT_EQ(counter.count(), 0U);
    EXPECT_EQ(calls, 16);
}

TEST(NotifierAllocation, TheCounterSeesHeapAllocations) {
    const fsrl_test::GlobalAllocationCounter counter;
    void* probe = ::operator new(16U);  // a call, which the compiler may not elide
    ::operator delete(probe);
    EXPECT_EQ(counter.count(), 1U);
}

}  // namespace
