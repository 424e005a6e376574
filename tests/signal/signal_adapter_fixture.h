// Fixture and helpers of the signal adapter's tests: a clean bus with the 52
// groups declared in domain "fsrl", an application whose execution context
// runs in stepping mode (RunPending() runs the posted invalidation tasks), a
// producer that encodes and E2E-protects payloads the way the radar does, and
// subscribers that record which properties were invalidated.
#ifndef TESTS_SIGNAL_SIGNAL_ADAPTER_FIXTURE_H
#define TESTS_SIGNAL_SIGNAL_ADAPTER_FIXTURE_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "initialfrontsideradarlefthal_e2e_database.h"
#include "initialfrontsideradarlefthal_signal_adapter.h"
#include "orx/afw/core/executable.h"
#include "orx/afw/core/subscription.h"
#include "orx/afw/core/transaction.h"
#include "orx/e2e/group_encoder.h"
#include "orx/e2e/profile5_sender.h"
#include "orx/e2e/signal_group_context.h"
#include "orx/testing/e2e_faults.h"
#include "orx/testing/signal_comm_faults.h"
#include "orx/testing/transaction_controls.h"
#include "signal_comm/signal_bus.h"

namespace signal_adapter_test {

namespace adapter = initialfrontsideradarlefthal;
using adapter::SignalAdapter;
using orx::afw::core::ErrorCode;
using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kGroupCount = adapter::kConsumedSignalGroupCount;

inline std::size_t PayloadLength(std::size_t group) {
    return adapter::initialfrontsideradarlefthal_signal_groups[group].data_length / 8U;
}

inline orx::e2e::SignalGroupContext ContextOf(std::size_t group) {
    return orx::e2e::InitializeSignalGroup(static_cast<unsigned int>(group),
                                           adapter::initialfrontsideradarlefthal_signal_groups,
                                           adapter::initialfrontsideradarlefthal_signals, nullptr);
}

// Writes groups the way the radar does: every signal encoded by the signal
// database, then the Profile 5 counter and CRC. Signals not named get their
// lower limit (raw 0 for the scaled ones).
class Producer {
  public:
    using Value = std::pair<std::string, SignalAdapter_SignalValue>;  // role, value

    Producer() {
        for (std::size_t k = 0; k < kGroupCount; ++k) {
            auto encoder = orx::e2e::GroupEncoder::Create(ContextOf(k));
            auto sender = orx::e2e::Profile5Sender::Create(ContextOf(k));
            if (!encoder.ok() || !sender.ok()) {
                ADD_FAILURE() << "no encoder for group " << k;
                return;
            }
            encoders_.push_back(*encoder);
            senders_.push_back(*sender);
        }
    }

    // Group k's protected payload with `values`; advances the group's counter.
    Bytes Payload(std::size_t k, const std::vector<Value>& values = {}) {
        const orx::e2e::GroupEncoder& encoder = encoders_.at(k);
        std::vector<SignalAdapter_SignalValue> slots;
        for (std::size_t s = 0; s < encoder.signal_count(); ++s) {
            slots.push_back(encoder.signal(s).value_min_max.min);
        }
        for (const Value& value : values) {
            const auto index = encoder.FindSignal(adapter::kConsumedSignalGroups[k] + value.first);
            if (!index) {
                ADD_FAILURE() << "no signal " << value.first << " in group " << k;
                continue;
            }
            slots[*index] = value.second;
        }
        Bytes payload(encoder.payload_length(), 0U);
        const auto encoded =
            encoder.Encode({slots.data(), slots.size()}, {payload.data(), payload.size()});
        EXPECT_TRUE(encoded.ok()) << "group " << k;
        EXPECT_TRUE(senders_.at(k).Protect({payload.data(), payload.size()}).ok());
        return payload;
    }

    orx::e2e::Profile5Sender& sender(std::size_t k) { return senders_.at(k); }

  private:
    std::vector<orx::e2e::GroupEncoder> encoders_;
    std::vector<orx::e2e::Profile5Sender> senders_;
};

inline SignalAdapter_SignalValue Double(double value) {
    return SignalAdapter_SignalValue::FromDouble(value);
}
inline SignalAdapter_SignalValue Unsigned(std::uint64_t value) {
    return SignalAdapter_SignalValue::FromUnsigned(value);
}

// The application root; its context runs in stepping mode once started.
class TestApp final : public orx::afw::core::Executable {
  public:
    TestApp() : Executable{"App"} {}
    ~TestApp() override { Stop(); }
};

// Counts, per group, the invalidations its property's subscribers hear, and
// keeps their order.
class InvalidationRecorder {
  public:
    // Subscribes to every property of `sut` with `when`.
    void SubscribeAll(const SignalAdapter& sut,
                      orx::afw::core::NotificationConfiguration::When when =
                          orx::afw::core::NotificationConfiguration::When::kOnWrite);

    void Record(std::size_t group) {
        const std::lock_guard<std::mutex> lock{mutex_};
        order_.push_back(group);
    }
    std::vector<std::size_t> order() const {
        const std::lock_guard<std::mutex> lock{mutex_};
        return order_;
    }

    template <typename Property>
    void Subscribe(const std::shared_ptr<Property>& property, std::size_t group,
                   orx::afw::core::NotificationConfiguration::When when) {
        subscriptions_.push_back(property->Subscribe([this, group] { Record(group); }, {when}));
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::size_t> order_;
    std::vector<orx::afw::core::Subscription> subscriptions_;
};

// Calls visit(k, property) for every group k of `sut`, in group order.
template <typename Visit>
void ForEachProperty(const SignalAdapter& sut, Visit&& visit) {
    std::size_t k = 0;
#define FSRL_VISIT_PROPERTY(accessor) visit(k++, sut.accessor());
#define FSRL_VISIT_DETECTION_PROPERTY(Range, range) FSRL_VISIT_PROPERTY(rsds4detn##range)
    INITIALFRONTSIDERADARLEFTHAL_DETECTION_GROUPS(FSRL_VISIT_DETECTION_PROPERTY)
    FSRL_VISIT_PROPERTY(rsds4obj00to01)
    FSRL_VISIT_PROPERTY(rsds4obj02to03)
    FSRL_VISIT_PROPERTY(rsds4obj04to05)
    FSRL_VISIT_PROPERTY(rsds4obj06to07)
    FSRL_VISIT_PROPERTY(rsds4obj08to09)
    FSRL_VISIT_PROPERTY(rsds4obj10to11)
    FSRL_VISIT_PROPERTY(rsds4obj12to13)
    FSRL_VISIT_PROPERTY(rsds4obj14to15)
    FSRL_VISIT_PROPERTY(rsds4obj16to17)
    FSRL_VISIT_PROPERTY(rsds4obj18to19)
    FSRL_VISIT_PROPERTY(rsds4sig_sts1)
    FSRL_VISIT_PROPERTY(rsds4sig_sts2)
#undef FSRL_VISIT_DETECTION_PROPERTY
#undef FSRL_VISIT_PROPERTY
}

inline void InvalidationRecorder::SubscribeAll(
    const SignalAdapter& sut, orx::afw::core::NotificationConfiguration::When when) {
    ForEachProperty(
        sut, [this, when](std::size_t k, const auto& property) { Subscribe(property, k, when); });
}

class SignalAdapterFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetPlatform();
        DeclareGroups();
        ASSERT_EQ(app_.Start(orx::afw::core::ExecutionMode::kStepping), ErrorCode::kSuccess);
        orx::afw::core::Transaction::Begin();
    }

    void TearDown() override {
        app_.Stop();
        ResetPlatform();
    }

    static void ResetPlatform() {
        orx::testing::ClearSignalCommFaults();
        orx::testing::ClearE2eProtectionCreateFaults();
        orx::testing::ClearBeginTransactionCallbackFault();
        // Forgets what earlier reads registered on this thread.
        orx::afw::core::Transaction::Begin();
        bus().Reset();
    }

    static orx::signal_comm::SignalBus& bus() { return orx::signal_comm::SignalBus::Instance(); }

    // Declares the first `count` groups as the radar's producer does.
    static void DeclareGroups(std::size_t count = kGroupCount) {
        for (std::size_t k = 0; k < count; ++k) {
            ASSERT_EQ(bus().DeclareGroup(adapter::kDomainName, adapter::kConsumedSignalGroups[k],
                                         PayloadLength(k)),
                      orx::signal_comm::BusResult::kOk);
        }
    }

    // The name handle by which the layer names group k to clients.
    static SignalComm_Name_t NameOf(std::size_t k) {
        SignalComm_Context_t context = 0;
        EXPECT_EQ(SignalComm_CreateContext(
                      "observer", adapter::kDomainName.data(),
                      [](const SignalComm_Name_t*, std::size_t, void*) {}, nullptr, &context),
                  SIGNAL_COMM_OK);
        const char* const names[] = {adapter::kConsumedSignalGroups[k]};
        const SignalComm_SignalGroupInfo* info = nullptr;
        EXPECT_EQ(SignalComm_GetSignalGroupInfo(context, names, 1U, &info), SIGNAL_COMM_OK);
        EXPECT_EQ(SignalComm_DestroyContext(&context), SIGNAL_COMM_OK);
        return info == nullptr ? 0U : info->name;
    }

    void Publish(std::size_t k, const Bytes& payload) {
        ASSERT_EQ(bus().Publish(adapter::kDomainName, adapter::kConsumedSignalGroups[k], payload),
                  orx::signal_comm::BusResult::kOk);
    }
    void Publish(std::size_t k, const std::vector<Producer::Value>& values = {}) {
        Publish(k, producer_.Payload(k, values));
    }

    // Runs the tasks posted so far; returns how many ran.
    std::size_t RunPending() { return app_.context()->dispatch_queue().RunPending(); }

    // An adapter under `parent`. Without parent the layer's notifications of
    // what a test publishes are dropped at once, so they post no task and
    // allocate nothing while the test reads.
    static orx::pmr::unique_ptr<SignalAdapter> CreateAdapter(
        const orx::afw::core::ContextualObject* parent = nullptr) {
        auto sut = SignalAdapter::Create(parent);
        EXPECT_NE(sut, nullptr);
        return sut;
    }

    TestApp app_;
    Producer producer_;
};

}  // namespace signal_adapter_test

#endif  // TESTS_SIGNAL_SIGNAL_ADAPTER_FIXTURE_H
