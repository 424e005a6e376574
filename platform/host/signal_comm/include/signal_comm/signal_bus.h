// Producer side of the host signal communication layer: the in-process bus
// behind the SignalComm_* functions.
//
// Producers (the radar simulator, tests, the replay tool) declare the signal
// groups of a domain with their byte lengths and then publish the groups'
// bytes. Clients read them through the SignalComm_* interface
// (signal_comm/signal_comm.h); both sides share the one bus of the process.
//
// Ownership: the bus owns all groups, contexts and caches. Declaring a group
// preallocates its storage, so publishing allocates nothing (delivering the
// resulting notifications may).
//
// Delivery: notifications reach the contexts' callbacks on the layer's own
// thread, which drains everything pending each time it wakes, one callback
// per context naming every group published since its previous one. A burst
// (Burst below) of publications wakes the thread once, when it ends. A
// stepped user (a replay) may instead deliver on its own thread when it
// chooses: SetDelivery(Delivery::kOnRequest) and DeliverPending.
//
// Threads: every member may be called from any thread, also from a
// notification callback. Reset is for tests, between cases: it must not run
// while a client still uses a context or cache, since it invalidates them.
#ifndef SIGNAL_COMM_SIGNAL_BUS_H
#define SIGNAL_COMM_SIGNAL_BUS_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace orx::signal_comm {

enum class [[nodiscard]] BusResult{
    kOk = 0,
    // An empty domain or group name, a zero byte length, or null bytes with a
    // non-zero length. Fix the call.
    kInvalidArgument,
    // The group was never declared in that domain. Declare it first.
    kUnknownGroup,
    // Publish: the bytes' length differs from the declared one (PublishShort:
    // is not below it); nothing was published.
    kLengthMismatch,
    // DeclareGroup: the group exists with another byte length. A group's length
    // is fixed for the life of the bus (or until Reset).
    kConflictingDeclaration,
};

class SignalBus {
  public:
    using Clock = std::chrono::steady_clock;

    enum class Delivery {
        // The layer's thread delivers pending notifications (the default).
        kThread,
        // Pending notifications wait for DeliverPending; the layer's thread
        // delivers nothing.
        kOnRequest,
    };

    // While one lives, the publications of the thread that made it do not
    // wake the delivery thread; the last one to end on that thread wakes it
    // once if anything is pending. Notifications are only held back: one
    // that another thread's publication or delivery brings out meanwhile is
    // delivered then. Bursts nest. Made and ended on one thread.
    class Burst {
      public:
        Burst() noexcept;
        ~Burst();
        Burst(const Burst&) = delete;
        Burst& operator=(const Burst&) = delete;
    };
    // Gives the time stamp of a publication. Tests that run a supervisor on a
    // simulated clock install theirs with SetTimeSource.
    using TimeSource = std::function<Clock::time_point()>;

    // The bus of the process.
    [[nodiscard]] static SignalBus& Instance();

    SignalBus(const SignalBus&) = delete;
    SignalBus& operator=(const SignalBus&) = delete;

    // Declares group `name` of `domain` with `byte_length` bytes, all zero until
    // it is first published. Declaring an existing group again with the same
    // length does nothing and succeeds. Groups declared after a context exists
    // are visible to it.
    [[nodiscard]] BusResult DeclareGroup(std::string_view domain, std::string_view name,
                                         std::size_t byte_length);

    // Publishes the group's bytes, exactly its declared length. Clients see
    // them at their caches' next retrieval; contexts of the domain are notified
    // on the layer's thread according to their notification configuration.
    [[nodiscard]] BusResult Publish(std::string_view domain, std::string_view name,
                                    const std::uint8_t* bytes, std::size_t length);
    [[nodiscard]] BusResult Publish(std::string_view domain, std::string_view name,
                                    const std::vector<std::uint8_t>& bytes);
    // Publishes a delivery cut short: fewer bytes than the declared length,
    // as a frame shorter than its group brings them. Readers get just these
    // bytes and their length (the rest of their copy reads as zeros) until
    // the next publication; otherwise it is a publication like any other.
    [[nodiscard]] BusResult PublishShort(std::string_view domain, std::string_view name,
                                         const std::uint8_t* bytes, std::size_t length);

    // Time of the latest publication of any group of `domain`; empty while none
    // of its groups has been published.
    [[nodiscard]] std::optional<Clock::time_point> LastPublication(std::string_view domain) const;

    // Replaces the clock of the publication time stamps; an empty function
    // restores the steady clock. The source runs inside Publish with the bus
    // locked, so it must not call into the bus.
    void SetTimeSource(TimeSource source);

    // Chooses who delivers notifications. Switching to kThread wakes the
    // layer's thread for what is pending.
    void SetDelivery(Delivery delivery);
    // Delivers every pending notification on the calling thread before it
    // returns, one callback per context with pending groups, in the order the
    // layer's thread would; returns the number of callbacks run. Waits for a
    // delivery in progress on another thread first. From inside a callback
    // it delivers nothing and returns 0.
    std::size_t DeliverPending();

    // Forgets all domains, groups, contexts, caches, time stamps, injected
    // faults and retrieval counts, and restores the steady clock and delivery
    // by the layer's thread. Waits for a notification in progress (unless
    // called from one). Handles issued before are never valid again.
    void Reset();

  private:
    SignalBus() = default;
};

}  // namespace orx::signal_comm

#endif  // SIGNAL_COMM_SIGNAL_BUS_H
