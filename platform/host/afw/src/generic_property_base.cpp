// AbstractProperty and GenericPropertyBase.
#include "orx/afw/core/generic_property_base.h"

#include <utility>

#include "subscriber_list.h"

namespace orx::afw::core {

// Links a property's subscribers to the properties it depends on. When the strongest When among
// the subscribers changes, OnSubscribersChanged() tells the supplied function and subscribes to
// the dependencies with that same When, or drops those subscriptions at kNever. A dependency's
// notification comes back as Invalidate(), which notifies this property's own subscribers. A chain
// of properties is thus connected only while somebody listens at its end.
AbstractProperty::~AbstractProperty() = default;

GenericPropertyBase::GenericPropertyBase(const BaseObject* owner, std::string_view name, bool flag,
                                         ShouldInvalidateFunction should_invalidate,
                                         SubscribersChangedFunction subscribers_changed,
                                         Dependencies dependencies)
    : owner_{owner},
      name_{name},
      flag_{flag},
      should_invalidate_{std::move(should_invalidate)},
      subscribers_changed_{std::move(subscribers_changed)},
      subscribers_{detail::SubscriberList::Create()} {
    for (AbstractProperty* dependency : dependencies) {
        // Null entries are skipped. The others are not owned and must stay valid while subscribers
        // can come and go, since each change may subscribe to them again.
        if (dependency != nullptr) {
            dependencies_.push_back(dependency);
        }
    }
    subscribers_->SetChangedFunction(
        [this](NotificationConfiguration::When when) { OnSubscribersChanged(when); });
}

GenericPropertyBase::~GenericPropertyBase() {
    // Waits for a report running on another thread, which uses `this`. The list itself can outlive
    // the property, because Invalidate() holds a reference during a notification.
    subscribers_->ClearChangedFunction();
    subscribers_->Close();
}

void GenericPropertyBase::Invalidate() {
    // Without a predicate, every call notifies.
    if (should_invalidate_ && !should_invalidate_()) {
        return;
    }
    // A copy, so that a subscriber may destroy the property.
    const std::shared_ptr<detail::SubscriberList> subscribers = subscribers_;
    subscribers->Notify();
}

Subscription GenericPropertyBase::Subscribe(Callback callback,
                                            NotificationConfiguration configuration) {
    if (!callback) {
        return Subscription{};
    }
    return subscribers_->Add(std::move(callback), configuration.when);
}

pmr::string GenericPropertyBase::qualified_name() const {
    return QualifiedName(owner_, name_);
}

std::size_t GenericPropertyBase::subscriber_count() const {
    return subscribers_->size();
}

void GenericPropertyBase::DetachSubscribersChanged() noexcept {
    // The lock keeps the function from being reset while another thread's report is calling it.
    const auto lock = subscribers_->LockChanges();
    subscribers_changed_.Reset();
}

void GenericPropertyBase::OnSubscribersChanged(NotificationConfiguration::When when) {
    // Runs under the list's change lock.
    if (subscribers_changed_) {
        subscribers_changed_(when);
    }
    if (dependencies_.empty()) {
        return;
    }
    // Subscribe anew before dropping the old subscriptions, so that a
    // dependency does not report kNever in between.
    std::vector<Subscription> renewed;
    if (when != NotificationConfiguration::When::kNever) {
        renewed.reserve(dependencies_.size());
        for (AbstractProperty* dependency : dependencies_) {
            renewed.push_back(
                dependency->Subscribe([this] { Invalidate(); }, NotificationConfiguration{when}));
        }
    }
    // The old subscriptions end when `renewed` goes out of scope. At kNever it was left empty, so
    // the swap drops them all.
    dependency_subscriptions_.swap(renewed);
}

}  // namespace orx::afw::core
