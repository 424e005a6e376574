// Executable: the root object of an application.
//
// An executable owns the application's execution context. Derive from it and
// create the application's components in OnWillStart(), with the executable
// as their parent: from Start() on, context() answers the owned context, so
// components created under the executable find their dispatch queue. Before
// Start() and after Stop(), context() is null.
//
// Start() starts the queue, in thread mode (a thread of its own) or in
// stepping mode (the caller runs the tasks with RunPending()), and runs
// OnWillStart() as the queue's first task. Stop() runs OnWillStop() as a task,
// then stops the queue. So the components are created, used and destroyed on
// the queue's thread.
//
// Ownership: the executable owns its context; components may share it.
// Threads: Start() and Stop() from one thread at a time (normally the main
// thread); context() from any thread.
#ifndef ORX_AFW_CORE_EXECUTABLE_H
#define ORX_AFW_CORE_EXECUTABLE_H

#include <atomic>
#include <memory>
#include <string_view>

#include "orx/afw/core/contextual_object.h"
#include "orx/afw/core/error_code.h"
#include "orx/afw/core/execution_context.h"
#include "orx/afw/core/wall_clock.h"

namespace orx::afw::core {

enum class ExecutionMode {
    kThread,    // the queue runs its own thread
    kStepping,  // the queue runs tasks when the caller calls RunPending()
};

class Executable : public ContextualObject {
  public:
    // A root object named `name`; its queue reads `clock` (the system clock
    // when null).
    explicit Executable(std::string_view name, std::shared_ptr<const WallClock> clock = nullptr);
    // Stops the queue if it still runs. OnWillStop() is not called here, since
    // the derived part is gone already: call Stop() in the derived destructor.
    ~Executable() override;

    // The owned context from Start() until Stop(); null otherwise.
    [[nodiscard]] std::shared_ptr<ExecutionContext> context() const override;

    // Starts the queue in `mode`, then runs OnWillStart() on it.
    //   kSuccess    started.
    //   kBadState   already started.
    //   otherwise   the error of OnWillStart(); the queue is stopped again.
    // An exception of OnWillStart() stops the queue again and continues.
    [[nodiscard]] ErrorCode Start(ExecutionMode mode = ExecutionMode::kThread);

    // Runs OnWillStop() on the queue, then stops it. Does nothing unless
    // started.
    void Stop();

    [[nodiscard]] bool IsStarted() const noexcept { return started_.load(); }

  protected:
    // Called on the queue, with context() available. Does nothing by default.
    [[nodiscard]] virtual ErrorCode OnWillStart();
    // Called on the queue before it stops. Does nothing by default.
    virtual void OnWillStop();

  private:
    // Runs `function` as a task of the queue and waits for it.
    void RunOnQueue(void (*function)(Executable&, ErrorCode&), ErrorCode& result);

    const std::shared_ptr<ExecutionContext> execution_context_;
    std::atomic<bool> started_{false};
    ExecutionMode mode_{ExecutionMode::kThread};
};

}  // namespace orx::afw::core

#endif  // ORX_AFW_CORE_EXECUTABLE_H
