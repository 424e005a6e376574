// Notifier<void()>.
#include "orx/afw/core/notifier.h"

#include <utility>

#include "subscriber_list.h"

namespace orx::afw::core {

Notifier<void()>::Notifier() : subscribers_{detail::SubscriberList::Create()} {}

Notifier<void()>::~Notifier() {
    // A notification in progress (a callback destroying the notifier) keeps
    // the list alive; closing it stops the callbacks that have not run yet.
    subscribers_->Close();
}

Subscription Notifier<void()>::Subscribe(Callback callback) {
    if (!callback) {
        return Subscription{};
    }
    return subscribers_->Add(std::move(callback), NotificationConfiguration::When::kOnWrite);
}

void Notifier<void()>::Notify() {
    // A copy, so that a callback may destroy the notifier.
    const std::shared_ptr<detail::SubscriberList> subscribers = subscribers_;
    subscribers->Notify();
}

std::size_t Notifier<void()>::subscriber_count() const {
    return subscribers_->size();
}

}  // namespace orx::afw::core
