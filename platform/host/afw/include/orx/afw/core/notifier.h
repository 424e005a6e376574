// Notifier<void()>: calls its subscribers' callbacks when told to.
//
// Subscribe() registers a callback and returns the client's Subscription;
// Notify() calls, on the calling thread and in subscription order, every
// callback that is still registered when its turn comes. Inside a callback a
// client may subscribe (the new callback is called from the next
// notification on), drop any subscription (a dropped one that has not had
// its turn is skipped), drop its own, or notify again.
//
// Notify() never allocates; Subscribe() allocates the subscription state from
// the default memory resource.
//
// Threads: every member may be called from any thread; no lock is held while
// a callback runs. Notifications from several threads at once run the
// callbacks concurrently.
#ifndef ORX_AFW_CORE_NOTIFIER_H
#define ORX_AFW_CORE_NOTIFIER_H

#include <cstddef>
#include <memory>

#include "orx/afw/core/subscription.h"
#include "orx/memory/static_function.h"

namespace orx::afw::core {

template <typename Signature>
class Notifier;

template <>
class Notifier<void()> {
  public:
    using Callback = memory::StaticFunction<void(), 16>;

    Notifier();
    // Subscriptions still held by clients stay valid but are no longer called.
    ~Notifier();
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    // Registers `callback`. An empty callback registers nothing and gives a
    // handle that is not subscribed.
    Subscription Subscribe(Callback callback);

    void Notify();

    // Number of registered callbacks.
    [[nodiscard]] std::size_t subscriber_count() const;

  private:
    std::shared_ptr<detail::SubscriberList> subscribers_;
};

}  // namespace orx::afw::core

#endif  // ORX_AFW_CORE_NOTIFIER_H
