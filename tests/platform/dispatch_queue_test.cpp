// Tests of DispatchQueue in thread mode and in stepping mode, of delayed
// tasks, of stopping, and of the transaction begun before each task.
#include "orx/afw/core/dispatch_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "orx/afw/core/task.h"
#include "orx/afw/core/transaction.h"
#include "orx/testing/counting_memory_resource.h"
#include "orx/testing/manual_wall_clock.h"
#include "orx/testing/transaction_controls.h"

namespace {

using namespace std::chrono_literals;
using orx::afw::core::DispatchQueue;
using orx::afw::core::ErrorCode;
using orx::afw::core::MakeFunctionTask;
using orx::afw::core::MakeTask;
using orx::afw::core::PostFunction;
using orx::afw::core::Task;
using orx::afw::core::TaskPtr;
using orx::afw::core::Transaction;
using orx::testing::ManualWallClock;

// What tasks did, in order, from whatever thread.
class Journal {
  public:
    // Both vectors grow under one lock, so the same index in each belongs to the same call. The
    // thread recorded is the one that ran the task, because tasks call this from their own body.
    void Add(std::string entry) {
        const std::lock_guard<std::mutex> lock{mutex_};
        entries_.push_back(std::move(entry));
        threads_.push_back(std::this_thread::get_id());
    }
    // Returns a copy made under the lock, so a test can walk it while the queue thread may still
    // be adding.
    std::vector<std::string> entries() const {
        const std::lock_guard<std::mutex> lock{mutex_};
        return entries_;
    }
    std::vector<std::thread::id> threads() const {
        const std::lock_guard<std::mutex> lock{mutex_};
        return threads_;
    }

  private:
    // Mutable because the const readers have to lock too.
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
    std::vector<std::thread::id> threads_;
};

// Writes its name when executed and counts its destruction.
class RecordingTask final : public Task {
  public:
    RecordingTask(Journal* journal, std::string name, std::atomic<int>* destroyed = nullptr,
                  bool valid = true)
        : journal_{journal}, name_{std::move(name)}, destroyed_{destroyed}, valid_{valid} {}
    // Runs for executed, refused and dropped tasks alike, which lets tests check that a task that
    // never ran was still released. A null counter switches the counting off.
    ~RecordingTask() override {
        if (destroyed_ != nullptr) {
            ++*destroyed_;
        }
    }
    ErrorCode Execute() override {
        journal_->Add(name_);
        return ErrorCode::kSuccess;
    }
    bool is_valid() const override { return valid_; }

  private:
    // Not owned. The journal has to exist when the task executes, and the counter below, if given,
    // until the task is destroyed.
    Journal* journal_;
    std::string name_;
    std::atomic<int>* destroyed_;
    bool valid_;
};

TaskPtr Record(Journal& journal, std::string name, std::atomic<int>* destroyed = nullptr) {
    return MakeTask<RecordingTask>(&journal, std::move(name), destroyed);
}

// A task that records itself and registers a begin-transaction callback that
// records the next beginning.
TaskPtr RecordWithBeginCallback(Journal& journal, const char* name) {
    // The name is captured as a bare pointer, so it has to outlive both the task and its callback;
    // the callers pass string literals.
    return MakeFunctionTask([&journal, name] {
        journal.Add(name);
        // Registered while the task runs, so the callback lands on the executing thread and fires
        // at that thread's next transaction, not at the one begun for this task.
        const ErrorCode added = Transaction::AddBeginTransactionCallback(
            [&journal, name] { journal.Add(std::string{"begin after "} + name); });
        EXPECT_EQ(added, ErrorCode::kSuccess);
    });
}

enum class Mode { kThread, kStepping };

// Lets one test body cover both ways of starting a queue.
void StartIn(DispatchQueue& queue, Mode mode) {
    if (mode == Mode::kThread) {
        queue.Start();
    } else {
        queue.StartStepping();
    }
}

TEST(DispatchQueue, IsExecutingFromStartUntilStopInBothModes) {
    for (const Mode mode : {Mode::kThread, Mode::kStepping}) {
        SCOPED_TRACE(mode == Mode::kThread ? "thread mode" : "stepping mode");
        DispatchQueue sut{"Queue"};
        EXPECT_FALSE(sut.IsExecuting());
        StartIn(sut, mode);
        EXPECT_TRUE(sut.IsExecuting());
        // Starts again in the opposite mode on purpose, to show that the call is harmless even
        // when the modes differ.
        StartIn(sut, mode == Mode::kThread ? Mode::kStepping : Mode::kThread);
        EXPECT_TRUE(sut.IsExecuting()) << "a second start changes nothing";
        sut.Stop();
        EXPECT_FALSE(sut.IsExecuting());
        // Stopping a queue that is already stopped must be harmless as well.
        sut.Stop();
        EXPECT_FALSE(sut.IsExecuting());
        StartIn(sut, mode);
        EXPECT_TRUE(sut.IsExecuting()) << "a stopped queue starts again";
    }
}

TEST(DispatchQueue, ThreadModeRunsTasksOnItsOwnThreadInPostingOrder) {
    DispatchQueue sut{"Queue"};
    sut.Start();
    Journal journal;
    std::atomic<int> on_queue_thread{0};
    constexpr int kTasks = 100;
    for (int i = 0; i < kTasks; ++i) {
        ASSERT_EQ(sut.AsyncTask(MakeFunctionTask([&, i] {
            journal.Add(std::to_string(i));
            on_queue_thread += sut.IsCurrentThread() ? 1 : 0;
        })),
                  ErrorCode::kSuccess);
    }
    // Acts as a barrier: tasks run in posting order, so once this one has finished, the 100 before
    // it have too, and the journal can be read in full.
    ASSERT_EQ(sut.RunAndWait([] {}), ErrorCode::kSuccess);

    const auto entries = journal.entries();
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(kTasks));
    for (int i = 0; i < kTasks; ++i) {
        EXPECT_EQ(entries[static_cast<std::size_t>(i)], std::to_string(i));
    }
    const auto threads = journal.threads();
    // Comparing each id with the first shows that a single thread ran them all; the check after
    // the loop shows that it was not the test's thread.
    for (const std::thread::id thread : threads) {
        EXPECT_EQ(thread, threads.front());
    }
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    EXPECT_EQ(on_queue_thread.load(), kTasks);
    EXPECT_FALSE(sut.IsCurrentThread());
}

TEST(DispatchQueue, ThreadModeBeginsATransactionBeforeEachTask) {
    DispatchQueue sut{"Queue"};
    sut.Start();
    Journal journal;
    for (const char* name : {"t0", "t1", "t2"}) {
        ASSERT_EQ(sut.AsyncTask(RecordWithBeginCallback(journal, name)), ErrorCode::kSuccess);
    }
    // The waiting task is one more task, so the last callback runs before it.
    ASSERT_EQ(sut.RunAndWait([&journal] { journal.Add("last"); }), ErrorCode::kSuccess);
    EXPECT_EQ(journal.entries(),
              (std::vector<std::string>{"t0", "begin after t0", "t1", "begin after t1", "t2",
                                        "begin after t2", "last"}));
    EXPECT_EQ(orx::testing::PendingBeginTransactionCallbacks(), 0U)
        << "the queue thread's callbacks must not land on the test thread";
}

// Three tasks bring three transaction beginnings. The second and third fire the callbacks of t0
// and t1, while t2's callback is still waiting when RunPending returns, because no further
// transaction is begun after the last task.
TEST(DispatchQueue, SteppingRunsTasksOnTheCallersThreadEachInATransaction) {
    DispatchQueue sut{"Queue"};
    sut.StartStepping();
    Journal journal;
    for (const char* name : {"t0", "t1", "t2"}) {
        ASSERT_EQ(sut.AsyncTask(RecordWithBeginCallback(journal, name)), ErrorCode::kSuccess);
    }
    EXPECT_TRUE(journal.entries().empty()) << "nothing runs before RunPending";
    EXPECT_EQ(sut.RunPending(), 3U);
    EXPECT_EQ(journal.entries(),
              (std::vector<std::string>{"t0", "begin after t0", "t1", "begin after t1", "t2"}));
    for (const std::thread::id thread : journal.threads()) {
        EXPECT_EQ(thread, std::this_thread::get_id());
    }
    // Stepping runs on the caller's thread, so the leftover callback of t2 is pending here, on the
    // test thread.
    EXPECT_EQ(orx::testing::PendingBeginTransactionCallbacks(), 1U);
    // Beginning a transaction by hand fires that callback and leaves none behind on this thread
    // for later tests.
    Transaction::Begin();
    EXPECT_EQ(journal.entries().back(), "begin after t2");
    EXPECT_EQ(sut.RunPending(), 0U);
}

TEST(DispatchQueue, SteppingIsCurrentThreadOnlyInsideItsTasks) {
    DispatchQueue sut{"Queue"};
    DispatchQueue other{"Other"};
    sut.StartStepping();
    other.StartStepping();
    // Both flags start at the opposite of what is expected, so a task that never ran could not
    // pass the checks.
    bool inside = false;
    bool other_inside = true;
    ASSERT_EQ(PostFunction(sut,
                           [&] {
                               inside = sut.IsCurrentThread();
                               other_inside = other.IsCurrentThread();
                           }),
              ErrorCode::kSuccess);
    // The caller's thread counts as the queue's thread only while RunPending is executing a task;
    // posting from it is not enough.
    EXPECT_FALSE(sut.IsCurrentThread());
    EXPECT_EQ(sut.RunPending(), 1U);
    EXPECT_TRUE(inside);
    EXPECT_FALSE(other_inside);
    EXPECT_FALSE(sut.IsCurrentThread());
}

TEST(DispatchQueue, SteppingRunsOnlyTheTasksQueuedWhenTheCallBegan) {
    DispatchQueue sut{"Queue"};
    sut.StartStepping();
    int runs = 0;
    // Each run posts its own successor, so a RunPending that looped until the queue was empty
    // would never return. Taking only what was queued at the start gives exactly one run per call.
    std::function<void()> repost = [&] {
        ++runs;
        EXPECT_EQ(PostFunction(sut, [&repost] { repost(); }), ErrorCode::kSuccess);
    };
    ASSERT_EQ(PostFunction(sut, [&repost] { repost(); }), ErrorCode::kSuccess);
    EXPECT_EQ(sut.RunPending(), 1U);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(sut.RunPending(), 1U);
    EXPECT_EQ(runs, 2);
    // The second run left a third task queued; stopping drops it unrun.
    sut.Stop();
}

TEST(DispatchQueue, ATaskPostedToAStoppedQueueIsRefusedAndItsMemoryReturned) {
    struct Case {
        const char* label;
        // A plain function pointer is enough because the preparing lambdas capture nothing.
        void (*prepare)(DispatchQueue&);
    };
    const Case cases[] = {
        {"never started", [](DispatchQueue&) {}},
        {"stopped after thread mode",
         [](DispatchQueue& queue) {
             queue.Start();
             queue.Stop();
         }},
        {"stopped after stepping",
         [](DispatchQueue& queue) {
             queue.StartStepping();
             queue.Stop();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DispatchQueue sut{"Queue"};
        c.prepare(sut);
        // Installed after the queue has been prepared, so the counts below cover the two tasks and
        // not the queue's own setup.
        orx::testing::CountingMemoryResource resource;
        const orx::testing::ScopedDefaultResource scoped{&resource};
        Journal journal;
        std::atomic<int> destroyed{0};

        // The task is built before the queue can refuse it, so the refusal has to destroy it.
        // Immediate and delayed posting are both tried.
        EXPECT_EQ(sut.AsyncTask(Record(journal, "refused", &destroyed)), ErrorCode::kBadState);
        EXPECT_EQ(sut.AsyncTaskAfter(1ms, Record(journal, "refused later", &destroyed)),
                  ErrorCode::kBadState);
        EXPECT_EQ(destroyed.load(), 2);
        // One allocation per task shows that the memory did come from the counted resource.
        // Without this, the zero blocks in use below would prove nothing.
        EXPECT_EQ(resource.allocations(), 2U);
        EXPECT_EQ(resource.blocks_in_use(), 0U);
        EXPECT_EQ(resource.bytes_in_use(), 0U);
        EXPECT_EQ(sut.RunPending(), 0U);
        EXPECT_TRUE(journal.entries().empty());
    }
}

TEST(DispatchQueue, ANullTaskIsABadArgument) {
    DispatchQueue sut{"Queue"};
    sut.StartStepping();
    EXPECT_EQ(sut.AsyncTask(nullptr), ErrorCode::kBadArgument);
    EXPECT_EQ(sut.AsyncTaskAfter(1ms, nullptr), ErrorCode::kBadArgument);
    // Neither null was queued, so there is nothing to run.
    EXPECT_EQ(sut.RunPending(), 0U);
}

TEST(DispatchQueue, StopDestroysTheQueuedTasksUnrun) {
    const auto clock = std::make_shared<ManualWallClock>();
    DispatchQueue sut{"Queue", clock};
    sut.StartStepping();
    Journal journal;
    std::atomic<int> destroyed{0};
    ASSERT_EQ(sut.AsyncTask(Record(journal, "a", &destroyed)), ErrorCode::kSuccess);
    ASSERT_EQ(sut.AsyncTask(Record(journal, "b", &destroyed)), ErrorCode::kSuccess);
    ASSERT_EQ(sut.AsyncTaskAfter(1s, Record(journal, "later", &destroyed)), ErrorCode::kSuccess);
    sut.Stop();
    // Two waiting tasks and one not yet due make three; Stop releases the delayed one as well.
    EXPECT_EQ(destroyed.load(), 3);
    // Moves the clock to the moment the delayed task would have been due, so it would show up in
    // RunPending if it had survived the stop.
    clock->Advance(1s);
    sut.StartStepping();
    EXPECT_EQ(sut.RunPending(), 0U) << "a restarted queue must not find old tasks";
    EXPECT_TRUE(journal.entries().empty());
}

TEST(DispatchQueue, DestroyingTheQueueDestroysItsTasks) {
    Journal journal;
    std::atomic<int> destroyed{0};
    {
        // The inner scope ends the queue's life before the counter and journal go. The task is due
        // in an hour, so the destructor has to drop it instead of waiting for it.
        DispatchQueue sut{"Queue"};
        sut.Start();
        ASSERT_EQ(sut.AsyncTaskAfter(1h, Record(journal, "never", &destroyed)),
                  ErrorCode::kSuccess);
    }
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_TRUE(journal.entries().empty());
}

// Three steps fix the order: the first task is known to be running, Stop is known to have begun,
// and only then may the first task end. Without them the outcome would depend on thread timing.
TEST(DispatchQueue, StopWaitsForTheTaskInProgressAndDropsTheRest) {
    DispatchQueue sut{"Queue"};
    sut.Start();
    Journal journal;
    std::atomic<int> destroyed{0};
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> finished{false};
    ASSERT_EQ(PostFunction(sut,
                           [&] {
                               started.set_value();
                               released.wait();
                               finished = true;
                           }),
              ErrorCode::kSuccess);
    // Waits until the first task occupies the queue thread, so the one posted next is certain to
    // stay queued.
    started.get_future().wait();
    ASSERT_EQ(sut.AsyncTask(Record(journal, "queued", &destroyed)), ErrorCode::kSuccess);

    std::thread stopper{[&sut] { sut.Stop(); }};
    // IsExecuting turns false while Stop is still waiting for the running task. Releasing that
    // task any earlier could let the queue thread pick up "queued" before the stop takes hold.
    while (sut.IsExecuting()) {
        std::this_thread::yield();
    }
    release.set_value();
    stopper.join();

    // The flag is set after the task's wait, so finding it true once the stopper has joined shows
    // that Stop did not return early.
    EXPECT_TRUE(finished.load()) << "Stop returned before the task in progress ended";
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_TRUE(journal.entries().empty());
}

TEST(DispatchQueue, StopFromInsideATaskLetsTheTaskFinish) {
    // The queue thread outlives this test's frame (it cannot be joined from
    // inside), so what the task touches is shared with it.
    struct Shared {
        Journal journal;
        std::atomic<int> destroyed{0};
        std::promise<ErrorCode> after_stop;
        std::promise<void> go;
    };
    const auto shared = std::make_shared<Shared>();
    // Shared with the task, so the queue stays alive for as long as the task that stops it.
    auto sut = std::make_shared<DispatchQueue>("Queue");
    sut->Start();
    std::shared_future<void> going = shared->go.get_future().share();
    ASSERT_EQ(PostFunction(*sut,
                           [shared, sut, going] {
                               // Holds the task back until "queued" has been posted, so Stop is
                               // sure to find a task to drop.
                               going.wait();
                               sut->Stop();
                               // The result is published after both the stop and the refused post,
                               // so a test that has received it can check the other values without
                               // waiting.
                               shared->after_stop.set_value(sut->AsyncTask(
                                   Record(shared->journal, "too late", &shared->destroyed)));
                           }),
              ErrorCode::kSuccess);
    ASSERT_EQ(sut->AsyncTask(Record(shared->journal, "queued", &shared->destroyed)),
              ErrorCode::kSuccess);
    shared->go.set_value();

    EXPECT_EQ(shared->after_stop.get_future().get(), ErrorCode::kBadState);
    EXPECT_FALSE(sut->IsExecuting());
    // One is "queued", dropped by Stop, and the other is "too late", destroyed when it was
    // refused.
    EXPECT_EQ(shared->destroyed.load(), 2);
    EXPECT_TRUE(shared->journal.entries().empty());
}

TEST(DispatchQueue, InvalidTasksAreDestroyedUnrunAndNotCounted) {
    DispatchQueue sut{"Queue"};
    sut.StartStepping();
    Journal journal;
    std::atomic<int> destroyed{0};
    // Posting an invalid task succeeds; validity matters only when its turn comes. RunPending then
    // reports 1, the number executed, though two tasks left the queue and both were destroyed.
    ASSERT_EQ(sut.AsyncTask(MakeTask<RecordingTask>(&journal, "invalid", &destroyed, false)),
              ErrorCode::kSuccess);
    ASSERT_EQ(sut.AsyncTask(Record(journal, "valid", &destroyed)), ErrorCode::kSuccess);
    EXPECT_EQ(sut.RunPending(), 1U);
    EXPECT_EQ(journal.entries(), std::vector<std::string>{"valid"});
    EXPECT_EQ(destroyed.load(), 2);
}

// Due times count from the clock's value at posting, here 100 s. At 4.999 ms nothing is due; at 5
// ms both 5 ms tasks are, in posting order although the 10 ms task was posted first; another 5 ms
// brings the last one.
TEST(DispatchQueue, DelayedTasksFallDueByTheQueuesClock) {
    const auto clock = std::make_shared<ManualWallClock>(DispatchQueue::TimePoint{100s});
    DispatchQueue sut{"Queue", clock};
    sut.StartStepping();
    Journal journal;
    ASSERT_EQ(sut.AsyncTaskAfter(10ms, Record(journal, "10ms")), ErrorCode::kSuccess);
    ASSERT_EQ(sut.AsyncTaskAfter(5ms, Record(journal, "5ms first")), ErrorCode::kSuccess);
    ASSERT_EQ(sut.AsyncTaskAfter(5ms, Record(journal, "5ms second")), ErrorCode::kSuccess);

    EXPECT_EQ(sut.RunPending(), 0U);
    clock->Advance(4999us);
    EXPECT_EQ(sut.RunPending(), 0U);
    clock->Advance(1us);
    EXPECT_EQ(sut.RunPending(), 2U);
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"5ms first", "5ms second"}));
    clock->Advance(5ms);
    EXPECT_EQ(sut.RunPending(), 1U);
    EXPECT_EQ(journal.entries().back(), "10ms");
}

TEST(DispatchQueue, ADueDelayedTaskJoinsBehindTheWaitingTasks) {
    const auto clock = std::make_shared<ManualWallClock>();
    DispatchQueue sut{"Queue", clock};
    sut.StartStepping();
    Journal journal;
    ASSERT_EQ(sut.AsyncTaskAfter(1ms, Record(journal, "delayed")), ErrorCode::kSuccess);
    // A negative delay is accepted and the task is due at once, yet it still takes the delayed
    // route, so it does not overtake tasks already waiting.
    ASSERT_EQ(sut.AsyncTaskAfter(-5ms, Record(journal, "negative delay")), ErrorCode::kSuccess);
    clock->Advance(1ms);
    ASSERT_EQ(sut.AsyncTask(Record(journal, "immediate")), ErrorCode::kSuccess);
    // When RunPending looks, "immediate" is already waiting and the two delayed tasks join behind
    // it, earliest due first. So the task posted last runs first, and the negative delay goes
    // ahead of the 1 ms one.
    EXPECT_EQ(sut.RunPending(), 3U);
    EXPECT_EQ(journal.entries(),
              (std::vector<std::string>{"immediate", "negative delay", "delayed"}));
}

TEST(DispatchQueue, ThreadModeRunsADelayedTaskOnItsThreadWhenTheClockHasMoved) {
    const auto clock = std::make_shared<ManualWallClock>();
    std::promise<std::thread::id> ran;  // declared first: the queue joins its thread before it goes
    DispatchQueue sut{"Queue", clock};
    sut.Start();
    ASSERT_EQ(sut.AsyncTaskAfter(
                  1s, MakeFunctionTask([&ran] { ran.set_value(std::this_thread::get_id()); })),
              ErrorCode::kSuccess);
    std::thread::id queue_thread;
    // Learns the queue thread's id and at the same time shows that the thread works through
    // ordinary tasks while the delayed one waits.
    ASSERT_EQ(sut.RunAndWait([&queue_thread] { queue_thread = std::this_thread::get_id(); }),
              ErrorCode::kSuccess);
    std::future<std::thread::id> delayed = ran.get_future();
    // A zero wait only polls. The manual clock has not moved, so the task cannot be due however
    // slowly the test runs.
    EXPECT_EQ(delayed.wait_for(0s), std::future_status::timeout) << "ran before it was due";
    clock->Advance(1s);
    // Blocks until the task has run, so the test would hang here if the queue thread did not
    // notice the manual clock's move.
    EXPECT_EQ(delayed.get(), queue_thread);
}

TEST(DispatchQueue, ThreadModeRunsDelayedTasksOnTheSystemClock) {
    std::promise<bool> ran;  // declared first: the queue joins its thread before it goes
    DispatchQueue sut{"Queue"};
    sut.Start();
    ASSERT_EQ(
        sut.AsyncTaskAfter(1ms, MakeFunctionTask([&] { ran.set_value(sut.IsCurrentThread()); })),
        ErrorCode::kSuccess);
    // Waiting on the future instead of sleeping keeps the test free of guesses about how late a 1
    // ms task may run.
    EXPECT_TRUE(ran.get_future().get());
}

TEST(DispatchQueue, RunAndWaitRunsOnTheQueueThreadAndReturnsAfterwards) {
    DispatchQueue sut{"Queue"};
    sut.Start();
    // Plain variables are enough, because RunAndWait returns only after the function has finished
    // on the queue thread.
    bool on_queue = false;
    int value = 0;
    ASSERT_EQ(sut.RunAndWait([&] {
        on_queue = sut.IsCurrentThread();
        value = 42;
    }),
              ErrorCode::kSuccess);
    EXPECT_TRUE(on_queue);
    EXPECT_EQ(value, 42);

    // The exception crosses from the queue thread to the waiting caller instead of ending the
    // thread, which the next call depends on.
    EXPECT_THROW(static_cast<void>(sut.RunAndWait([] { throw std::runtime_error{"inside"}; })),
                 std::runtime_error);
    EXPECT_EQ(sut.RunAndWait([] {}), ErrorCode::kSuccess) << "the queue survives the exception";

    ErrorCode nested = ErrorCode::kSuccess;
    // The inner call comes from the queue thread itself. Waiting there would block the one thread
    // able to run the function, so it is refused at once.
    ASSERT_EQ(sut.RunAndWait([&] { nested = sut.RunAndWait([] {}); }), ErrorCode::kSuccess);
    EXPECT_EQ(nested, ErrorCode::kBadState) << "the queue thread must not wait for itself";
    EXPECT_EQ(sut.RunAndWait(nullptr), ErrorCode::kBadArgument);
}

TEST(DispatchQueue, RunAndWaitNeedsAQueueThread) {
    DispatchQueue stopped{"Stopped"};
    DispatchQueue stepping{"Stepping"};
    stepping.StartStepping();
    bool ran = false;
    EXPECT_EQ(stopped.RunAndWait([&ran] { ran = true; }), ErrorCode::kBadState);
    EXPECT_EQ(stepping.RunAndWait([&ran] { ran = true; }), ErrorCode::kBadState);
    // The refused function was not left in the queue, where a later RunPending could have run it
    // after the caller had been told it failed.
    EXPECT_EQ(stepping.RunPending(), 0U);
    EXPECT_FALSE(ran);
}

TEST(DispatchQueue, RunAndWaitReportsATaskDroppedByStop) {
    DispatchQueue sut{"Queue"};
    sut.Start();
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // This task occupies the queue thread so that the RunAndWait below stays queued until Stop
    // drops it.
    ASSERT_EQ(PostFunction(sut,
                           [&] {
                               started.set_value();
                               released.wait();
                           }),
              ErrorCode::kSuccess);
    started.get_future().wait();

    std::atomic<bool> ran{false};
    // RunAndWait blocks its caller, so it needs a thread of its own while the test goes on to stop
    // the queue.
    auto waited =
        std::async(std::launch::async, [&] { return sut.RunAndWait([&ran] { ran = true; }); });
    // The running task is not counted as pending, so a count of 1 means that the waiting function
    // has been queued. Stopping before that would test a refused post instead of a dropped task.
    while (sut.PendingTaskCount() != 1U) {
        std::this_thread::yield();
    }
    std::thread stopper{[&sut] { sut.Stop(); }};
    // The blocker is released only after the stop has begun; otherwise the waiting function might
    // still get its turn.
    while (sut.IsExecuting()) {
        std::this_thread::yield();
    }
    release.set_value();
    stopper.join();
    // A dropped function must still wake its waiter, with an error in place of a result; otherwise
    // get would never return.
    EXPECT_EQ(waited.get(), ErrorCode::kBadState);
    EXPECT_FALSE(ran.load());
}

TEST(DispatchQueue, PendingTaskCountCountsWaitingTasks) {
    DispatchQueue sut{"Queue"};
    sut.StartStepping();
    EXPECT_EQ(sut.PendingTaskCount(), 0U);
    ASSERT_EQ(PostFunction(sut, [] {}), ErrorCode::kSuccess);
    ASSERT_EQ(sut.AsyncTaskAfter(1h, MakeFunctionTask([] {})), ErrorCode::kSuccess);
    // Delayed tasks count from the moment they are posted, not from when they fall due, so the one
    // due in an hour stays in the count after RunPending.
    EXPECT_EQ(sut.PendingTaskCount(), 2U);
    EXPECT_EQ(sut.RunPending(), 1U);
    EXPECT_EQ(sut.PendingTaskCount(), 1U);
    sut.Stop();
    EXPECT_EQ(sut.PendingTaskCount(), 0U);
}

TEST(DispatchQueue, RunPendingOnAThreadQueueIsAProgrammingError) {
    DispatchQueue sut{"Queue"};
    sut.Start();
    // Only a stepping queue may be run by its caller; here the tasks belong to the queue's own
    // thread, so the call throws instead of returning an error code.
    EXPECT_THROW(static_cast<void>(sut.RunPending()), std::logic_error);
}

TEST(DispatchQueue, TasksFromManyThreadsRunOnceEachInEachPostersOrder) {
    DispatchQueue sut{"Queue"};
    sut.Start();
    constexpr int kPosters = 4;
    constexpr int kTasksEach = 250;
    std::vector<std::vector<int>> seen(kPosters);  // only touched on the queue thread
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&sut, &seen, p] {
            for (int i = 0; i < kTasksEach; ++i) {
                // Posting has to succeed from four threads at once, each filling its own list
                // through the queue.
                EXPECT_EQ(
                    PostFunction(sut,
                                 [&seen, p, i] { seen[static_cast<std::size_t>(p)].push_back(i); }),
                    ErrorCode::kSuccess);
            }
        });
    }
    for (std::thread& poster : posters) {
        // Joining first puts all 4 × 250 = 1000 tasks in the queue ahead of the RunAndWait below,
        // which then serves as the barrier that makes reading the lists possible.
        poster.join();
    }
    ASSERT_EQ(sut.RunAndWait([] {}), ErrorCode::kSuccess);
    for (int p = 0; p < kPosters; ++p) {
        SCOPED_TRACE(p);
        const auto& values = seen[static_cast<std::size_t>(p)];
        // Exactly 250 values, each equal to its index, rule out lost, repeated and reordered tasks
        // for this poster. How the posters interleave is left open.
        ASSERT_EQ(values.size(), static_cast<std::size_t>(kTasksEach));
        for (int i = 0; i < kTasksEach; ++i) {
            EXPECT_EQ(values[static_cast<std::size_t>(i)], i);
        }
    }
}

TEST(DispatchQueue, FunctionTasksGiveTheirCallablesResult) {
    // A callable that returns an ErrorCode passes it through Execute, and one that returns nothing
    // counts as a success. No queue is needed to check this.
    auto returning = MakeFunctionTask([] { return ErrorCode::kNotFound; });
    auto plain = MakeFunctionTask([] {});
    EXPECT_EQ(returning->Execute(), ErrorCode::kNotFound);
    EXPECT_EQ(plain->Execute(), ErrorCode::kSuccess);
    EXPECT_TRUE(plain->is_valid());
}

}  // namespace
