// Notifications of the host signal communication layer, delivered on its own
// thread: batching, per-context configuration, domains, DestroyContext while a
// notification runs, and clients racing producers.
//
// Absence of a notification is shown without sleeping: after the publication
// that must not notify, a sentinel group is published, and once the sentinel
// arrives every name queued before it has been delivered too.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "orx/testing/signal_comm_faults.h"
#include "signal_comm_fixture.h"

namespace signal_comm_test {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using Bytes = std::vector<std::uint8_t>;

// A gate that a callback waits at until the test opens it.
class Gate {
  public:
    void Open() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        cv_.notify_all();
    }
    bool Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, kWaitLimit, [this] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_{false};
};

// Signals `entered` on its first call, then holds the layer's thread at `gate`.
struct BlockingClient {
    static void Callback(const SignalComm_Name_t* names, std::size_t count, void* user_data) {
        auto* self = static_cast<BlockingClient*>(user_data);
        self->recorder.Record(names, count);
        if (!self->first_call_done.exchange(true)) {
            self->entered.set_value();
            self->gate.Wait();
            if (self->after_gate) {
                self->after_gate();
            }
            self->finished = true;
        }
    }
    NotificationRecorder recorder;
    std::atomic<bool> first_call_done{false};
    std::promise<void> entered;
    Gate gate;
    std::function<void()> after_gate;
    std::atomic<bool> finished{false};
};

class SignalCommNotificationTest : public SignalCommFixture {
  protected:
    void SetUp() override {
        SignalCommFixture::SetUp();
        for (const char* group : {"G1", "G2", "G3", "Sentinel"}) {
            Declare(group, 4);
        }
        Declare("Foreign", 4, kOtherDomain);
    }

    SignalComm_Context_t OpenRecorded(NotificationRecorder& recorder,
                                      const char* domain = kDomain) {
        return OpenContext(domain, NotificationRecorder::Callback, &recorder);
    }

    SignalComm_Name_t NameOf(const char* group) {
        const SignalComm_Context_t context = OpenContext();
        const SignalComm_Name_t name = NamesOf(context, {group})[0];
        SignalComm_Context_t released = context;
        EXPECT_EQ(SignalComm_DestroyContext(&released), SIGNAL_COMM_OK);
        return name;
    }

    // An object that a callback uses: it lives until after TearDown has
    // released every context, so no delivery can reach it destroyed.
    template <typename T>
    T& Keep() {
        auto object = std::make_shared<T>();
        kept_.push_back(object);
        return *object;
    }

    // Publishes the sentinel and waits until `recorder` has received it once
    // more: then every name queued for it before has been delivered.
    void Flush(NotificationRecorder& recorder) {
        const SignalComm_Name_t sentinel = NameOf("Sentinel");
        const std::size_t before = recorder.Count(sentinel);
        Publish("Sentinel", {0, 0, 0, 0});
        ASSERT_TRUE(recorder.WaitForName(sentinel, before + 1));
    }

  private:
    std::vector<std::shared_ptr<void>> kept_;
};

TEST_F(SignalCommNotificationTest, EveryPublicationNotifiesByDefaultOnTheLayersThread) {
    struct ThreadRecorder {
        static void Callback(const SignalComm_Name_t* names, std::size_t count, void* user_data) {
            auto* self = static_cast<ThreadRecorder*>(user_data);
            self->thread = std::this_thread::get_id();
            self->recorder.Record(names, count);
        }
        NotificationRecorder recorder;
        std::thread::id thread;
    };
    auto& client = Keep<ThreadRecorder>();
    OpenContext(kDomain, ThreadRecorder::Callback, &client);
    Publish("G1", {1, 1, 1, 1});
    ASSERT_TRUE(client.recorder.WaitForName(NameOf("G1")));
    EXPECT_NE(client.thread, std::this_thread::get_id());
    EXPECT_THAT(client.recorder.Batches(), ElementsAre(ElementsAre(NameOf("G1"))));
}

TEST_F(SignalCommNotificationTest, PublicationsDuringADeliveryArriveAsOneBatchEachNameOnce) {
    auto& client = Keep<BlockingClient>();
    OpenContext(kDomain, BlockingClient::Callback, &client);
    Publish("G1", {1, 0, 0, 0});
    ASSERT_EQ(client.entered.get_future().wait_for(kWaitLimit), std::future_status::ready);

    Publish("G2", {1, 0, 0, 0});
    Publish("G3", {1, 0, 0, 0});
    Publish("G2", {2, 0, 0, 0});
    Publish("G1", {2, 0, 0, 0});
    client.gate.Open();
    ASSERT_TRUE(client.recorder.WaitForName(NameOf("G2")));

    const auto batches = client.recorder.Batches();
    ASSERT_EQ(batches.size(), 2U);
    EXPECT_THAT(batches[0], ElementsAre(NameOf("G1")));
    EXPECT_THAT(batches[1], UnorderedElementsAre(NameOf("G1"), NameOf("G2"), NameOf("G3")));
}

TEST_F(SignalCommNotificationTest, EachContextIsNotifiedByItsOwnConfiguration) {
    auto& by_default = Keep<NotificationRecorder>();
    auto& on_update = Keep<NotificationRecorder>();
    auto& on_change = Keep<NotificationRecorder>();
    auto& disabled = Keep<NotificationRecorder>();
    OpenRecorded(by_default);
    const SignalComm_Name_t g1 = NameOf("G1");
    struct Configured {
        NotificationRecorder& recorder;
        SignalComm_SignalGroupNotificationConfig config;
    };
    for (const Configured& c : {Configured{on_update, SIGNAL_GROUP_NOTIFICATION_CONFIG_UPDATED},
                                Configured{on_change, SIGNAL_GROUP_NOTIFICATION_CONFIG_MODIFIED},
                                Configured{disabled, SIGNAL_GROUP_NOTIFICATION_CONFIG_DISABLED}}) {
        ASSERT_EQ(SignalComm_SetNotificationConfig(OpenRecorded(c.recorder), g1, c.config),
                  SIGNAL_COMM_OK);
    }

    struct Step {
        const char* label;
        Bytes bytes;
        bool modified;
    };
    const std::vector<Step> steps{
        {"first value, all zero", {0, 0, 0, 0}, true},
        {"same bytes", {0, 0, 0, 0}, false},
        {"new bytes", {1, 2, 3, 4}, true},
        {"same bytes again", {1, 2, 3, 4}, false},
    };
    std::size_t updates = 0;
    std::size_t changes = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        Publish("G1", step.bytes);
        ++updates;
        changes += step.modified ? 1 : 0;
        for (NotificationRecorder* recorder : {&by_default, &on_update, &on_change, &disabled}) {
            Flush(*recorder);
        }
        EXPECT_EQ(by_default.Count(g1), updates);
        EXPECT_EQ(on_update.Count(g1), updates);
        EXPECT_EQ(on_change.Count(g1), changes);
        EXPECT_EQ(disabled.Count(g1), 0U);
    }
    // The configuration is per group: the sentinel reached every context.
    EXPECT_TRUE(disabled.Contains(NameOf("Sentinel")));
}

TEST_F(SignalCommNotificationTest, DisablingAGroupDropsItFromThePendingBatch) {
    auto& client = Keep<BlockingClient>();
    const SignalComm_Context_t context = OpenContext(kDomain, BlockingClient::Callback, &client);
    Publish("G1", {1, 0, 0, 0});
    ASSERT_EQ(client.entered.get_future().wait_for(kWaitLimit), std::future_status::ready);
    Publish("G2", {1, 0, 0, 0});
    Publish("G3", {1, 0, 0, 0});
    ASSERT_EQ(SignalComm_SetNotificationConfig(context, NameOf("G2"),
                                               SIGNAL_GROUP_NOTIFICATION_CONFIG_DISABLED),
              SIGNAL_COMM_OK);
    client.gate.Open();
    ASSERT_TRUE(client.recorder.WaitForName(NameOf("G3")));
    const auto batches = client.recorder.Batches();
    ASSERT_EQ(batches.size(), 2U);
    EXPECT_THAT(batches[1], ElementsAre(NameOf("G3")));
    Flush(client.recorder);
    EXPECT_FALSE(client.recorder.Contains(NameOf("G2")));
}

TEST_F(SignalCommNotificationTest, AContextHearsOnlyItsOwnDomain) {
    auto& local = Keep<NotificationRecorder>();
    auto& foreign = Keep<NotificationRecorder>();
    const SignalComm_Context_t foreign_context = OpenRecorded(foreign, kOtherDomain);
    OpenRecorded(local);
    Publish("G1", {1, 1, 1, 1});
    Publish("Foreign", {1, 1, 1, 1}, kOtherDomain);
    Flush(local);
    const SignalComm_Name_t foreign_name = NamesOf(foreign_context, {"Foreign"})[0];
    ASSERT_TRUE(foreign.WaitForName(foreign_name));
    EXPECT_FALSE(local.Contains(foreign_name));
    EXPECT_THAT(foreign.Batches(), ElementsAre(ElementsAre(foreign_name)));
    // Nor can it configure another domain's group.
    EXPECT_EQ(SignalComm_SetNotificationConfig(foreign_context, NameOf("G1"),
                                               SIGNAL_GROUP_NOTIFICATION_CONFIG_DISABLED),
              SIGNAL_COMM_ERROR_UNKNOWN_GROUP);
}

TEST_F(SignalCommNotificationTest, DestroyContextWaitsForTheNotificationInProgress) {
    auto& client = Keep<BlockingClient>();
    SignalComm_Context_t context = OpenContext(kDomain, BlockingClient::Callback, &client);
    const SignalComm_Name_t g2 = NameOf("G2");
    // The held callback calls back into the layer while the destroyer waits.
    std::int32_t call_back_result = 1;
    client.after_gate = [&] {
        call_back_result =
            SignalComm_SetNotificationConfig(context, g2, SIGNAL_GROUP_NOTIFICATION_CONFIG_UPDATED);
    };
    const SignalComm_Context_t handle = context;
    Publish("G1", {1, 0, 0, 0});
    ASSERT_EQ(client.entered.get_future().wait_for(kWaitLimit), std::future_status::ready);
    Publish("G2", {1, 0, 0, 0});  // pending for the destroyed context, never delivered

    std::atomic<bool> finished_at_return{false};
    std::thread destroyer([&] {
        SignalComm_Context_t own = handle;
        EXPECT_EQ(SignalComm_DestroyContext(&own), SIGNAL_COMM_OK);
        finished_at_return = client.finished.load();
    });
    // Once the context is gone from the layer, the destroyer is inside
    // DestroyContext, waiting for the held callback.
    while (orx::testing::SignalCommContextCount() != 0) {
        std::this_thread::yield();
    }
    client.gate.Open();
    destroyer.join();
    EXPECT_TRUE(finished_at_return);
    EXPECT_EQ(call_back_result, SIGNAL_COMM_ERROR_INVALID_HANDLE);

    auto& witness = Keep<NotificationRecorder>();
    OpenRecorded(witness);
    Publish("G3", {1, 0, 0, 0});
    Flush(witness);
    EXPECT_THAT(client.recorder.Batches(), ElementsAre(ElementsAre(NameOf("G1"))));
}

TEST_F(SignalCommNotificationTest, DestroyContextFromItsOwnCallbackEndsItsNotifications) {
    struct SelfDestroyer {
        static void Callback(const SignalComm_Name_t* names, std::size_t count, void* user_data) {
            auto* self = static_cast<SelfDestroyer*>(user_data);
            self->result = SignalComm_DestroyContext(&self->context);
            // The batch stays readable until the callback returns.
            self->recorder.Record(names, count);
        }
        SignalComm_Context_t context{0};
        std::int32_t result{1};
        NotificationRecorder recorder;
    };
    auto& client = Keep<SelfDestroyer>();
    client.context = OpenContext(kDomain, SelfDestroyer::Callback, &client);
    auto& witness = Keep<NotificationRecorder>();
    OpenRecorded(witness);

    Publish("G1", {1, 0, 0, 0});
    ASSERT_TRUE(client.recorder.WaitForName(NameOf("G1")));
    Publish("G2", {1, 0, 0, 0});
    Flush(witness);
    EXPECT_EQ(client.result, SIGNAL_COMM_OK);
    EXPECT_EQ(client.context, 0U);
    EXPECT_THAT(client.recorder.Batches(), ElementsAre(ElementsAre(NameOf("G1"))));
    EXPECT_EQ(orx::testing::SignalCommContextCount(), 1U);
}

TEST_F(SignalCommNotificationTest, ACallbackMayDestroyAnotherContext) {
    struct Destroyer {
        static void Callback(const SignalComm_Name_t* names, std::size_t count, void* user_data) {
            auto* self = static_cast<Destroyer*>(user_data);
            if (self->victim != 0) {
                self->result = SignalComm_DestroyContext(&self->victim);
            }
            self->recorder.Record(names, count);
        }
        SignalComm_Context_t victim{0};
        std::int32_t result{1};
        NotificationRecorder recorder;
    };
    auto& client = Keep<Destroyer>();
    auto& victim = Keep<NotificationRecorder>();
    client.victim = OpenRecorded(victim);
    OpenContext(kDomain, Destroyer::Callback, &client);
    Flush(client.recorder);
    EXPECT_EQ(client.result, SIGNAL_COMM_OK);
    EXPECT_EQ(orx::testing::SignalCommContextCount(), 1U);
}

// Producers fill a group with one repeated byte per publication; clients
// open, read and close the layer in a loop and must never see a group that
// mixes two publications. The clients go on past their rounds until the
// layer's thread has notified one of them (bounded): on a busy machine both
// may finish their rounds before that thread runs once.
TEST_F(SignalCommNotificationTest, ClientsNeverSeeTornGroupsWhileProducersPublish) {
    constexpr std::size_t kLength = 64;
    const std::vector<const char*> groups{"T0", "T1", "T2", "T3"};
    for (const char* group : groups) {
        Declare(group, kLength);
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> producers;
    for (std::size_t p = 0; p < 3; ++p) {
        producers.emplace_back([&, p] {
            Bytes bytes(kLength);
            for (std::uint8_t value = 1; !stop; ++value) {
                std::fill(bytes.begin(), bytes.end(), static_cast<std::uint8_t>(value + p));
                for (const char* group : groups) {
                    EXPECT_EQ(bus().Publish(kDomain, group, bytes), BusResult::kOk);
                }
            }
        });
    }

    auto& notified = Keep<std::atomic<std::size_t>>();
    struct Counter {
        static void Callback(const SignalComm_Name_t*, std::size_t count, void* user_data) {
            *static_cast<std::atomic<std::size_t>*>(user_data) += count;
        }
    };
    std::atomic<std::size_t> torn{0};
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    // Two clients at once; a lambda, so that a failed assertion still reaches
    // the joins below.
    const auto consume = [&] {
        for (int round = 0;
             round < 200 || (notified.load() == 0U && std::chrono::steady_clock::now() < deadline);
             ++round) {
            SignalComm_Context_t context = OpenContext(kDomain, Counter::Callback, &notified);
            SignalComm_SignalGroupCache_t cache = OpenCache(context, groups);
            if (round % 2 == 0) {
                EXPECT_EQ(
                    SignalComm_SetNotificationConfig(context, NamesOf(context, {"T1"})[0],
                                                     SIGNAL_GROUP_NOTIFICATION_CONFIG_MODIFIED),
                    SIGNAL_COMM_OK);
            }
            for (int read = 0; read < 5; ++read) {
                ASSERT_EQ(SignalComm_SignalGroupCache_Retrieve(cache), SIGNAL_COMM_OK);
                for (std::size_t k = 0; k < groups.size(); ++k) {
                    const SignalComm_SignalGroup* entry = Entry(cache, k);
                    const Bytes copied = CopiedBytes(cache, entry);
                    const std::uint8_t* data = nullptr;
                    std::size_t length = 0;
                    ASSERT_EQ(SignalComm_Signal_GetByteArrayBuffer(cache, entry->signals_p, &data,
                                                                   &length),
                              SIGNAL_COMM_OK);
                    ASSERT_EQ(copied.size(), kLength);
                    ASSERT_EQ(length, kLength);
                    const bool uniform =
                        std::all_of(copied.begin(), copied.end(),
                                    [&](std::uint8_t b) { return b == copied[0]; }) &&
                        std::equal(copied.begin(), copied.end(), data);
                    torn += uniform ? 0 : 1;
                }
            }
            ASSERT_EQ(SignalComm_SignalGroupCache_Destroy(&cache, 0), SIGNAL_COMM_OK);
            ASSERT_EQ(SignalComm_DestroyContext(&context), SIGNAL_COMM_OK);
        }
    };
    std::thread second_client(consume);
    consume();
    second_client.join();
    stop = true;
    for (std::thread& producer : producers) {
        producer.join();
    }
    EXPECT_EQ(torn.load(), 0U);
    EXPECT_GT(notified.load(), 0U);
    EXPECT_EQ(orx::testing::SignalCommContextCount(), 0U);
    EXPECT_EQ(orx::testing::SignalCommCacheCount(), 0U);
}

// Wake-ups of the layer's thread: a burst wakes it once, when it ends, and a
// publication while it is awake does not wake it again.
TEST_F(SignalCommNotificationTest, ABurstWakesTheLayersThreadOnceWithEveryNameInOrder) {
    auto& client = Keep<NotificationRecorder>();
    OpenRecorded(client);
    auto& other = Keep<NotificationRecorder>();
    OpenRecorded(other);
    ASSERT_TRUE(orx::testing::WaitForSignalCommDeliveryToSleep(kWaitLimit));
    const std::uint64_t wakes = orx::testing::SignalCommDeliveryWakes();
    {
        const SignalBus::Burst burst;
        {
            const SignalBus::Burst nested;
            Publish("G3", {1, 0, 0, 0});
            Publish("G1", {1, 0, 0, 0});
        }
        // The nested burst's end leaves the wake-up to the outer one.
        Publish("G3", {2, 0, 0, 0});
        Publish("G2", {1, 0, 0, 0});
        EXPECT_EQ(orx::testing::SignalCommDeliveryWakes(), wakes);
        EXPECT_TRUE(client.Batches().empty());
    }
    ASSERT_TRUE(client.WaitForName(NameOf("G2")));
    ASSERT_TRUE(other.WaitForName(NameOf("G2")));
    ASSERT_TRUE(orx::testing::WaitForSignalCommDeliveryToSleep(kWaitLimit));
    EXPECT_EQ(orx::testing::SignalCommDeliveryWakes(), wakes + 1U);
    for (const NotificationRecorder* recorder : {&client, &other}) {
        EXPECT_THAT(recorder->Batches(),
                    ElementsAre(ElementsAre(NameOf("G3"), NameOf("G1"), NameOf("G2"))));
    }
}

TEST_F(SignalCommNotificationTest, PublicationsWhileTheLayersThreadDeliversDoNotWakeItAgain) {
    auto& client = Keep<BlockingClient>();
    OpenContext(kDomain, BlockingClient::Callback, &client);
    ASSERT_TRUE(orx::testing::WaitForSignalCommDeliveryToSleep(kWaitLimit));
    const std::uint64_t wakes = orx::testing::SignalCommDeliveryWakes();
    Publish("G1", {1, 0, 0, 0});
    ASSERT_EQ(client.entered.get_future().wait_for(kWaitLimit), std::future_status::ready);
    Publish("G2", {1, 0, 0, 0});
    Publish("G3", {1, 0, 0, 0});
    client.gate.Open();
    ASSERT_TRUE(client.recorder.WaitForName(NameOf("G3")));
    ASSERT_TRUE(orx::testing::WaitForSignalCommDeliveryToSleep(kWaitLimit));
    EXPECT_EQ(orx::testing::SignalCommDeliveryWakes(), wakes + 1U);
    EXPECT_THAT(client.recorder.Batches(),
                ElementsAre(ElementsAre(NameOf("G1")), ElementsAre(NameOf("G2"), NameOf("G3"))));
}

// Delivery on request: nothing reaches a callback until DeliverPending, which
// runs the callbacks on the calling thread; back to the layer's thread, what
// is pending is delivered there.
TEST_F(SignalCommNotificationTest, OnRequestDeliveryRunsTheCallbacksOnTheCallersThread) {
    struct ThreadRecorder {
        static void Callback(const SignalComm_Name_t* names, std::size_t count, void* user_data) {
            auto* self = static_cast<ThreadRecorder*>(user_data);
            self->threads.push_back(std::this_thread::get_id());
            self->recorder.Record(names, count);
        }
        NotificationRecorder recorder;
        std::vector<std::thread::id> threads;  // written by one thread at a time
    };
    auto& first = Keep<ThreadRecorder>();
    auto& second = Keep<ThreadRecorder>();
    OpenContext(kDomain, ThreadRecorder::Callback, &first);
    OpenContext(kDomain, ThreadRecorder::Callback, &second);
    bus().SetDelivery(SignalBus::Delivery::kOnRequest);
    EXPECT_EQ(bus().DeliverPending(), 0U);

    Publish("G2", {1, 0, 0, 0});
    Publish("G1", {1, 0, 0, 0});
    Publish("G2", {2, 0, 0, 0});
    ASSERT_TRUE(orx::testing::WaitForSignalCommDeliveryToSleep(kWaitLimit));
    EXPECT_TRUE(first.recorder.Batches().empty());
    EXPECT_EQ(bus().DeliverPending(), 2U);
    EXPECT_EQ(bus().DeliverPending(), 0U);
    for (const ThreadRecorder* client : {&first, &second}) {
        EXPECT_THAT(client->recorder.Batches(),
                    ElementsAre(ElementsAre(NameOf("G2"), NameOf("G1"))));
        EXPECT_THAT(client->threads, ElementsAre(std::this_thread::get_id()));
    }

    Publish("G3", {1, 0, 0, 0});
    bus().SetDelivery(SignalBus::Delivery::kThread);
    ASSERT_TRUE(first.recorder.WaitForName(NameOf("G3")));
    ASSERT_TRUE(second.recorder.WaitForName(NameOf("G3")));
    ASSERT_TRUE(orx::testing::WaitForSignalCommDeliveryToSleep(kWaitLimit));
    for (const ThreadRecorder* client : {&first, &second}) {
        ASSERT_EQ(client->threads.size(), 2U);
        EXPECT_NE(client->threads[1], std::this_thread::get_id());
    }
}

// Callbacks run by DeliverPending may call into the layer as on its thread:
// a nested DeliverPending delivers nothing, and a callback may destroy its
// own context or reset the bus.
TEST_F(SignalCommNotificationTest, ACallbackRunByDeliverPendingMayCallBackIntoTheLayer) {
    struct Reentrant {
        static void Callback(const SignalComm_Name_t* names, std::size_t count, void* user_data) {
            auto* self = static_cast<Reentrant*>(user_data);
            self->nested = SignalBus::Instance().DeliverPending();
            self->destroyed = SignalComm_DestroyContext(&self->context);
            self->recorder.Record(names, count);
        }
        SignalComm_Context_t context{0};
        std::size_t nested{99U};
        std::int32_t destroyed{1};
        NotificationRecorder recorder;
    };
    auto& client = Keep<Reentrant>();
    client.context = OpenContext(kDomain, Reentrant::Callback, &client);
    bus().SetDelivery(SignalBus::Delivery::kOnRequest);
    Publish("G1", {1, 0, 0, 0});
    EXPECT_EQ(bus().DeliverPending(), 1U);
    EXPECT_EQ(client.nested, 0U);
    EXPECT_EQ(client.destroyed, SIGNAL_COMM_OK);
    EXPECT_EQ(orx::testing::SignalCommContextCount(), 0U);
    EXPECT_THAT(client.recorder.Batches(), ElementsAre(ElementsAre(NameOf("G1"))));

    struct Resetter {
        static void Callback(const SignalComm_Name_t*, std::size_t, void*) {
            SignalBus::Instance().Reset();
        }
    };
    OpenContext(kDomain, Resetter::Callback, nullptr);
    Publish("G1", {2, 0, 0, 0});
    EXPECT_EQ(bus().DeliverPending(), 1U);
    EXPECT_EQ(orx::testing::SignalCommContextCount(), 0U);
}

// After a Reset the layer's thread delivers again, bursts included.
TEST_F(SignalCommNotificationTest, ResetRestoresDeliveryByTheLayersThread) {
    bus().SetDelivery(SignalBus::Delivery::kOnRequest);
    bus().Reset();
    Declare("G1", 4);
    auto& client = Keep<NotificationRecorder>();
    OpenRecorded(client);
    {
        const SignalBus::Burst burst;
        Publish("G1", {1, 0, 0, 0});
    }
    ASSERT_TRUE(client.WaitForName(NameOf("G1")));
}

}  // namespace
}  // namespace signal_comm_test
