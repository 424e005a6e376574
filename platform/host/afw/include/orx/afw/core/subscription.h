// Subscription: the client's handle of one registered callback.
//
// Subscribing to a notifier or a property returns a Subscription. It shares
// ownership of the subscription state (the callback and its registration),
// allocated from the default memory resource. While the handle lives the
// callback is called at every notification; destroying the handle, moving
// another one into it or calling Reset() unsubscribes. That may happen inside
// a callback, also the callback's own: the state stays alive until the
// callback has returned. A handle may outlive its notifier; it is then no
// longer subscribed and its destruction touches nothing else.
//
// Threads: a handle is used by one thread at a time; handles of one notifier
// may be dropped on different threads.
#ifndef ORX_AFW_CORE_SUBSCRIPTION_H
#define ORX_AFW_CORE_SUBSCRIPTION_H

#include <memory>

namespace orx::afw::core {

namespace detail {
class SubscriberList;
struct SubscriptionState;
}  // namespace detail

class [[nodiscard]] Subscription {
  public:
    // A handle that is subscribed to nothing.
    Subscription() noexcept;
    ~Subscription();

    Subscription(Subscription&& other) noexcept;
    // Unsubscribes what this handle held, then takes over `other`'s.
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    // Unsubscribes; the handle then holds nothing.
    void Reset() noexcept;

    // Whether the callback is still registered with a living notifier.
    [[nodiscard]] bool IsSubscribed() const noexcept;

  private:
    friend class detail::SubscriberList;
    explicit Subscription(std::shared_ptr<detail::SubscriptionState> state) noexcept;

    std::shared_ptr<detail::SubscriptionState> state_;
};

}  // namespace orx::afw::core

#endif  // ORX_AFW_CORE_SUBSCRIPTION_H
