// DispatchQueue: runs tasks one after another, in the order they were posted.
//
// A queue is stopped when made. Start() gives it a thread of its own that runs
// the posted tasks; StartStepping() makes it accept tasks without a thread, to
// be run by whoever calls RunPending() (a test driving the queue step by
// step). Either way a transaction begins (Transaction::Begin) on the running
// thread before each task. Stop() ends both modes: it waits for a task in
// progress and destroys the tasks still queued, unrun. A stopped queue can be
// started again.
//
// Delayed tasks (AsyncTaskAfter) fall due by the queue's clock and then join
// the queue behind the tasks already waiting. With a manual clock a queue
// thread notices a moved clock within kClockPollInterval.
//
// The code a task returns is its own business; the queue ignores it. A task
// that throws on the queue's thread ends the process (std::terminate); in
// stepping mode the exception reaches the caller of RunPending(), and the
// tasks not run yet stay queued.
//
// Ownership: the queue owns every task from its post until it has run or has
// been destroyed unrun.
// Threads: every member may be called from any thread, except that Stop() and
// RunAndWait() refuse to wait for the queue's own thread (see below).
#ifndef ORX_AFW_CORE_DISPATCH_QUEUE_H
#define ORX_AFW_CORE_DISPATCH_QUEUE_H

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "orx/afw/core/error_code.h"
#include "orx/afw/core/task.h"
#include "orx/afw/core/wall_clock.h"

namespace orx::afw::core {

namespace detail {
struct QueueState;
}

class DispatchQueue {
  public:
    using TimePoint = WallClock::TimePoint;

    // Longest time a queue thread sleeps before it reads its clock again
    // while delayed tasks wait.
    static constexpr std::chrono::milliseconds kClockPollInterval{10};

    // A stopped queue named `name` that reads `clock` (the system clock when
    // null).
    explicit DispatchQueue(std::string_view name, std::shared_ptr<const WallClock> clock = nullptr);
    // Stops the queue (see Stop()).
    ~DispatchQueue();

    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    [[nodiscard]] std::string_view name() const noexcept;

    // The time of the queue's clock: wall-clock microseconds since the epoch.
    [[nodiscard]] TimePoint now() const noexcept;

    // True from Start() or StartStepping() until Stop(): tasks are accepted.
    [[nodiscard]] bool IsExecuting() const noexcept;

    // True when called from the queue's own thread, or from inside a task
    // that RunPending() runs.
    [[nodiscard]] bool IsCurrentThread() const noexcept;

    // Tasks waiting to run, delayed ones included (not the one running).
    [[nodiscard]] std::size_t PendingTaskCount() const;

    // Queues `task` to run after the tasks queued before it.
    //   kSuccess      queued.
    //   kBadArgument  `task` is null.
    //   kBadState     the queue is not executing; the task is destroyed at
    //                 once and its memory returned.
    [[nodiscard]] ErrorCode AsyncTask(TaskPtr task);

    // Queues `task` to run once the queue's clock has passed now() + `delay`
    // (a negative delay counts as zero). Codes as AsyncTask.
    [[nodiscard]] ErrorCode AsyncTaskAfter(std::chrono::microseconds delay, TaskPtr task);

    // Starts a thread that runs the tasks. Does nothing if the queue is
    // executing already (in either mode).
    void Start();

    // Makes the queue accept tasks without a thread: RunPending() runs them
    // on its caller's thread. Does nothing if the queue is executing already.
    void StartStepping();

    // Stepping mode: runs the tasks queued when the call begins (delayed ones
    // that are due by then included), each after a transaction has begun, on
    // the calling thread. Tasks posted meanwhile wait for the next call.
    // Returns the number of tasks executed (invalid ones are destroyed, not
    // counted). Returns 0 on a stopped queue. Throws std::logic_error on a
    // queue that runs its own thread.
    std::size_t RunPending();

    // Stops accepting tasks, waits for a task in progress on the queue's
    // thread, and destroys the queued tasks unrun. Called from the queue's own
    // thread (inside a task) it cannot wait: the thread then ends after the
    // current task. Does nothing on a stopped queue.
    void Stop();

    // Thread mode: runs `function` on the queue's thread, in a task of its
    // own, and waits until it has returned.
    //   kSuccess    `function` ran.
    //   kBadState   the queue has no thread, the caller is the queue's thread
    //               (it would wait for itself), or the queue stopped before
    //               the task ran. `function` did not run.
    // An exception thrown by `function` is rethrown here.
    [[nodiscard]] ErrorCode RunAndWait(std::function<void()> function);

  private:
    std::shared_ptr<detail::QueueState> state_;
};

}  // namespace orx::afw::core

#endif  // ORX_AFW_CORE_DISPATCH_QUEUE_H
