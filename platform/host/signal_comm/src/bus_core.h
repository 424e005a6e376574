// State of the host signal communication layer, shared by the producer side
// (SignalBus), the SignalComm_* functions and the test controls.
//
// One mutex guards all state. It is never held while a notification callback
// runs, so callbacks may call back into the layer. Publications wake the
// delivery thread only when it sleeps and was not woken already (and not
// inside a burst); once awake, it delivers until nothing is pending. A read of a cache's bytes
// (GetByteArray, GetByteArrayBuffer) does not take it while no read fault is
// injected: it finds the cache in a small table of atomic slots, and the bytes
// it reads belong to the cache and change only when the cache is retrieved,
// which the cache's one reading thread does itself.
#ifndef SIGNAL_COMM_SRC_BUS_CORE_H
#define SIGNAL_COMM_SRC_BUS_CORE_H

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "orx/testing/signal_comm_faults.h"
#include "signal_comm/signal_bus.h"
#include "signal_comm/signal_comm.h"

namespace orx::signal_comm::detail {

struct Domain;

struct Group {
    Domain* domain{nullptr};
    std::string name;
    SignalComm_Name_t name_handle{0};
    std::vector<std::uint8_t> bytes;  // latest publication; sized at declaration
    // Bytes the latest publication delivered: the declared length, or fewer
    // for a short delivery (the rest of `bytes` is zero then).
    std::size_t delivered{0};
    std::uint64_t version{0};  // number of publications; 0 = never published
    // The latest publication changed the bytes (the first always does): a
    // cache that saw the publication before it needs no comparison.
    bool changed_by_latest{false};
    SignalComm_SignalInfo signal_info{};
    SignalComm_SignalGroupInfo info{};
};

struct Domain {
    std::string name;
    std::map<std::string, std::unique_ptr<Group>, std::less<>> groups;
    std::optional<SignalBus::Clock::time_point> last_publication;
};

struct Context {
    SignalComm_Context_t handle{0};
    Domain* domain{nullptr};
    SignalComm_NotificationCallback callback{nullptr};
    void* user_data{nullptr};
    // Groups without an entry use SIGNAL_GROUP_NOTIFICATION_CONFIG_UPDATED.
    std::unordered_map<SignalComm_Name_t, SignalComm_SignalGroupNotificationConfig> configs;
    std::vector<SignalComm_Name_t> pending;  // published since the last delivery, each once
    std::vector<SignalComm_Name_t> batch;    // handed to the callback in progress
};

// A cache's per-entry arrays are sized at creation and never reallocated, so
// the entries, signals and bytes keep their addresses for the cache's life.
// Each entry's group, bytes and length are resolved once, at creation, into
// its slot: a retrieval walks the slots, a read indexes one.
struct Cache {
    struct Slot {
        const Group* group{nullptr};
        std::uint64_t seen_version{0};        // group version at the latest retrieval
        const std::uint8_t* source{nullptr};  // the group's latest publication
        std::uint8_t* bytes{nullptr};         // this cache's copy, within `bytes` below
        std::size_t length{0};                // the group's declared length
        std::size_t delivered{0};             // bytes of this copy that were delivered
    };
    std::vector<Slot> slots;
    std::vector<std::uint8_t> bytes;
    std::vector<SignalComm_SignalValue> values;
    std::vector<SignalComm_Signal> signals;
    std::vector<SignalComm_SignalGroup> entries;
    std::uint64_t* retrieve_count{nullptr};
};

class BusCore {
  public:
    using Function = orx::testing::SignalCommFunction;

    [[nodiscard]] static BusCore& Instance();

    BusCore(const BusCore&) = delete;
    BusCore& operator=(const BusCore&) = delete;

    // Producer side (SignalBus).
    BusResult DeclareGroup(std::string_view domain, std::string_view name, std::size_t length);
    // With `short_delivery`, `length` must be below the declared length.
    BusResult Publish(std::string_view domain, std::string_view name, const std::uint8_t* bytes,
                      std::size_t length, bool short_delivery = false);
    std::optional<SignalBus::Clock::time_point> LastPublication(std::string_view domain) const;
    void SetTimeSource(SignalBus::TimeSource source);
    void Reset();
    static void BeginBurst() noexcept;
    void EndBurst();
    void SetDelivery(SignalBus::Delivery delivery);
    std::size_t DeliverPending();

    // Client side (SignalComm_*).
    std::int32_t CreateContext(const char* client_name, const char* domain,
                               SignalComm_NotificationCallback callback, void* user_data,
                               SignalComm_Context_t* context);
    std::int32_t GetSignalGroupInfo(SignalComm_Context_t context, const char* const* names,
                                    std::size_t count, const SignalComm_SignalGroupInfo** infos);
    std::int32_t CreateCache(SignalComm_Context_t context, std::uint32_t options,
                             std::uint32_t reserved, const SignalComm_Name_t* names,
                             std::size_t count, SignalComm_SignalGroupCache_t* cache);
    std::int32_t GetByIndex(SignalComm_SignalGroupCache_t cache, std::size_t index,
                            const SignalComm_SignalGroup** group);
    std::int32_t Retrieve(SignalComm_SignalGroupCache_t cache);
    std::int32_t GetByteArray(SignalComm_SignalGroupCache_t cache, const SignalComm_Signal* signal,
                              std::size_t capacity, std::uint8_t* buffer, std::size_t* size);
    std::int32_t GetByteArrayBuffer(SignalComm_SignalGroupCache_t cache,
                                    const SignalComm_Signal* signal, const std::uint8_t** data,
                                    std::size_t* length);
    std::int32_t SetNotificationConfig(SignalComm_Context_t context, SignalComm_Name_t name,
                                       SignalComm_SignalGroupNotificationConfig config);
    std::int32_t DestroyCache(SignalComm_SignalGroupCache_t* cache, std::uint32_t reserved);
    std::int32_t DestroyContext(SignalComm_Context_t* context);

    // Test controls.
    void SetFault(Function function, std::int32_t result);
    void SetGetByIndexFault(std::size_t index, std::int32_t result);
    void ClearFault(Function function);
    void ClearFaults();
    std::uint64_t RetrieveCount(SignalComm_SignalGroupCache_t cache) const;
    std::uint64_t RetrieveCountOfAllCaches() const;
    std::size_t ContextCount() const;
    std::uint64_t DeliveryWakes() const;
    bool WaitForDeliveryToSleep(std::chrono::milliseconds limit);
    std::size_t CacheCount() const;

  private:
    using Lock = std::unique_lock<std::mutex>;

    BusCore();
    ~BusCore() = delete;

    std::uintptr_t NewHandle() { return next_handle_++; }
    std::optional<std::int32_t> FaultOf(Function function) const;
    Context* FindContext(SignalComm_Context_t handle) const;
    Cache* FindCache(SignalComm_SignalGroupCache_t handle) const;
    Domain& DomainNamed(std::string_view name);
    void ReserveBatches(Context& context);
    struct ByteView {
        const std::uint8_t* data{nullptr};
        std::size_t length{0};
    };
    // The cache's bytes of `signal`, which must be one of the cache's signals.
    static std::int32_t EntryBytes(const Cache& cache, const SignalComm_Signal* signal,
                                   ByteView& bytes) noexcept;
    // The cache of `handle` for a read without the mutex: the cache in the
    // handle's direct slot, while no read fault is injected; else null.
    const Cache* DirectCache(SignalComm_SignalGroupCache_t handle) const noexcept;
    // Under the mutex: puts a new cache into its handle's direct slot if that
    // is free, takes a destroyed one out.
    void AddDirect(SignalComm_SignalGroupCache_t handle, const Cache& cache) noexcept;
    void RemoveDirect(SignalComm_SignalGroupCache_t handle) noexcept;
    // Under the mutex: whether reads may skip it, after a fault changed.
    void UpdateReadFaults() noexcept;
    // A read of `signal` of `cache`: the fault injected for `function`, then
    // kInvalidArgument unless `arguments_given`, the handle and the signal
    // checked, then use(bytes) gives the result.
    template <typename Use>
    std::int32_t ReadEntry(SignalComm_SignalGroupCache_t cache, Function function,
                           bool arguments_given, const SignalComm_Signal* signal, Use use);
    // Waits until no callback runs, unless called from the running callback.
    void WaitForDeliveryToEnd(Lock& lock);
    // The calling thread runs the callback in progress.
    [[nodiscard]] bool InDelivery() const;
    // Under the mutex: wakes the delivery thread (after the caller unlocks)
    // if it delivers, sleeps and was not woken yet, and something is pending.
    [[nodiscard]] bool TakeWake();

    void DeliverNotifications();
    // Runs the callback of `context` for its pending groups, with the mutex
    // released during the call.
    void DeliverTo(Lock& lock, Context& context);
    Context* NextPendingContext() const;

    mutable std::mutex mutex_;
    std::condition_variable work_cv_;  // notifications are pending
    std::condition_variable idle_cv_;  // a delivery has ended

    std::uintptr_t next_handle_{1};
    std::map<std::string, std::unique_ptr<Domain>, std::less<>> domains_;
    std::unordered_map<SignalComm_Name_t, Group*> groups_by_handle_;
    std::map<SignalComm_Context_t, std::unique_ptr<Context>> contexts_;
    std::unordered_map<SignalComm_SignalGroupCache_t, std::unique_ptr<Cache>> caches_;
    std::unordered_map<SignalComm_SignalGroupCache_t, std::uint64_t> retrieve_counts_;
    SignalBus::TimeSource time_source_;

    std::array<std::optional<std::int32_t>, static_cast<std::size_t>(Function::kCount)> faults_{};
    std::map<std::size_t, std::int32_t> get_by_index_faults_;

    // Caches that a read reaches without the mutex: a cache is in slot
    // handle % kDirectSlots while it lives, unless another holds that slot
    // (then its reads take the mutex). Written under the mutex, read without:
    // the handle is stored last and cleared first, so a reader that finds its
    // handle finds its cache, which only its own thread may destroy.
    static constexpr std::size_t kDirectSlots = 64;
    struct DirectSlot {
        std::atomic<SignalComm_SignalGroupCache_t> handle{0};
        std::atomic<const Cache*> cache{nullptr};
    };
    std::array<DirectSlot, kDirectSlots> direct_{};
    // A fault is injected for GetByteArray or GetByteArrayBuffer: reads take
    // the mutex, which is where faults are answered.
    std::atomic<bool> read_faults_{false};

    Context* delivering_{nullptr};
    std::thread::id delivering_thread_{};  // runs the callback of delivering_
    SignalComm_Context_t last_delivered_{0};
    SignalBus::Delivery delivery_{SignalBus::Delivery::kThread};
    // The delivery thread is awake (delivering, or woken and about to), so a
    // publication need not wake it.
    bool thread_awake_{true};
    bool thread_asleep_{false};  // waiting for work (test controls)
    std::uint64_t thread_wakes_{0};
    // A context destroyed from its own callback; released when the callback
    // returns.
    std::unique_ptr<Context> destroyed_in_delivery_;
    std::thread delivery_thread_;  // last: starts once all other members exist
};

}  // namespace orx::signal_comm::detail

#endif  // SIGNAL_COMM_SRC_BUS_CORE_H
