// Tests of the signal adapter with the layer's notification thread: a
// publication reaches the adapter as an invalidation of its group's property
// only, and producers keep publishing (so the layer keeps notifying) while
// adapters are created, read and destroyed over and over; and destruction
// waits for a notification in progress, whichever thread made it. Run under
// ThreadSanitizer in CI (label "threads").
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <random>
#include <thread>
#include <type_traits>
#include <vector>

#include "orx/testing/counting_memory_resource.h"
#include "orx/testing/log_capture.h"
#include "signal_adapter_fixture.h"

namespace signal_adapter_test {
namespace {

using orx::afw::core::Transaction;
using ::testing::ElementsAre;

constexpr std::size_t kSts1 = adapter::kConsumedGroupIndexRSDS4SigSts1;
constexpr std::size_t kSts2 = adapter::kConsumedGroupIndexRSDS4SigSts2;

// Bounds the waits for the layer's thread; it answers in microseconds.
constexpr std::chrono::seconds kWaitLimit{30};

// A memory resource (the heap) that can hold one thread inside an allocation: the next
// allocation of a thread that called HoldNextAllocation() waits there until Release().
class HoldingResource final : public orx::pmr::memory_resource {
  public:
    static void HoldNextAllocation() noexcept { hold_next_ = true; }

    // True once a thread is held; false after kWaitLimit.
    bool WaitUntilHeld() {
        std::unique_lock<std::mutex> lock{mutex_};
        return changed_.wait_for(lock, kWaitLimit, [this] { return held_; });
    }
    void Release() {
        const std::lock_guard<std::mutex> lock{mutex_};
        released_ = true;
        changed_.notify_all();
    }
    void Reset() {
        const std::lock_guard<std::mutex> lock{mutex_};
        held_ = false;
        released_ = false;
    }

  private:
    void* do_allocate(std::size_t bytes, std::size_t alignment) override {
        if (hold_next_) {
            hold_next_ = false;
            std::unique_lock<std::mutex> lock{mutex_};
            held_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
        }
        return orx::pmr::NewDeleteResource()->allocate(bytes, alignment);
    }
    void do_deallocate(void* block, std::size_t bytes, std::size_t alignment) override {
        orx::pmr::NewDeleteResource()->deallocate(block, bytes, alignment);
    }
    [[nodiscard]] bool do_is_equal(const orx::pmr::memory_resource& other) const noexcept override {
        return this == &other;
    }

    static inline thread_local bool hold_next_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_{false};
    bool released_{false};
};

// Built before any thread starts: the threads that allocate from it must see it complete.
HoldingResource g_holding;

class SignalAdapterThreadsTest : public SignalAdapterFixture {
  protected:
    // Runs the posted tasks until `recorder` has heard `count` invalidations.
    bool RunUntilInvalidated(const InvalidationRecorder& recorder, std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
        while (recorder.order().size() < count) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            if (RunPending() == 0U) {
                std::this_thread::sleep_for(std::chrono::milliseconds{1});
            }
        }
        return true;
    }
};

TEST_F(SignalAdapterThreadsTest, PublicationInvalidatesOnlyItsGroupsPropertyOnTheQueue) {
    auto sut = CreateAdapter(&app_);
    ASSERT_NE(sut, nullptr);
    InvalidationRecorder recorder;
    recorder.SubscribeAll(*sut);

    Publish(kSts2);
    ASSERT_TRUE(RunUntilInvalidated(recorder, 1U));
    Publish(0);
    ASSERT_TRUE(RunUntilInvalidated(recorder, 2U));
    EXPECT_THAT(recorder.order(), ElementsAre(kSts2, 0U));
}

TEST_F(SignalAdapterThreadsTest, AdaptersComeAndGoWhileTheLayerNotifies) {
    // Most reads of the noisy status group are rejected and logged; keep them off the console.
    const orx::testing::LogCapture log;
    std::atomic<bool> stop{false};
    // One producer publishes valid groups, the other changes the status
    // groups' bytes at random, so that notifications arrive at every step of
    // the adapters' lives.
    std::thread valid{[&stop] {
        Producer producer;
        std::size_t k = 0;
        while (!stop.load()) {
            static_cast<void>(bus().Publish(adapter::kDomainName, adapter::kConsumedSignalGroups[k],
                                            producer.Payload(k)));
            k = (k + 7U) % kGroupCount;
        }
    }};
    std::thread noise{[&stop] {
        std::minstd_rand random{17U};
        Bytes bytes(PayloadLength(kSts1));
        while (!stop.load()) {
            for (std::uint8_t& byte : bytes) {
                byte = static_cast<std::uint8_t>(random());
            }
            static_cast<void>(bus().Publish(adapter::kDomainName, "RSDS4SigSts1", bytes));
            std::this_thread::yield();
        }
    }};

    std::size_t created = 0;
    for (int round = 0; round < 60; ++round) {
        auto sut = SignalAdapter::Create(&app_);
        if (sut == nullptr) {
            continue;
        }
        ++created;
        InvalidationRecorder recorder;
        recorder.SubscribeAll(*sut);
        Transaction::Begin();
        ForEachProperty(*sut, [](std::size_t, const auto& property) {
            typename std::decay_t<decltype(*property)>::value_type record{};
            static_cast<void>(property->get(&record));
        });
        RunPending();
        // Every other round runs the tasks still pending after its adapter is gone.
        if (round % 2 == 0) {
            sut.reset();
        }
        RunPending();
    }
    stop.store(true);
    valid.join();
    noise.join();
    RunPending();

    EXPECT_EQ(created, 60U);
    EXPECT_EQ(orx::testing::SignalCommContextCount(), 0U);
    EXPECT_EQ(orx::testing::SignalCommCacheCount(), 0U);
}

// A notification that has passed the adapter's guard, here from a thread that the layer does not
// know and so cannot wait for, keeps the adapter's members until it is done: destruction stops
// taking notifications at once but releases nothing before the notification has finished.
TEST_F(SignalAdapterThreadsTest, DestructionWaitsForANotificationFromAnyThread) {
    const std::vector<SignalComm_Name_t> names = {NameOf(kSts2)};
    g_holding.Reset();
    const orx::testing::ScopedDefaultResource scoped{&g_holding};
    auto impl = orx::pmr::MakeShared<SignalAdapter::Impl>(&g_holding, &app_);
    impl->set_self(impl);
    ASSERT_EQ(impl->Init(), ErrorCode::kSuccess);
    SignalAdapter::Impl* const entry = impl.get();
    InvalidationRecorder recorder;
    recorder.SubscribeAll(SignalAdapter{impl});
    const auto notify = [entry, &names] {
        SignalAdapter::Impl::OnSignalGroupNotification_(names.data(), names.size(), entry);
    };

    // The notification stops at its first allocation, the list of properties to invalidate.
    std::thread notifier{[&notify] {
        HoldingResource::HoldNextAllocation();
        notify();
    }};
    ASSERT_TRUE(g_holding.WaitUntilHeld());
    std::thread destroyer{[owned = std::move(impl)]() mutable { owned.reset(); }};
    // Destruction has begun once a new notification is dropped.
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    bool dropped = false;
    while (!dropped && std::chrono::steady_clock::now() < deadline) {
        notify();
        dropped = RunPending() == 0U;
    }
    EXPECT_TRUE(dropped);
    // The probes made before destruction began have invalidated the group already.
    std::vector<std::size_t> heard = recorder.order();
    // Give a destruction that does not wait the time to release the layer's objects; the one
    // that waits keeps them whatever the time.
    for (int step = 0; step < 50 && orx::testing::SignalCommCacheCount() == 1U; ++step) {
        std::this_thread::sleep_for(std::chrono::milliseconds{1});
    }
    EXPECT_EQ(orx::testing::SignalCommCacheCount(), 1U);
    EXPECT_EQ(orx::testing::SignalCommContextCount(), 1U);

    g_holding.Release();
    notifier.join();
    destroyer.join();
    EXPECT_EQ(orx::testing::SignalCommCacheCount(), 0U);
    EXPECT_EQ(orx::testing::SignalCommContextCount(), 0U);
    // The held notification went through: its task invalidates the named group.
    EXPECT_EQ(RunPending(), 1U);
    heard.push_back(kSts2);
    EXPECT_EQ(recorder.order(), heard);
}

// A client holds status group 2's property and subscribes and unsubscribes on a thread of its own,
// as the framework allows, while the adapter is destroyed: each change either reaches the layer
// before the destructor releases the context and the group information, or does nothing.
// ThreadSanitizer tells a change that reads the context while the destructor releases it.
TEST_F(SignalAdapterThreadsTest, SubscriptionChangesRaceNothingWhileTheAdapterIsDestroyed) {
    using When = orx::afw::core::NotificationConfiguration::When;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        auto sut = CreateAdapter(&app_);
        ASSERT_NE(sut, nullptr);
        auto property = sut->rsds4sig_sts2();
        std::atomic<bool> stop{false};
        std::atomic<std::size_t> changes{0};
        std::thread client{[&stop, &changes, property = std::move(property)] {
            while (!stop.load()) {
                // Each pass moves the subscribers' When from kNever to kOnChange and back.
                const auto subscription = property->Subscribe([] {}, {When::kOnChange});
                changes.fetch_add(1U);
            }
        }};
        // Destroyed while the client is busy changing its subscription, and changes go on after.
        const auto wait_for_changes = [&changes](std::size_t count) {
            const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
            while (changes.load() < count && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::yield();
            }
            return changes.load() >= count;
        };
        EXPECT_TRUE(wait_for_changes(20U));
        sut.reset();
        EXPECT_TRUE(wait_for_changes(changes.load() + 20U));
        stop.store(true);
        client.join();
        EXPECT_EQ(orx::testing::SignalCommContextCount(), 0U);
        EXPECT_EQ(orx::testing::SignalCommCacheCount(), 0U);
    }
}

}  // namespace
}  // namespace signal_adapter_test
