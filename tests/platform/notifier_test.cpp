// Tests of Notifier<void()> and Subscription: who is called, when, and what
// subscribing and unsubscribing inside a callback do.
#include "orx/afw/core/notifier.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "orx/afw/core/subscription.h"
#include "orx/testing/counting_memory_resource.h"

namespace {

using orx::afw::core::Notifier;
using orx::afw::core::Subscription;

using Log = std::vector<std::string>;

// A capture that records its destruction (moved-from copies record nothing).
class Sentinel {
  public:
    explicit Sentinel(bool* destroyed) noexcept : destroyed_{destroyed} {}
    // Moving takes the pointer and leaves null behind, so however often a callback is moved on its
    // way into the notifier, only the last holder reports the destruction.
    Sentinel(Sentinel&& other) noexcept : destroyed_{std::exchange(other.destroyed_, nullptr)} {}
    Sentinel(const Sentinel&) = delete;
    Sentinel& operator=(const Sentinel&) = delete;
    Sentinel& operator=(Sentinel&&) = delete;
    ~Sentinel() {
        if (destroyed_ != nullptr) {
            *destroyed_ = true;
        }
    }

  private:
    // Not owned, and null once moved from; the flag it points to must outlive the callback that
    // holds the sentinel.
    bool* destroyed_;
};

TEST(Notifier, CallsEachSubscriberOncePerNotificationInSubscriptionOrder) {
    Notifier<void()> sut;
    Log log;
    const Subscription first = sut.Subscribe([&log] { log.push_back("first"); });
    const Subscription second = sut.Subscribe([&log] { log.push_back("second"); });
    EXPECT_EQ(sut.subscriber_count(), 2U);
    EXPECT_TRUE(first.IsSubscribed());

    sut.Notify();
    EXPECT_EQ(log, (Log{"first", "second"}));
    sut.Notify();
    EXPECT_EQ(log, (Log{"first", "second", "first", "second"}));
}

TEST(Notifier, NotifyWithoutSubscribersDoesNothing) {
    Notifier<void()> sut;
    sut.Notify();
    EXPECT_EQ(sut.subscriber_count(), 0U);
}

TEST(Notifier, AnEmptyCallbackRegistersNothing) {
    Notifier<void()> sut;
    const Subscription handle = sut.Subscribe(nullptr);
    EXPECT_FALSE(handle.IsSubscribed());
    EXPECT_EQ(sut.subscriber_count(), 0U);
    sut.Notify();
}

TEST(Notifier, ASubscriptionMadeInsideACallbackIsCalledFromTheNextNotificationOn) {
    // Members are destroyed in reverse order, so the handle goes before the log and the notifier
    // its callback refers to.
    struct Scene {
        Notifier<void()> sut;
        Log log;
        Subscription late;
    } scene;
    const Subscription early = scene.sut.Subscribe([&scene] {
        scene.log.push_back("early");
        // Without this check the second notification would replace the handle, dropping the
        // earlier late callback before its turn and registering one that waits for the next round,
        // so "late" would never be logged.
        if (!scene.late.IsSubscribed()) {
            scene.late = scene.sut.Subscribe([&scene] { scene.log.push_back("late"); });
        }
    });
    scene.sut.Notify();
    EXPECT_EQ(scene.log, Log{"early"});
    scene.sut.Notify();
    EXPECT_EQ(scene.log, (Log{"early", "early", "late"}));
}

TEST(Notifier, DroppingAnotherSubscriptionInsideACallbackStopsItsCalls) {
    struct Case {
        const char* label;
        bool a_drops_b;  // else B drops A
        Log expected;    // two notifications, the drop happening in the first
    };
    const Case cases[] = {
        // B has not had its turn yet: it is skipped at once.
        {"A drops the later B", true, Log{"A", "A"}},
        // A has run already: it is gone from the next notification.
        {"B drops the earlier A", false, Log{"A", "B", "B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        struct Scene {
            bool a_drops_b;
            Notifier<void()> sut;
            Log log;
            Subscription a;
            Subscription b;
        } scene{c.a_drops_b, {}, {}, {}, {}};
        scene.a = scene.sut.Subscribe([&scene] {
            scene.log.push_back("A");
            if (scene.a_drops_b) {
                scene.b.Reset();
            }
        });
        scene.b = scene.sut.Subscribe([&scene] {
            scene.log.push_back("B");
            if (!scene.a_drops_b) {
                scene.a.Reset();
            }
        });
        scene.sut.Notify();
        scene.sut.Notify();
        EXPECT_EQ(scene.log, c.expected);
        EXPECT_EQ(scene.sut.subscriber_count(), 1U);
    }
}

TEST(Notifier, ACallbackMayDropItsOwnSubscription) {
    struct Scene {
        Notifier<void()> sut;
        bool destroyed{false};
        // Starts true, so the check after Notify also fails if the callback never gets as far as
        // writing it.
        bool destroyed_while_running{true};
        int calls{0};
        Subscription own;
    } scene;
    scene.own = scene.sut.Subscribe([&scene, sentinel = Sentinel{&scene.destroyed}] {
        ++scene.calls;
        // This gives up the handle to the very callable now running. The line after it still reads
        // through the captured reference, so the notifier has to keep the callable alive until it
        // returns.
        scene.own.Reset();
        // The callback and its captures must still exist here.
        scene.destroyed_while_running = scene.destroyed;
        static_cast<void>(sentinel);
    });
    // Adds 10 against the first callback's 1, so the sum shows who ran: 1 + 10 = 11 after the
    // first notification, then 11 + 10 = 21 with only this one left.
    const Subscription other = scene.sut.Subscribe([&scene] { scene.calls += 10; });

    scene.sut.Notify();
    EXPECT_FALSE(scene.destroyed_while_running);
    EXPECT_TRUE(scene.destroyed) << "the state must go once its callback has returned";
    EXPECT_EQ(scene.calls, 11) << "the next subscriber still runs";
    scene.sut.Notify();
    EXPECT_EQ(scene.calls, 21);
    EXPECT_FALSE(scene.own.IsSubscribed());
}

TEST(Notifier, DroppingOrReplacingTheHandleUnsubscribes) {
    Notifier<void()> sut;
    int first = 0;
    int second = 0;
    Subscription handle = sut.Subscribe([&first] { ++first; });

    Subscription moved{std::move(handle)};
    EXPECT_TRUE(moved.IsSubscribed());
    EXPECT_FALSE(handle.IsSubscribed());  // NOLINT(bugprone-use-after-move): empty by contract
    sut.Notify();
    EXPECT_EQ(first, 1);

    // The new callback is registered before the assignment drops the old one, so the two are
    // subscribed together for a moment; afterwards only the second counts.
    moved = sut.Subscribe([&second] { ++second; });
    sut.Notify();
    EXPECT_EQ(first, 1) << "move assignment must unsubscribe the old callback";
    EXPECT_EQ(second, 1);

    moved.Reset();
    EXPECT_FALSE(moved.IsSubscribed());
    sut.Notify();
    EXPECT_EQ(second, 1);
    EXPECT_EQ(sut.subscriber_count(), 0U);

    {
        const Subscription scoped = sut.Subscribe([&second] { ++second; });
    }
    sut.Notify();
    EXPECT_EQ(second, 1);
}

TEST(Notifier, AHandleMayOutliveItsNotifier) {
    bool destroyed = false;
    Subscription handle;
    {
        Notifier<void()> sut;
        handle = sut.Subscribe([sentinel = Sentinel{&destroyed}] { static_cast<void>(sentinel); });
        EXPECT_TRUE(handle.IsSubscribed());
    }
    // The handle was never reset; it reports by itself that its notifier is gone, while the
    // callback and its captures stay until Reset.
    EXPECT_FALSE(handle.IsSubscribed());
    EXPECT_FALSE(destroyed) << "the handle still owns the state";
    handle.Reset();
    EXPECT_TRUE(destroyed);
}

TEST(Notifier, ACallbackMayDestroyTheNotifier) {
    auto sut = std::make_unique<Notifier<void()>>();
    int later_calls = 0;
    // The pointer is captured by reference, so the callback destroys the notifier whose Notify is
    // still on the call stack. Notify must not touch the object's members once the callback
    // returns, nor go on to the second subscriber.
    const Subscription first = sut->Subscribe([&sut] { sut.reset(); });
    const Subscription second = sut->Subscribe([&later_calls] { ++later_calls; });
    sut->Notify();
    EXPECT_EQ(sut, nullptr);
    EXPECT_EQ(later_calls, 0) << "a destroyed notifier calls no one any more";
    EXPECT_FALSE(second.IsSubscribed());
}

TEST(Notifier, ACallbackMayNotifyAgain) {
    struct Scene {
        Notifier<void()> sut;
        Log log;
        bool nested{false};
        Subscription b;
    } scene;
    const Subscription a = scene.sut.Subscribe([&scene] {
        scene.log.push_back("A");
        if (!scene.nested) {
            // Set before the nested call, or A would notify again without end.
            scene.nested = true;
            scene.sut.Notify();
        }
    });
    scene.b = scene.sut.Subscribe([&scene] {
        scene.log.push_back("B");
        scene.b.Reset();  // dropped inside the nested notification
    });
    scene.sut.Notify();
    // The outer round logs A, whose nested round logs A and B; B drops itself there, so when the
    // outer round resumes it is skipped instead of logging a second B.
    EXPECT_EQ(scene.log, (Log{"A", "A", "B"}));
    scene.sut.Notify();
    EXPECT_EQ(scene.log, (Log{"A", "A", "B", "A"}));
    EXPECT_EQ(scene.sut.subscriber_count(), 1U);
}

TEST(Notifier, NotifyTakesNothingFromTheDefaultResource) {
    Notifier<void()> sut;
    int calls = 0;
    std::vector<Subscription> handles;
    for (int i = 0; i < 8; ++i) {
        handles.push_back(sut.Subscribe([&calls] { ++calls; }));
    }
    // The lambda refers to the variable it initialises, which works because the reference is used
    // only once Notify runs. Its drop falls in the first counted notification, so unsubscribing in
    // a callback is covered as well.
    Subscription dropped_inside = sut.Subscribe([&dropped_inside] { dropped_inside.Reset(); });

    orx::testing::CountingMemoryResource resource;
    // Installed only after the subscriptions are made, since those allocate from the default
    // resource; declared after the counting resource, so it is destroyed before it.
    const orx::testing::ScopedDefaultResource scoped{&resource};
    sut.Notify();
    sut.Notify();
    EXPECT_EQ(resource.allocations(), 0U);
    EXPECT_EQ(calls, 16);
}

TEST(Notifier, TheSubscriptionStateComesFromTheDefaultResource) {
    Notifier<void()> sut;
    orx::testing::CountingMemoryResource resource;
    const orx::testing::ScopedDefaultResource scoped{&resource};
    // Even a callback without captures costs one block, and Reset must return it to this resource
    // while the resource still exists.
    Subscription handle = sut.Subscribe([] {});
    EXPECT_EQ(resource.allocations(), 1U);
    EXPECT_EQ(resource.blocks_in_use(), 1U);
    handle.Reset();
    EXPECT_EQ(resource.blocks_in_use(), 0U);
}

TEST(Notifier, SubscribersComeAndGoOnOtherThreadsWhileItNotifies) {
    Notifier<void()> sut;
    std::atomic<int> steady_calls{0};
    // Subscribed before a thread starts, so its count must equal the 300 notifications whatever
    // the other threads do.
    const Subscription steady = sut.Subscribe([&steady_calls] { ++steady_calls; });
    std::atomic<bool> done{false};
    std::atomic<int> churn_calls{0};
    std::vector<std::thread> churners;
    for (int t = 0; t < 3; ++t) {
        churners.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                Subscription handle = sut.Subscribe([&churn_calls] { ++churn_calls; });
                // Even rounds unsubscribe through Reset, odd ones through the destructor at the
                // end of the iteration, so both paths run against Notify.
                if (i % 2 == 0) {
                    handle.Reset();
                }
            }
        });
    }
    std::thread notifier{[&] {
        for (int i = 0; i < 300; ++i) {
            sut.Notify();
        }
        done = true;
    }};
    for (std::thread& churner : churners) {
        churner.join();
    }
    notifier.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(steady_calls.load(), 300) << "the steady subscriber must hear every notification";
    EXPECT_EQ(sut.subscriber_count(), 1U);
}

}  // namespace
