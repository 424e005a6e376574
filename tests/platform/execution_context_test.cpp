// Tests of ExecutionContext and of the clock its dispatch queue reads.
#include "orx/afw/core/execution_context.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "orx/afw/core/dispatch_queue.h"
#include "orx/testing/manual_wall_clock.h"

namespace {

using namespace std::chrono_literals;
using orx::afw::core::DispatchQueue;
using orx::afw::core::ExecutionContext;
using orx::testing::ManualWallClock;

TEST(ExecutionContext, OwnsAStoppedQueueOfItsName) {
    const auto sut = ExecutionContext::Create("Hal");
    ASSERT_NE(sut, nullptr);
    EXPECT_EQ(sut->name(), "Hal");
    EXPECT_EQ(sut->dispatch_queue().name(), "Hal");
    EXPECT_FALSE(sut->dispatch_queue().IsExecuting());
    // Comparing addresses shows that the accessor hands out one and the same queue at each call,
    // not a fresh one.
    EXPECT_EQ(&sut->dispatch_queue(), &sut->dispatch_queue());
}

TEST(ExecutionContext, NowComesFromTheInjectedClock) {
    const auto clock = std::make_shared<ManualWallClock>(DispatchQueue::TimePoint{5s});
    const auto sut = ExecutionContext::Create("Hal", clock);
    DispatchQueue& queue = sut->dispatch_queue();

    EXPECT_EQ(queue.now(), DispatchQueue::TimePoint{5s});
    // One microsecond short of a second: 5 s + 999'999 us is 5'999'999 us, so a reading rounded to
    // milliseconds or seconds would fail here.
    clock->Advance(999'999us);
    EXPECT_EQ(queue.now().time_since_epoch(), 5'999'999us);
    // 5'999'999 us less 2'000'000 us leaves 3'999'999 us. The queue does not force its time to be
    // monotonic, so callers may see now() go backwards.
    clock->Advance(-2s);
    EXPECT_EQ(queue.now().time_since_epoch(), 3'999'999us) << "a clock set back is passed on";
    // A default TimePoint is the epoch, the zero of the count checked below.
    clock->Set(DispatchQueue::TimePoint{});
    EXPECT_EQ(queue.now().time_since_epoch().count(), 0);
}

TEST(ExecutionContext, ClocksOfTwoContextsAreIndependent) {
    const auto first_clock = std::make_shared<ManualWallClock>();
    const auto second_clock = std::make_shared<ManualWallClock>(DispatchQueue::TimePoint{1h});
    const auto first = ExecutionContext::Create("First", first_clock);
    const auto second = ExecutionContext::Create("Second", second_clock);
    // Only the first clock moves. If the contexts shared any clock state, the second reading would
    // no longer be exactly 1 h.
    first_clock->Advance(1ms);
    EXPECT_EQ(first->dispatch_queue().now().time_since_epoch(), 1ms);
    EXPECT_EQ(second->dispatch_queue().now().time_since_epoch(), 1h);
}

TEST(ExecutionContext, WithoutAClockNowIsTheSystemTimeInMicroseconds) {
    const auto sut = ExecutionContext::Create("Hal");
    // Both bounds are cut to microseconds like the queue's own time. With a finer system clock, an
    // uncut bound of 10.7 us could lie after a reading of 10 us taken later.
    const auto before =
        std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    const DispatchQueue::TimePoint now = sut->dispatch_queue().now();
    const auto after =
        std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    // The comparisons allow equality because the three readings may fall within the same
    // microsecond.
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}

}  // namespace
