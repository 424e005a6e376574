// Tests of Executable: the root object that owns and starts the
// application's execution context.
#include "orx/afw/core/executable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include "orx/afw/core/contextual_object.h"
#include "orx/afw/core/task.h"
#include "orx/testing/manual_wall_clock.h"

namespace {

using namespace std::chrono_literals;
using orx::afw::core::ContextualObject;
using orx::afw::core::ErrorCode;
using orx::afw::core::Executable;
using orx::afw::core::ExecutionContext;
using orx::afw::core::ExecutionMode;
using orx::afw::core::PostFunction;

// Records what it sees when the framework calls it, and creates a component
// under itself in OnWillStart as an application would.
class App : public Executable {
  public:
    // A null clock, the default, is handed on to Executable unchanged; TheQueueReadsTheGivenClock
    // is the test that passes one of its own.
    explicit App(std::shared_ptr<const orx::afw::core::WallClock> clock = nullptr)
        : Executable{"App", std::move(clock)} {}
    // Stop has to run here, while this class is still whole. Once the body of this destructor has
    // ended, a virtual call from the base no longer reaches App::OnWillStop, and the component
    // would die as a plain member instead of inside the hook. Tests that end without calling Stop
    // themselves, such as StartingTwiceIsABadState, depend on this.
    ~App() override { Stop(); }

    // Returned by OnWillStart, so a test has to set it before calling Start.
    ErrorCode start_result{ErrorCode::kSuccess};
    // Makes OnWillStart throw before it creates the component, so component and component_context
    // stay null in that case.
    bool throw_on_start{false};

    // The hooks write these plain members, in thread mode on the queue's thread. No lock protects
    // them: the tests read them after Start or Stop has returned, which relies on both calls
    // waiting for their hook.
    int starts{0};
    int stops{0};
    bool context_in_start{false};
    bool start_on_queue{false};
    bool stop_on_queue{false};
    std::thread::id start_thread;
    // A shared reference of its own, so that a test can still examine the context after a failed
    // start, when context() is null again.
    std::shared_ptr<ExecutionContext> component_context;
    std::unique_ptr<ContextualObject> component;

  protected:
    ErrorCode OnWillStart() override {
        ++starts;
        start_thread = std::this_thread::get_id();
        context_in_start = context() != nullptr;
        // The null check comes first, so a missing context is recorded as false instead of being
        // dereferenced.
        start_on_queue = context_in_start && context()->dispatch_queue().IsCurrentThread();
        if (throw_on_start) {
            throw std::runtime_error{"start fails"};
        }
        // Passing this as the parent is what gives the component its context and the "App." prefix
        // of its qualified name.
        component = std::make_unique<ContextualObject>(this, "Component");
        // Taken before the result is returned, so it is filled in even when start_result makes the
        // start fail.
        component_context = component->context();
        return start_result;
    }
    void OnWillStop() override {
        ++stops;
        stop_on_queue = context() != nullptr && context()->dispatch_queue().IsCurrentThread();
        // The component goes while the context still exists and on the queue's thread, mirroring
        // its creation in OnWillStart.
        component.reset();
    }
};

const char* Name(ExecutionMode mode) {
    return mode == ExecutionMode::kThread ? "thread mode" : "stepping mode";
}

TEST(Executable, ContextExistsFromStartUntilStop) {
    for (const ExecutionMode mode : {ExecutionMode::kThread, ExecutionMode::kStepping}) {
        SCOPED_TRACE(Name(mode));
        App sut;
        EXPECT_EQ(sut.context(), nullptr);
        EXPECT_FALSE(sut.IsStarted());

        ASSERT_EQ(sut.Start(mode), ErrorCode::kSuccess);
        // This copy keeps the context alive past Stop, so its queue can still be asked below
        // whether it is executing, after sut has given up its own reference.
        const auto context = sut.context();
        ASSERT_NE(context, nullptr);
        EXPECT_TRUE(sut.IsStarted());
        EXPECT_TRUE(context->dispatch_queue().IsExecuting());
        EXPECT_EQ(context->name(), "App");

        sut.Stop();
        EXPECT_EQ(sut.context(), nullptr);
        EXPECT_FALSE(context->dispatch_queue().IsExecuting());
        EXPECT_EQ(sut.starts, 1);
        EXPECT_EQ(sut.stops, 1);
    }
}

TEST(Executable, AComponentCreatedInOnWillStartGetsTheContext) {
    for (const ExecutionMode mode : {ExecutionMode::kThread, ExecutionMode::kStepping}) {
        SCOPED_TRACE(Name(mode));
        App sut;
        ASSERT_EQ(sut.Start(mode), ErrorCode::kSuccess);
        EXPECT_TRUE(sut.context_in_start);
        ASSERT_NE(sut.component_context, nullptr);
        // Equality shows that the component shares the very context of the application and did not
        // get a second one.
        EXPECT_EQ(sut.component_context, sut.context());
        EXPECT_EQ(sut.component->qualified_name(), "App.Component");
        sut.Stop();
        EXPECT_EQ(sut.component, nullptr) << "OnWillStop destroys the component";
    }
}

TEST(Executable, ThreadModeRunsTheHooksOnTheQueueThread) {
    App sut;
    ASSERT_EQ(sut.Start(ExecutionMode::kThread), ErrorCode::kSuccess);
    EXPECT_TRUE(sut.start_on_queue);
    // The hook's thread differs from the caller's, yet its results are already there: Start has
    // waited for the hook to finish.
    EXPECT_NE(sut.start_thread, std::this_thread::get_id());
    sut.Stop();
    EXPECT_TRUE(sut.stop_on_queue);
}

TEST(Executable, SteppingModeRunsTheHooksAsTasksOnTheCallersThread) {
    App sut;
    ASSERT_EQ(sut.Start(ExecutionMode::kStepping), ErrorCode::kSuccess);
    EXPECT_TRUE(sut.start_on_queue);
    // The hook counts as running on the queue although no other thread is involved: in stepping
    // mode the caller's thread acts as the queue's thread while it runs a task.
    EXPECT_EQ(sut.start_thread, std::this_thread::get_id());

    bool ran = false;
    ASSERT_EQ(PostFunction(sut.context()->dispatch_queue(), [&ran] { ran = true; }),
              ErrorCode::kSuccess);
    // Posting only queues the function; in stepping mode nothing runs until RunPending is called.
    EXPECT_FALSE(ran);
    // The count is 1, the function posted above. The start hook is not among the pending tasks,
    // because Start already ran it.
    EXPECT_EQ(sut.context()->dispatch_queue().RunPending(), 1U);
    EXPECT_TRUE(ran);
    sut.Stop();
    EXPECT_TRUE(sut.stop_on_queue);
}

TEST(Executable, StartingTwiceIsABadState) {
    App sut;
    ASSERT_EQ(sut.Start(ExecutionMode::kStepping), ErrorCode::kSuccess);
    // The second call asks for the other mode, so the refusal does not depend on repeating the
    // same arguments. The hook must not run again, hence starts stays at 1.
    EXPECT_EQ(sut.Start(ExecutionMode::kThread), ErrorCode::kBadState);
    EXPECT_EQ(sut.starts, 1);
}

TEST(Executable, AFailingOnWillStartLeavesItStopped) {
    for (const ExecutionMode mode : {ExecutionMode::kThread, ExecutionMode::kStepping}) {
        SCOPED_TRACE(Name(mode));
        App sut;
        sut.start_result = ErrorCode::kNotAvailable;
        EXPECT_EQ(sut.Start(mode), ErrorCode::kNotAvailable);
        EXPECT_FALSE(sut.IsStarted());
        EXPECT_EQ(sut.context(), nullptr);
        // context() is null by now, so the queue is reached through the reference the hook saved.
        // It must have been stopped even though OnWillStop is not called after a failed start.
        EXPECT_FALSE(sut.component_context->dispatch_queue().IsExecuting());
        EXPECT_EQ(sut.stops, 0);

        // The same object is started again. OnWillStart runs a second time and replaces the
        // component left over from the failed attempt, so starts reaches 2.
        sut.start_result = ErrorCode::kSuccess;
        EXPECT_EQ(sut.Start(mode), ErrorCode::kSuccess) << "it may be started again";
        EXPECT_EQ(sut.starts, 2);
    }
}

TEST(Executable, AThrowingOnWillStartLeavesItStopped) {
    for (const ExecutionMode mode : {ExecutionMode::kThread, ExecutionMode::kStepping}) {
        SCOPED_TRACE(Name(mode));
        App sut;
        sut.throw_on_start = true;
        // In thread mode the hook throws on the queue's thread, so Start has to carry the
        // exception over to the caller for this to pass. The cast discards the return value, which
        // is never produced here.
        EXPECT_THROW(static_cast<void>(sut.Start(mode)), std::runtime_error);
        EXPECT_FALSE(sut.IsStarted());
        EXPECT_EQ(sut.context(), nullptr);
    }
}

TEST(Executable, DestructionStopsTheQueue) {
    // A derived class that does not stop in its destructor.
    class Careless : public Executable {
      public:
        Careless() : Executable{"Careless"} {}
    };
    // Declared outside the block so that the context outlives sut and its queue can be examined
    // after the destructor has run.
    std::shared_ptr<ExecutionContext> context;
    {
        Careless sut;
        ASSERT_EQ(sut.Start(ExecutionMode::kThread), ErrorCode::kSuccess);
        context = sut.context();
    }
    ASSERT_NE(context, nullptr);
    EXPECT_FALSE(context->dispatch_queue().IsExecuting());
}

TEST(Executable, TheQueueReadsTheGivenClock) {
    const auto clock = std::make_shared<orx::testing::ManualWallClock>();
    App sut{clock};
    ASSERT_EQ(sut.Start(ExecutionMode::kStepping), ErrorCode::kSuccess);
    // Advancing after Start shows that the queue asks the clock at the time of the call and keeps
    // no reading from the start. The manual clock begins at the epoch, so 0 + 1500 ms gives 1500
    // ms.
    clock->Advance(1500ms);
    EXPECT_EQ(sut.context()->dispatch_queue().now().time_since_epoch(), 1500ms);
}

}  // namespace
