// PropertyOwner<P>: how a component holds a property it gives its functions
// to.
//
// The component installs the property once it is built; clients get new
// references through property(). When the owner goes (the component is
// destroyed) it detaches the property's functions, then releases its
// reference: clients that still hold the property keep a valid object whose
// operations answer kNotImplemented. P must offer Detach().
//
// Threads: property() may be called from any thread, also while Install()
// runs; Install() and destruction from the component's thread.
#ifndef ORX_AFW_CORE_PROPERTY_OWNER_H
#define ORX_AFW_CORE_PROPERTY_OWNER_H

#include <memory>
#include <utility>

namespace orx::afw::core {

template <typename P>
class PropertyOwner {
  public:
    PropertyOwner() noexcept = default;
    ~PropertyOwner() { Release(); }

    PropertyOwner(const PropertyOwner&) = delete;
    PropertyOwner& operator=(const PropertyOwner&) = delete;
    PropertyOwner(PropertyOwner&& other) noexcept
        : property_{std::atomic_exchange(&other.property_, std::shared_ptr<P>{})} {}
    PropertyOwner& operator=(PropertyOwner&& other) noexcept {
        if (this != &other) {
            Install(std::atomic_exchange(&other.property_, std::shared_ptr<P>{}));
        }
        return *this;
    }

    // Holds `property` (may be null); a property held before is detached and
    // released first.
    void Install(std::shared_ptr<P> property) {
        Release();
        std::atomic_store(&property_, std::move(property));
    }

    // A new reference to the property; null while none is installed.
    [[nodiscard]] std::shared_ptr<P> property() const { return std::atomic_load(&property_); }

  private:
    void Release() noexcept {
        const std::shared_ptr<P> released = std::atomic_exchange(&property_, std::shared_ptr<P>{});
        if (released) {
            released->Detach();
        }
    }

    std::shared_ptr<P> property_;
};

}  // namespace orx::afw::core

#endif  // ORX_AFW_CORE_PROPERTY_OWNER_H
