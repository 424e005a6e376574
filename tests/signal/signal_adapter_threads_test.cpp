// Tests of the signal adapter with the layer's notification thread: a
// publication reaches the adapter as an invalidation of its group's property
// only, and producers keep publishing (so the layer keeps notifying) while
// adapters are created, read and destroyed over and over. Run under
// ThreadSanitizer in CI (label "threads").
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <type_traits>
#include <vector>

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

}  // namespace
}  // namespace signal_adapter_test
