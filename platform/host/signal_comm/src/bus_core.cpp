#include "bus_core.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace orx::signal_comm::detail {
namespace {

// Bursts of the calling thread (SignalBus::Burst), and whether one of its
// publications inside them left a wake-up of the delivery thread undone.
thread_local unsigned t_burst_depth = 0U;
thread_local bool t_burst_owes_wake = false;

}  // namespace

BusCore::BusCore() : delivery_thread_([this] { DeliverNotifications(); }) {}

BusResult BusCore::DeclareGroup(std::string_view domain, std::string_view name,
                                std::size_t length) {
    if (domain.empty() || name.empty() || length == 0) {
        return BusResult::kInvalidArgument;
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    Domain& owner = DomainNamed(domain);
    const auto found = owner.groups.find(name);
    if (found != owner.groups.end()) {
        return found->second->bytes.size() == length ? BusResult::kOk
                                                     : BusResult::kConflictingDeclaration;
    }
    auto group = std::make_unique<Group>();
    group->domain = &owner;
    group->name = std::string(name);
    group->name_handle = NewHandle();
    group->bytes.assign(length, 0U);
    group->delivered = length;
    group->signal_info = SignalComm_SignalInfo{nullptr, nullptr};
    group->info = SignalComm_SignalGroupInfo{group->name_handle, 1U, &group->signal_info};
    groups_by_handle_.emplace(group->name_handle, group.get());
    owner.groups.emplace(group->name, std::move(group));
    for (auto& entry : contexts_) {
        if (entry.second->domain == &owner) {
            ReserveBatches(*entry.second);
        }
    }
    return BusResult::kOk;
}

BusResult BusCore::Publish(std::string_view domain, std::string_view name,
                           const std::uint8_t* bytes, std::size_t length, bool short_delivery) {
    if (bytes == nullptr && length != 0) {
        return BusResult::kInvalidArgument;
    }
    bool wake = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto owner = domains_.find(domain);
        if (owner == domains_.end()) {
            return BusResult::kUnknownGroup;
        }
        const auto found = owner->second->groups.find(name);
        if (found == owner->second->groups.end()) {
            return BusResult::kUnknownGroup;
        }
        Group& group = *found->second;
        if (short_delivery ? length >= group.bytes.size() : length != group.bytes.size()) {
            return BusResult::kLengthMismatch;
        }
        // The first value replaces the initial zeros and counts as a change.
        const bool modified = group.version == 0 || length != group.delivered ||
                              (length != 0 && std::memcmp(group.bytes.data(), bytes, length) != 0);
        if (length != 0) {
            std::memcpy(group.bytes.data(), bytes, length);
        }
        // What a short delivery lacks is zero, so that comparisons of whole copies stay exact.
        std::fill(group.bytes.begin() + static_cast<std::ptrdiff_t>(length), group.bytes.end(),
                  std::uint8_t{0});
        group.delivered = length;
        ++group.version;
        group.changed_by_latest = modified;
        owner->second->last_publication = time_source_ ? time_source_() : SignalBus::Clock::now();

        bool added = false;
        for (auto& entry : contexts_) {
            Context& context = *entry.second;
            if (context.domain != &*owner->second) {
                continue;
            }
            const auto config = context.configs.find(group.name_handle);
            const SignalComm_SignalGroupNotificationConfig when =
                config == context.configs.end() ? SIGNAL_GROUP_NOTIFICATION_CONFIG_UPDATED
                                                : config->second;
            const bool wanted = when == SIGNAL_GROUP_NOTIFICATION_CONFIG_UPDATED ||
                                (when == SIGNAL_GROUP_NOTIFICATION_CONFIG_MODIFIED && modified);
            if (wanted && std::find(context.pending.begin(), context.pending.end(),
                                    group.name_handle) == context.pending.end()) {
                context.pending.push_back(group.name_handle);
                added = true;
            }
        }
        if (added) {
            if (t_burst_depth > 0U) {
                t_burst_owes_wake = true;
            } else {
                wake = TakeWake();
            }
        }
    }
    if (wake) {
        work_cv_.notify_one();
    }
    return BusResult::kOk;
}

std::optional<SignalBus::Clock::time_point> BusCore::LastPublication(
    std::string_view domain) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = domains_.find(domain);
    if (found == domains_.end()) {
        return std::nullopt;
    }
    return found->second->last_publication;
}

void BusCore::SetTimeSource(SignalBus::TimeSource source) {
    const std::lock_guard<std::mutex> lock(mutex_);
    time_source_ = std::move(source);
}

void BusCore::BeginBurst() noexcept {
    ++t_burst_depth;
}

void BusCore::EndBurst() {
    if (t_burst_depth == 0U || --t_burst_depth > 0U || !t_burst_owes_wake) {
        return;
    }
    t_burst_owes_wake = false;
    bool wake = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        wake = TakeWake();
    }
    if (wake) {
        work_cv_.notify_one();
    }
}

void BusCore::SetDelivery(SignalBus::Delivery delivery) {
    bool wake = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        delivery_ = delivery;
        wake = TakeWake();
    }
    if (wake) {
        work_cv_.notify_one();
    }
}

std::size_t BusCore::DeliverPending() {
    Lock lock(mutex_);
    if (InDelivery()) {
        return 0U;
    }
    // One callback per context at most, so that a publisher that keeps the
    // layer busy from another thread cannot hold the caller here.
    const std::size_t limit = contexts_.size();
    std::size_t delivered = 0U;
    while (delivered < limit) {
        idle_cv_.wait(lock, [this] { return delivering_ == nullptr; });
        Context* const context = NextPendingContext();
        if (context == nullptr) {
            break;
        }
        DeliverTo(lock, *context);
        ++delivered;
    }
    // The layer's thread skipped what came while this thread delivered.
    const bool wake = TakeWake();
    lock.unlock();
    if (wake) {
        work_cv_.notify_one();
    }
    return delivered;
}

bool BusCore::TakeWake() {
    if (delivery_ != SignalBus::Delivery::kThread || thread_awake_ ||
        NextPendingContext() == nullptr) {
        return false;
    }
    thread_awake_ = true;
    return true;
}

std::uint64_t BusCore::DeliveryWakes() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return thread_wakes_;
}

bool BusCore::WaitForDeliveryToSleep(std::chrono::milliseconds limit) {
    Lock lock(mutex_);
    return idle_cv_.wait_for(lock, limit, [this] { return thread_asleep_; });
}

bool BusCore::InDelivery() const {
    return delivering_ != nullptr && delivering_thread_ == std::this_thread::get_id();
}

void BusCore::Reset() {
    Lock lock(mutex_);
    WaitForDeliveryToEnd(lock);
    if (delivering_ != nullptr) {
        // Called from a callback: its context must outlive the callback.
        const auto running = contexts_.find(delivering_->handle);
        if (running != contexts_.end()) {
            destroyed_in_delivery_ = std::move(running->second);
        }
    }
    contexts_.clear();
    for (auto& cache : caches_) {
        RemoveDirect(cache.first);
    }
    caches_.clear();
    retrieve_counts_.clear();
    groups_by_handle_.clear();
    domains_.clear();
    time_source_ = nullptr;
    delivery_ = SignalBus::Delivery::kThread;
    faults_.fill(std::nullopt);
    UpdateReadFaults();
    get_by_index_faults_.clear();
}

void BusCore::WaitForDeliveryToEnd(Lock& lock) {
    if (InDelivery()) {
        return;
    }
    idle_cv_.wait(lock, [this] { return delivering_ == nullptr; });
}

void BusCore::ReserveBatches(Context& context) {
    // A batch names each group of the domain at most once, so publications
    // never grow these vectors. The batch of a callback in progress is left
    // alone (the callback reads it) and reserved when the callback returns.
    const std::size_t groups = context.domain->groups.size();
    context.pending.reserve(groups);
    if (&context != delivering_) {
        context.batch.reserve(groups);
    }
}

Domain& BusCore::DomainNamed(std::string_view name) {
    const auto found = domains_.find(name);
    if (found != domains_.end()) {
        return *found->second;
    }
    auto domain = std::make_unique<Domain>();
    domain->name = std::string(name);
    Domain& result = *domain;
    domains_.emplace(result.name, std::move(domain));
    return result;
}

std::optional<std::int32_t> BusCore::FaultOf(Function function) const {
    return faults_[static_cast<std::size_t>(function)];
}

Context* BusCore::FindContext(SignalComm_Context_t handle) const {
    const auto found = contexts_.find(handle);
    return found == contexts_.end() ? nullptr : found->second.get();
}

Cache* BusCore::FindCache(SignalComm_SignalGroupCache_t handle) const {
    const auto found = caches_.find(handle);
    return found == caches_.end() ? nullptr : found->second.get();
}

Context* BusCore::NextPendingContext() const {
    // Round robin from the context after the last one served, so that a busy
    // context cannot starve the others.
    const auto has_pending = [](const auto& entry) { return !entry.second->pending.empty(); };
    auto found = std::find_if(contexts_.upper_bound(last_delivered_), contexts_.end(), has_pending);
    if (found == contexts_.end()) {
        found = std::find_if(contexts_.begin(), contexts_.end(), has_pending);
    }
    return found == contexts_.end() ? nullptr : found->second.get();
}

void BusCore::DeliverNotifications() {
    Lock lock(mutex_);
    for (;;) {
        // Another thread's DeliverPending may be running a callback: it wakes
        // this thread when it is done if anything is left.
        Context* const context = delivery_ == SignalBus::Delivery::kThread && delivering_ == nullptr
                                     ? NextPendingContext()
                                     : nullptr;
        if (context == nullptr) {
            thread_awake_ = false;
            thread_asleep_ = true;
            idle_cv_.notify_all();
            // Only a waker sets thread_awake_ (TakeWake, under the lock), so a
            // spurious wake-up goes back to sleep and is not counted.
            work_cv_.wait(lock, [this] { return thread_awake_; });
            thread_asleep_ = false;
            ++thread_wakes_;
            continue;
        }
        DeliverTo(lock, *context);
    }
}

void BusCore::DeliverTo(Lock& lock, Context& context) {
    context.batch.clear();
    context.batch.swap(context.pending);
    delivering_ = &context;
    delivering_thread_ = std::this_thread::get_id();
    last_delivered_ = context.handle;
    const SignalComm_NotificationCallback callback = context.callback;
    void* const user_data = context.user_data;
    const SignalComm_Name_t* const names = context.batch.data();
    const std::size_t count = context.batch.size();

    lock.unlock();
    callback(names, count, user_data);
    lock.lock();

    delivering_ = nullptr;
    delivering_thread_ = std::thread::id{};
    // A context destroyed by its callback is gone from the map (and kept
    // alive by destroyed_in_delivery_ until here).
    if (FindContext(last_delivered_) == &context) {
        ReserveBatches(context);
    }
    destroyed_in_delivery_.reset();
    idle_cv_.notify_all();
}

}  // namespace orx::signal_comm::detail
