// DispatchQueue: a task queue run by a thread of its own or stepped by a caller.
#include "orx/afw/core/dispatch_queue.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "orx/afw/core/transaction.h"

namespace orx::afw::core {
namespace detail {

enum class QueueMode { kStopped, kThread, kStepping };

// Shared by the queue and its thread, so that a thread told to stop from
// inside one of its own tasks can finish that task after the queue is gone.
struct QueueState {
    QueueState(std::string_view queue_name, std::shared_ptr<const WallClock> queue_clock)
        : name{queue_name}, clock{std::move(queue_clock)} {}

    const std::string name;
    const std::shared_ptr<const WallClock> clock;

    std::mutex mutex;
    std::condition_variable wake;
    QueueMode mode{QueueMode::kStopped};  // guarded by mutex
    std::atomic<bool> executing{false};   // mode != kStopped, readable without the lock
    std::uint64_t generation{0U};         // changes at every start and stop
    std::deque<TaskPtr> ready;            // guarded by mutex
    std::multimap<DispatchQueue::TimePoint, TaskPtr> delayed;  // by due time, then post order
    std::thread thread;                                        // guarded by mutex
};

}  // namespace detail

namespace {

using detail::QueueMode;
using detail::QueueState;

// The queue whose task the calling thread is running, if any.
thread_local const QueueState* t_current_queue = nullptr;

class CurrentQueueScope {
  public:
    explicit CurrentQueueScope(const QueueState& state) noexcept
        : previous_{std::exchange(t_current_queue, &state)} {}
    ~CurrentQueueScope() { t_current_queue = previous_; }
    CurrentQueueScope(const CurrentQueueScope&) = delete;
    CurrentQueueScope& operator=(const CurrentQueueScope&) = delete;

  private:
    const QueueState* previous_;
};

// Moves the delayed tasks that are due into the ready queue. Needs the lock.
void PromoteDueTasks(QueueState& state) {
    const DispatchQueue::TimePoint now = state.clock->now();
    while (!state.delayed.empty() && state.delayed.begin()->first <= now) {
        state.ready.push_back(std::move(state.delayed.begin()->second));
        state.delayed.erase(state.delayed.begin());
    }
}

// Runs one task on the calling thread, in a transaction of its own. Returns
// whether the task was valid and executed. The task is destroyed here.
bool RunTask(const QueueState& state, TaskPtr task) {
    const CurrentQueueScope scope{state};
    if (!task->is_valid()) {
        return false;
    }
    Transaction::Begin();
    static_cast<void>(task->Execute());
    task.reset();
    return true;
}

// Queues `task` at once, or as a delayed task when `delay` is given.
ErrorCode Post(QueueState& state, TaskPtr task, const std::chrono::microseconds* delay) {
    if (!task) {
        return ErrorCode::kBadArgument;
    }
    {
        const std::lock_guard<std::mutex> lock{state.mutex};
        if (state.mode == QueueMode::kStopped) {
            // Refused: `task` is destroyed on return, outside the lock.
            return ErrorCode::kBadState;
        }
        if (delay == nullptr) {
            state.ready.push_back(std::move(task));
        } else {
            state.delayed.emplace(state.clock->now() + *delay, std::move(task));
        }
    }
    state.wake.notify_all();
    return ErrorCode::kSuccess;
}

void RunThread(const std::shared_ptr<QueueState>& state, std::uint64_t generation) {
    const CurrentQueueScope scope{*state};
    std::unique_lock<std::mutex> lock{state->mutex};
    while (state->mode == QueueMode::kThread && state->generation == generation) {
        PromoteDueTasks(*state);
        if (!state->ready.empty()) {
            TaskPtr task = std::move(state->ready.front());
            state->ready.pop_front();
            lock.unlock();
            static_cast<void>(RunTask(*state, std::move(task)));
            lock.lock();
        } else if (!state->delayed.empty()) {
            const auto until_due = state->delayed.begin()->first - state->clock->now();
            state->wake.wait_for(lock, std::min<std::chrono::microseconds>(
                                           until_due, DispatchQueue::kClockPollInterval));
        } else {
            state->wake.wait(lock);
        }
    }
}

// Leaves the stopped mode for `mode`; a queue thread shares `shared`.
void StartIn(QueueState& state, const std::shared_ptr<QueueState>& shared, QueueMode mode) {
    const std::lock_guard<std::mutex> lock{state.mutex};
    if (state.mode != QueueMode::kStopped) {
        return;
    }
    state.mode = mode;
    ++state.generation;
    state.executing.store(true);
    if (mode == QueueMode::kThread) {
        state.thread = std::thread{&RunThread, shared, state.generation};
    }
}

}  // namespace

DispatchQueue::DispatchQueue(std::string_view name, std::shared_ptr<const WallClock> clock)
    : state_{std::make_shared<QueueState>(name, clock ? std::move(clock) : WallClock::System())} {}

DispatchQueue::~DispatchQueue() {
    Stop();
}

std::string_view DispatchQueue::name() const noexcept {
    return state_->name;
}

DispatchQueue::TimePoint DispatchQueue::now() const noexcept {
    return state_->clock->now();
}

bool DispatchQueue::IsExecuting() const noexcept {
    return state_->executing.load();
}

bool DispatchQueue::IsCurrentThread() const noexcept {
    return t_current_queue == state_.get();
}

std::size_t DispatchQueue::PendingTaskCount() const {
    const std::lock_guard<std::mutex> lock{state_->mutex};
    return state_->ready.size() + state_->delayed.size();
}

ErrorCode DispatchQueue::AsyncTask(TaskPtr task) {
    return Post(*state_, std::move(task), nullptr);
}

ErrorCode DispatchQueue::AsyncTaskAfter(std::chrono::microseconds delay, TaskPtr task) {
    const std::chrono::microseconds clamped = std::max(delay, std::chrono::microseconds::zero());
    return Post(*state_, std::move(task), &clamped);
}

void DispatchQueue::Start() {
    StartIn(*state_, state_, QueueMode::kThread);
}

void DispatchQueue::StartStepping() {
    StartIn(*state_, state_, QueueMode::kStepping);
}

std::size_t DispatchQueue::RunPending() {
    std::size_t budget = 0U;
    {
        const std::lock_guard<std::mutex> lock{state_->mutex};
        if (state_->mode == QueueMode::kThread) {
            throw std::logic_error{"RunPending called on a queue that runs its own thread"};
        }
        if (state_->mode == QueueMode::kStopped) {
            return 0U;
        }
        PromoteDueTasks(*state_);
        budget = state_->ready.size();
    }
    std::size_t executed = 0U;
    for (; budget != 0U; --budget) {
        TaskPtr task;
        {
            const std::lock_guard<std::mutex> lock{state_->mutex};
            if (state_->mode != QueueMode::kStepping || state_->ready.empty()) {
                break;
            }
            task = std::move(state_->ready.front());
            state_->ready.pop_front();
        }
        if (RunTask(*state_, std::move(task))) {
            ++executed;
        }
    }
    return executed;
}

void DispatchQueue::Stop() {
    std::thread thread;
    std::deque<TaskPtr> ready;
    std::multimap<TimePoint, TaskPtr> delayed;
    {
        const std::lock_guard<std::mutex> lock{state_->mutex};
        if (state_->mode == QueueMode::kStopped) {
            return;
        }
        state_->mode = QueueMode::kStopped;
        ++state_->generation;
        state_->executing.store(false);
        ready.swap(state_->ready);
        delayed.swap(state_->delayed);
        thread = std::move(state_->thread);
    }
    state_->wake.notify_all();
    if (thread.joinable()) {
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();
        } else {
            thread.join();
        }
    }
    // The queued tasks are destroyed here, unrun and outside the lock, so
    // that their destructors may use the queue.
}

namespace {

// Tells RunAndWait that its task has run or has been destroyed unrun.
struct Rendezvous {
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done{false};
    bool ran{false};
    std::exception_ptr failure;
};

class RendezvousTask final : public Task {
  public:
    RendezvousTask(std::function<void()> function, std::shared_ptr<Rendezvous> rendezvous)
        : function_{std::move(function)}, rendezvous_{std::move(rendezvous)} {}
    ~RendezvousTask() override {
        {
            const std::lock_guard<std::mutex> lock{rendezvous_->mutex};
            rendezvous_->done = true;
        }
        rendezvous_->done_changed.notify_all();
    }
    RendezvousTask(const RendezvousTask&) = delete;
    RendezvousTask& operator=(const RendezvousTask&) = delete;

    ErrorCode Execute() override {
        std::exception_ptr failure;
        try {
            function_();
        } catch (...) {
            failure = std::current_exception();
        }
        const std::lock_guard<std::mutex> lock{rendezvous_->mutex};
        rendezvous_->ran = true;
        rendezvous_->failure = failure;
        return ErrorCode::kSuccess;
    }

  private:
    std::function<void()> function_;
    std::shared_ptr<Rendezvous> rendezvous_;
};

}  // namespace

ErrorCode DispatchQueue::RunAndWait(std::function<void()> function) {
    if (!function) {
        return ErrorCode::kBadArgument;
    }
    {
        const std::lock_guard<std::mutex> lock{state_->mutex};
        if (state_->mode != QueueMode::kThread) {
            return ErrorCode::kBadState;
        }
    }
    if (IsCurrentThread()) {
        return ErrorCode::kBadState;
    }
    auto rendezvous = std::make_shared<Rendezvous>();
    const ErrorCode posted = AsyncTask(MakeTask<RendezvousTask>(std::move(function), rendezvous));
    if (IsError(posted)) {
        return ErrorCode::kBadState;
    }
    std::unique_lock<std::mutex> lock{rendezvous->mutex};
    rendezvous->done_changed.wait(lock, [&rendezvous] { return rendezvous->done; });
    if (!rendezvous->ran) {
        return ErrorCode::kBadState;
    }
    if (rendezvous->failure) {
        std::rethrow_exception(rendezvous->failure);
    }
    return ErrorCode::kSuccess;
}

}  // namespace orx::afw::core
