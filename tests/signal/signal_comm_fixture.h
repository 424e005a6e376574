// Fixture and helpers of the signal communication layer's tests: a clean bus
// per test, groups of domain "fsrl", and short ways to open contexts and
// caches and to read an entry's bytes.
#ifndef TESTS_SIGNAL_SIGNAL_COMM_FIXTURE_H
#define TESTS_SIGNAL_SIGNAL_COMM_FIXTURE_H

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "orx/testing/signal_comm_faults.h"
#include "signal_comm/signal_bus.h"
#include "signal_comm/signal_comm.h"

namespace signal_comm_test {

using orx::signal_comm::BusResult;
using orx::signal_comm::SignalBus;

inline constexpr const char* kDomain = "fsrl";
inline constexpr const char* kOtherDomain = "other";

// Guards waits for the layer's thread; a correct layer answers in microseconds.
inline constexpr std::chrono::seconds kWaitLimit{30};

inline void IgnoreNotification(const SignalComm_Name_t*, std::size_t, void*) {}

// Records the batches delivered to one context.
class NotificationRecorder {
  public:
    static void Callback(const SignalComm_Name_t* names, std::size_t count, void* user_data) {
        static_cast<NotificationRecorder*>(user_data)->Record(names, count);
    }

    void Record(const SignalComm_Name_t* names, std::size_t count) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            batches_.emplace_back(names, names + count);
        }
        cv_.notify_all();
    }

    // Waits until `name` has been delivered `times` times in all; false if not
    // within the limit.
    bool WaitForName(SignalComm_Name_t name, std::size_t times = 1) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, kWaitLimit, [&] { return CountLocked(name) >= times; });
    }

    std::size_t Count(SignalComm_Name_t name) const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return CountLocked(name);
    }

    bool Contains(SignalComm_Name_t name) const { return Count(name) != 0; }

    std::vector<std::vector<SignalComm_Name_t>> Batches() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return batches_;
    }

  private:
    std::size_t CountLocked(SignalComm_Name_t name) const {
        std::size_t count = 0;
        for (const auto& batch : batches_) {
            for (const SignalComm_Name_t entry : batch) {
                count += entry == name ? 1 : 0;
            }
        }
        return count;
    }

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::vector<SignalComm_Name_t>> batches_;
};

class SignalCommFixture : public ::testing::Test {
  protected:
    void SetUp() override { SignalBus::Instance().Reset(); }
    void TearDown() override { SignalBus::Instance().Reset(); }

    static SignalBus& bus() { return SignalBus::Instance(); }

    static void Declare(const char* name, std::size_t length, const char* domain = kDomain) {
        ASSERT_EQ(bus().DeclareGroup(domain, name, length), BusResult::kOk) << name;
    }

    static void Publish(const char* name, const std::vector<std::uint8_t>& bytes,
                        const char* domain = kDomain) {
        ASSERT_EQ(bus().Publish(domain, name, bytes), BusResult::kOk) << name;
    }

    static SignalComm_Context_t OpenContext(
        const char* domain = kDomain, SignalComm_NotificationCallback callback = IgnoreNotification,
        void* user_data = nullptr) {
        SignalComm_Context_t context = 0;
        EXPECT_EQ(SignalComm_CreateContext("client", domain, callback, user_data, &context),
                  SIGNAL_COMM_OK);
        return context;
    }

    static std::vector<SignalComm_Name_t> NamesOf(SignalComm_Context_t context,
                                                  const std::vector<const char*>& groups) {
        std::vector<const SignalComm_SignalGroupInfo*> infos(groups.size(), nullptr);
        EXPECT_EQ(
            SignalComm_GetSignalGroupInfo(context, groups.data(), groups.size(), infos.data()),
            SIGNAL_COMM_OK);
        std::vector<SignalComm_Name_t> names;
        for (const auto* info : infos) {
            names.push_back(info == nullptr ? 0 : info->name);
        }
        return names;
    }

    static SignalComm_SignalGroupCache_t OpenCache(SignalComm_Context_t context,
                                                   const std::vector<const char*>& groups) {
        const std::vector<SignalComm_Name_t> names = NamesOf(context, groups);
        SignalComm_SignalGroupCache_t cache = 0;
        EXPECT_EQ(
            SignalComm_SignalGroupCache_Create(context, 0, 0, names.data(), names.size(), &cache),
            SIGNAL_COMM_OK);
        return cache;
    }

    static const SignalComm_SignalGroup* Entry(SignalComm_SignalGroupCache_t cache,
                                               std::size_t index) {
        const SignalComm_SignalGroup* group = nullptr;
        EXPECT_EQ(SignalComm_SignalGroupCache_GetByIndex(cache, index, &group), SIGNAL_COMM_OK);
        return group;
    }

    // The entry's bytes as GetByteArray copies them; empty if the copy fails.
    static std::vector<std::uint8_t> CopiedBytes(SignalComm_SignalGroupCache_t cache,
                                                 const SignalComm_SignalGroup* group) {
        std::vector<std::uint8_t> bytes(256, 0);
        std::size_t size = 0;
        if (SignalComm_Signal_GetByteArray(cache, group->signals_p, bytes.size(), bytes.data(),
                                           &size) < 0) {
            return {};
        }
        bytes.resize(size);
        return bytes;
    }
};

}  // namespace signal_comm_test

#endif  // TESTS_SIGNAL_SIGNAL_COMM_FIXTURE_H
