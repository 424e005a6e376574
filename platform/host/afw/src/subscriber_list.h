// SubscriberList: the registered callbacks of one notifier or property.
//
// The list keeps a strong reference to each subscription state; the client's
// Subscription handle keeps another, and the state keeps a weak reference
// back to the list. Notify() copies one reference at a time under the lock
// and calls the callback without it, so callbacks may subscribe, unsubscribe
// and notify again. While a notification runs, removed entries are only
// cleared (indices stay put) and the list is compacted when the last
// notification ends; states added meanwhile carry a serial number at or
// above the notification's limit and are skipped by it.
//
// A list that reports changes (properties) tells a function the strongest
// When its subscribers need, whenever that changes. Reports are serialised by
// a recursive mutex, so a report is never overtaken by an older one and the
// reporting function may itself subscribe.
#ifndef ORX_AFW_CORE_SRC_SUBSCRIBER_LIST_H
#define ORX_AFW_CORE_SRC_SUBSCRIBER_LIST_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "orx/afw/core/notification_configuration.h"
#include "orx/afw/core/spin_lock.h"
#include "orx/afw/core/subscription.h"
#include "orx/memory/static_function.h"

namespace orx::afw::core::detail {

using When = NotificationConfiguration::When;

struct SubscriptionState {
    using Callback = memory::StaticFunction<void(), 16>;

    SubscriptionState(Callback subscriber_callback, When subscriber_when,
                      std::weak_ptr<SubscriberList> owner, std::uint64_t subscription_serial)
        : callback{std::move(subscriber_callback)},
          when{subscriber_when},
          list{std::move(owner)},
          serial{subscription_serial} {}

    Callback callback;
    const When when;
    const std::weak_ptr<SubscriberList> list;
    const std::uint64_t serial;
    std::atomic<bool> subscribed{true};
};

// The When that a subscriber needs, with values outside the enumeration taken
// as the most demanding one.
[[nodiscard]] When Normalize(When when) noexcept;
// The more demanding of two normalised values.
[[nodiscard]] When Stronger(When a, When b) noexcept;

class SubscriberList : public std::enable_shared_from_this<SubscriberList> {
  public:
    using Callback = SubscriptionState::Callback;
    using ChangedFunction = memory::StaticFunction<void(When), 16>;

    [[nodiscard]] static std::shared_ptr<SubscriberList> Create();

    SubscriberList() = default;
    ~SubscriberList();
    SubscriberList(const SubscriberList&) = delete;
    SubscriberList& operator=(const SubscriberList&) = delete;

    // Registers `callback`; the state comes from the default memory resource.
    [[nodiscard]] Subscription Add(Callback callback, When when);
    // Unregisters `state`; does nothing if it is not registered.
    void Remove(SubscriptionState& state) noexcept;
    // Calls every callback registered before the call and still registered.
    void Notify();
    // Unregisters everything; later Add()s still work.
    void Close() noexcept;

    [[nodiscard]] std::size_t size() const;

    void SetChangedFunction(ChangedFunction changed);
    // Waits for a report in progress on another thread, then reports no more.
    void ClearChangedFunction() noexcept;
    // Held while a report runs; hold it to change what a report touches.
    [[nodiscard]] std::unique_lock<std::recursive_mutex> LockChanges();

  private:
    void ReportChange();
    void EndNotification() noexcept;

    // Guards the entries and counters; held for a few instructions only,
    // never while a callback or a report runs.
    mutable SpinLock lock_;
    std::vector<std::shared_ptr<SubscriptionState>>
        entries_;  // null: removed during a notification
    std::size_t notify_depth_{0U};
    bool has_holes_{false};
    std::uint64_t next_serial_{0U};

    std::recursive_mutex changes_mutex_;
    ChangedFunction changed_;
    When reported_{When::kNever};
};

}  // namespace orx::afw::core::detail

#endif  // ORX_AFW_CORE_SRC_SUBSCRIBER_LIST_H
