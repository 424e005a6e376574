// Tests of StaticFunction: ownership of the stored callable and calls.
#include "orx/memory/static_function.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

namespace {

using orx::memory::StaticFunction;

// Kept outside the callable, so the numbers can still be read after it is destroyed. A
// construction and a move each create one object: one built, one moved from it and one destroyed
// gives live() = 1 + 1 - 1 = 1.
struct Counts {
    int constructed{0};
    int moved{0};
    int destroyed{0};
    int calls{0};
    [[nodiscard]] int live() const { return constructed + moved - destroyed; }
};

// A callable that reports its constructions, moves, destructions and calls.
class CountingCallable {
  public:
    explicit CountingCallable(Counts* counts) noexcept : counts_{counts} { ++counts_->constructed; }
    // The source keeps its pointer, because its own destructor still has to be counted after the
    // move.
    CountingCallable(CountingCallable&& other) noexcept : counts_{other.counts_} {
        ++counts_->moved;
    }
    // Without copying, StaticFunction can take and pass on the callable only by moving it.
    CountingCallable(const CountingCallable&) = delete;
    CountingCallable& operator=(const CountingCallable&) = delete;
    CountingCallable& operator=(CountingCallable&&) = delete;
    ~CountingCallable() { ++counts_->destroyed; }

    int operator()(int x) const {
        ++counts_->calls;
        return x * 2;
    }

  private:
    Counts* counts_;
};

using Function = StaticFunction<int(int), 16>;

TEST(StaticFunction, StoresTheCallableAndDestroysItOnce) {
    Counts counts;
    {
        Function sut{CountingCallable{&counts}};
        // The temporary passed to the constructor is already destroyed here, so only the stored
        // callable is left, however many moves it took to get there.
        EXPECT_EQ(counts.live(), 1);
        EXPECT_EQ(sut(21), 42);
        EXPECT_EQ(counts.calls, 1);
    }
    EXPECT_EQ(counts.live(), 0);
    EXPECT_EQ(counts.constructed, 1);
    EXPECT_EQ(counts.destroyed, counts.constructed + counts.moved);
}

TEST(StaticFunction, MovingMovesTheCallableAndEmptiesTheSource) {
    Counts counts;
    Function source{CountingCallable{&counts}};
    // Storing the callable may itself have moved it, so the next check counts from here.
    const int moves_before = counts.moved;

    Function target{std::move(source)};
    EXPECT_EQ(counts.moved, moves_before + 1);
    EXPECT_EQ(counts.live(), 1) << "the source's callable must be destroyed after the move";
    EXPECT_FALSE(source);  // NOLINT(bugprone-use-after-move): moved-from is empty by contract
    EXPECT_TRUE(target);
    EXPECT_EQ(target(1), 2);

    Function assigned;
    // The assigned function was empty, so the callable only changes owner and the live count stays
    // at one.
    assigned = std::move(target);
    EXPECT_EQ(counts.live(), 1);
    EXPECT_EQ(assigned(2), 4);
}

TEST(StaticFunction, AssigningOverACallableDestroysTheOldOneOnce) {
    Counts old_counts;
    Counts new_counts;
    Function sut{CountingCallable{&old_counts}};
    // Separate counters tell the two callables apart. The temporary Function ends with this
    // statement, which leaves only the callable now held by sut.
    sut = Function{CountingCallable{&new_counts}};
    EXPECT_EQ(old_counts.live(), 0);
    EXPECT_EQ(new_counts.live(), 1);
    EXPECT_EQ(sut(3), 6);
    EXPECT_EQ(new_counts.calls, 1);
    EXPECT_EQ(old_counts.calls, 0);
}

TEST(StaticFunction, ResetDestroysTheCallableOnce) {
    Counts counts;
    Function sut{CountingCallable{&counts}};
    sut.Reset();
    EXPECT_EQ(counts.live(), 0);
    EXPECT_FALSE(sut);
    // Resetting an empty function must do nothing; a second destructor call would push destroyed
    // above constructed + moved.
    sut.Reset();
    EXPECT_EQ(counts.destroyed, counts.constructed + counts.moved);
}

TEST(StaticFunction, CallingAnEmptyFunctionThrows) {
    // Both functions are const, so the call operator has to work on a const function too.
    const StaticFunction<void(), 16> default_constructed;
    const StaticFunction<void(), 16> from_null{nullptr};
    EXPECT_FALSE(default_constructed);
    EXPECT_FALSE(from_null);
    EXPECT_THROW(default_constructed(), std::bad_function_call);
    EXPECT_THROW(from_null(), std::bad_function_call);

    StaticFunction<void(), 16> source{[] {}};
    StaticFunction<void(), 16> target{std::move(source)};
    EXPECT_THROW(source(), std::bad_function_call);  // NOLINT(bugprone-use-after-move)
    // A stored callable that does nothing is not the same as an empty function: this call
    // succeeds.
    EXPECT_NO_THROW(target());
}

TEST(StaticFunction, PassesArgumentsAndResults) {
    StaticFunction<void(std::string&, const std::string&), 16> append{
        [](std::string& out, const std::string& text) { out += text; }};
    std::string out = "a";
    // The first argument arrives as a reference to the caller's string, so the appended text
    // collects in out.
    append(out, "b");
    append(out, "c");
    EXPECT_EQ(out, "abc");

    int captured = 5;
    StaticFunction<int(), 16> read{[&captured] { return captured; }};
    // The stored lambda holds a reference, so the call reads 6 and not the 5 from when it was
    // stored.
    captured = 6;
    EXPECT_EQ(read(), 6);
}

}  // namespace
