// SubscriberList and the Subscription handle.
#include "subscriber_list.h"

#include <algorithm>
#include <utility>

#include "orx/pmr/memory_resource.h"

namespace orx::afw::core {
namespace detail {
namespace {

// Stores callbacks in registration order and calls them with the spin lock released. Add() and
// Remove() edit the entries and then call ReportChange(), which passes on the strongest When if it
// differs from the last one reported. Notify() walks the entries by index, and EndNotification()
// tidies up what was removed meanwhile. A Subscription removes its entry when reset or destroyed,
// and reaches the list through a weak reference, so either may go first. Strength is compared by
// rank, with unknown values counted as kOnWrite.
int Rank(When when) noexcept {
    switch (when) {
        case When::kNever:
            return 0;
        case When::kOnChange:
            return 1;
        case When::kOnWrite:
            return 2;
    }
    return 2;
}

}  // namespace

When Normalize(When when) noexcept {
    switch (Rank(when)) {
        case 0:
            return When::kNever;
        case 1:
            return When::kOnChange;
        default:
            return When::kOnWrite;
    }
}

When Stronger(When a, When b) noexcept {
    return Rank(a) >= Rank(b) ? a : b;
}

std::shared_ptr<SubscriberList> SubscriberList::Create() {
    return std::make_shared<SubscriberList>();
}

SubscriberList::~SubscriberList() {
    // Handles can keep states alive beyond the list; closing makes their IsSubscribed() return
    // false.
    Close();
}

Subscription SubscriberList::Add(Callback callback, When when) {
    std::shared_ptr<SubscriptionState> state;
    {
        const std::lock_guard<SpinLock> lock{lock_};
        // The serial is taken and the entry appended under one lock, so entries_ stays sorted by
        // serial. weak_from_this() needs a list owned by a shared_ptr, as Create() makes it;
        // otherwise the handle could not find its way back.
        state = std::allocate_shared<SubscriptionState>(
            pmr::polymorphic_allocator<SubscriptionState>{pmr::GetDefaultResource()},
            std::move(callback), when, weak_from_this(), next_serial_);
        entries_.push_back(state);
        ++next_serial_;
    }
    // Called with the spin lock released, because ReportChange() takes changes_mutex_ first and
    // lock_ second.
    ReportChange();
    return Subscription{std::move(state)};
}

void SubscriberList::Remove(SubscriptionState& state) noexcept {
    std::shared_ptr<SubscriptionState> dropped;
    {
        const std::lock_guard<SpinLock> lock{lock_};
        // The exchange lets one caller through; a second removal, or one after Close(), returns
        // without a report.
        if (!state.subscribed.exchange(false)) {
            return;
        }
        const auto entry = std::find_if(entries_.begin(), entries_.end(),
                                        [&state](const auto& e) { return e.get() == &state; });
        if (entry != entries_.end()) {
            dropped = std::move(*entry);
            // Erasing during a notification would shift the entries. With A, B, C and B running at
            // index 1, erasing A moves C to index 1, and the walk would go on at 2 and miss it.
            if (notify_depth_ == 0U) {
                entries_.erase(entry);
            } else {
                has_holes_ = true;
            }
        }
    }
    ReportChange();
    // `dropped` is released here, outside the lock.
}

void SubscriberList::Close() noexcept {
    std::vector<std::shared_ptr<SubscriptionState>> closed;
    {
        const std::lock_guard<SpinLock> lock{lock_};
        closed.swap(entries_);
        for (const auto& entry : closed) {
            if (entry) {
                entry->subscribed.store(false);
            }
        }
    }
    // The states are released outside the lock: a callback's captures may
    // unsubscribe from this list when destroyed.
}

void SubscriberList::EndNotification() noexcept {
    const std::lock_guard<SpinLock> lock{lock_};
    --notify_depth_;
    // With nested notifications, the last one to end does the compaction.
    if (notify_depth_ == 0U && has_holes_) {
        entries_.erase(std::remove(entries_.begin(), entries_.end(), nullptr), entries_.end());
        has_holes_ = false;
    }
}

void SubscriberList::Notify() {
    std::uint64_t limit = 0U;
    {
        const std::lock_guard<SpinLock> lock{lock_};
        ++notify_depth_;
        // If serials 0 to 4 are in use, the limit is 5. A callback added during this pass gets
        // serial 5 and first runs in the next notification.
        limit = next_serial_;
    }
    // Ends the notification even if a callback throws; otherwise the depth would never return to
    // zero and holes would pile up.
    struct EndGuard {
        SubscriberList& list;
        ~EndGuard() { list.EndNotification(); }
    } const end_guard{*this};

    for (std::size_t i = 0U;; ++i) {
        std::shared_ptr<SubscriptionState> state;  // keeps the state alive while it runs
        {
            const std::lock_guard<SpinLock> lock{lock_};
            // The size is read afresh each time, since callbacks may add entries or close the
            // list.
            if (i >= entries_.size()) {
                break;
            }
            state = entries_[i];
        }
        // Checked after the lock is released, so a removal since the copy still counts. Remove()
        // does not wait for a callback that has already passed this check on another thread.
        if (state && state->serial < limit && state->subscribed.load()) {
            state->callback();
        }
    }
}

std::size_t SubscriberList::size() const {
    const std::lock_guard<SpinLock> lock{lock_};
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(),
                                                  [](const auto& e) { return e != nullptr; }));
}

void SubscriberList::SetChangedFunction(ChangedFunction changed) {
    const std::lock_guard<std::recursive_mutex> lock{changes_mutex_};
    changed_ = std::move(changed);
}

void SubscriberList::ClearChangedFunction() noexcept {
    const std::lock_guard<std::recursive_mutex> lock{changes_mutex_};
    changed_.Reset();
}

std::unique_lock<std::recursive_mutex> SubscriberList::LockChanges() {
    return std::unique_lock<std::recursive_mutex>{changes_mutex_};
}

void SubscriberList::ReportChange() {
    const std::lock_guard<std::recursive_mutex> changes{changes_mutex_};
    When strongest = When::kNever;
    {
        const std::lock_guard<SpinLock> lock{lock_};
        // Computed afresh from the entries while changes_mutex_ is held. With one kOnChange and
        // one kOnWrite subscriber the result is kOnWrite; removing the latter reports kOnChange,
        // and adding another kOnChange then reports nothing.
        for (const auto& entry : entries_) {
            if (entry) {
                strongest = Stronger(strongest, Normalize(entry->when));
            }
        }
    }
    if (strongest == reported_) {
        return;
    }
    // Stored before the call, so that a nested report compares against the new value.
    reported_ = strongest;
    if (changed_) {
        changed_(strongest);
    }
}

}  // namespace detail

Subscription::Subscription() noexcept = default;

Subscription::Subscription(std::shared_ptr<detail::SubscriptionState> state) noexcept
    : state_{std::move(state)} {}

Subscription::~Subscription() {
    Reset();
}

Subscription::Subscription(Subscription&& other) noexcept = default;

Subscription& Subscription::operator=(Subscription&& other) noexcept {
    // Without this check, a self-move would end the subscription.
    if (this != &other) {
        Reset();
        state_ = std::move(other.state_);
    }
    return *this;
}

void Subscription::Reset() noexcept {
    if (!state_) {
        return;
    }
    if (const auto list = state_->list.lock()) {
        list->Remove(*state_);
    } else {
        // The list can no longer be locked, so only the flag is left to clear.
        state_->subscribed.store(false);
    }
    state_.reset();
}

bool Subscription::IsSubscribed() const noexcept {
    return state_ != nullptr && state_->subscribed.load();
}

}  // namespace orx::afw::core
