// AbstractProperty and GenericPropertyBase: values that subscribers hear of.
//
// A property stands for a value kept elsewhere (a signal group in the signal
// layer). Invalidate() tells its subscribers that the value may have changed;
// they read it again. Subscribing names when the subscriber wants to hear
// (NotificationConfiguration); the property tells its source, through the
// subscribers-changed function, the strongest When its subscribers need now
// (kNever without subscribers), each time that changes.
//
// A property may depend on other properties: when one of them is invalidated,
// so is this one. It subscribes to its dependencies with the strongest When
// of its own subscribers, and not at all while it has none. Dependencies must
// outlive the property and must not depend on it in turn.
//
// Ownership: the property owns its functions; a PropertyOwner detaches them
// (Detach() in derived classes) when the component that gave them goes, so
// that a property still shared by clients no longer reaches it.
// Threads: Invalidate() and Subscribe() may be called from any thread; the
// subscribers run on the thread that invalidates, the subscribers-changed
// function on the thread that subscribes or unsubscribes. No lock is held
// while subscribers run.
#ifndef ORX_AFW_CORE_GENERIC_PROPERTY_BASE_H
#define ORX_AFW_CORE_GENERIC_PROPERTY_BASE_H

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "orx/afw/core/base_object.h"
#include "orx/afw/core/notification_configuration.h"
#include "orx/afw/core/subscription.h"
#include "orx/memory/span.h"
#include "orx/memory/static_function.h"

namespace orx::afw::core {

class AbstractProperty {
  public:
    using Callback = memory::StaticFunction<void(), 16>;

    AbstractProperty() = default;
    virtual ~AbstractProperty();
    AbstractProperty(const AbstractProperty&) = delete;
    AbstractProperty& operator=(const AbstractProperty&) = delete;

    // Tells the subscribers that the value may have changed.
    virtual void Invalidate() = 0;

    // Registers `callback`, to be called at every invalidation while the
    // handle lives. An empty callback registers nothing.
    virtual Subscription Subscribe(Callback callback, NotificationConfiguration configuration) = 0;

    [[nodiscard]] virtual std::string_view name() const noexcept = 0;
};

class GenericPropertyBase : public AbstractProperty {
  public:
    // Asked at each invalidation; false suppresses it (the value is known to
    // be unchanged).
    using ShouldInvalidateFunction = memory::StaticFunction<bool(), 16>;
    // Hears the strongest When that the subscribers need, whenever it changes.
    using SubscribersChangedFunction =
        memory::StaticFunction<void(NotificationConfiguration::When), 16>;
    using Dependencies = memory::span<AbstractProperty* const>;

    // `owner` may be null; `flag` is kept for the owner's use (flag());
    // empty functions are allowed; `dependencies` are copied, null ones skipped.
    GenericPropertyBase(const BaseObject* owner, std::string_view name, bool flag,
                        ShouldInvalidateFunction should_invalidate,
                        SubscribersChangedFunction subscribers_changed,
                        Dependencies dependencies = {});
    ~GenericPropertyBase() override;

    // Runs the should-invalidate function, if any; unless it answers false,
    // calls every subscriber on the calling thread.
    void Invalidate() override;

    Subscription Subscribe(Callback callback, NotificationConfiguration configuration) override;

    [[nodiscard]] std::string_view name() const noexcept override { return name_; }
    // The owner's qualified name, "." and the name; the name alone without owner.
    [[nodiscard]] pmr::string qualified_name() const;
    [[nodiscard]] const BaseObject* owner() const noexcept { return owner_; }
    [[nodiscard]] bool flag() const noexcept { return flag_; }
    [[nodiscard]] std::size_t subscriber_count() const;

  protected:
    // Drops the subscribers-changed function, waiting for a call of it that is
    // in progress on another thread. Derived classes call it from Detach().
    void DetachSubscribersChanged() noexcept;

  private:
    void OnSubscribersChanged(NotificationConfiguration::When when);

    const BaseObject* owner_;
    std::string name_;
    bool flag_;
    ShouldInvalidateFunction should_invalidate_;
    SubscribersChangedFunction subscribers_changed_;  // guarded by the list's change lock
    std::vector<AbstractProperty*> dependencies_;
    std::vector<Subscription> dependency_subscriptions_;  // guarded by the list's change lock
    std::shared_ptr<detail::SubscriberList> subscribers_;
};

}  // namespace orx::afw::core

#endif  // ORX_AFW_CORE_GENERIC_PROPERTY_BASE_H
