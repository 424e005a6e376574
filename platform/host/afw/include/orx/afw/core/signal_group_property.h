// SignalGroupProperty<T>: a property whose value is one signal group, read and
// written through functions that the component owning the group provides.
//
// The property keeps no value of its own: every get() runs the value
// function, every get_raw() the raw function, and so on. A missing function
// makes its operation answer kNotImplemented; Detach() drops all four (and
// the subscribers-changed function), which is what a PropertyOwner does when
// the component goes, so that clients still holding the property get
// kNotImplemented instead of reaching a destroyed component. An attribute
// function, if set, may deny read or write access.
//
// The functions are kept in 16 bytes each (room for a captured pointer or
// two). They must not call back into the same property.
//
// Threads: the operations may be called from any thread; they are serialised
// per property (by a SpinLock: an uncontended operation takes no library
// call), and Detach() waits for an operation in progress.
#ifndef ORX_AFW_CORE_SIGNAL_GROUP_PROPERTY_H
#define ORX_AFW_CORE_SIGNAL_GROUP_PROPERTY_H

#include <cstdint>
#include <mutex>  // std::lock_guard
#include <string_view>
#include <utility>

#include "orx/afw/core/error_code.h"
#include "orx/afw/core/generic_property_base.h"
#include "orx/afw/core/signal_property_status.h"
#include "orx/afw/core/spin_lock.h"
#include "orx/memory/span.h"
#include "orx/memory/static_function.h"

namespace orx::afw::core {

// What an attribute function is asked about.
enum class PropertyAttribute : std::uint32_t {
    kReadAccess = 1,
    kWriteAccess = 2,
};

template <typename T>
class SignalGroupProperty : public GenericPropertyBase {
  public:
    using value_type = T;
    using GetValueFunction = memory::StaticFunction<ErrorCode(T*, SignalPropertyStatus*), 16>;
    using SetValueFunction = memory::StaticFunction<ErrorCode(const T*), 16>;
    using GetRawValueFunction =
        memory::StaticFunction<ErrorCode(memory::span<const std::uint8_t>&, SignalPropertyStatus*),
                               16>;
    using SetRawValueFunction =
        memory::StaticFunction<ErrorCode(memory::span<const std::uint8_t>), 16>;
    // Answers whether the attribute is granted.
    using AttributeFunction = memory::StaticFunction<bool(PropertyAttribute), 16>;

    SignalGroupProperty(const BaseObject* owner, std::string_view name, bool flag,
                        GetValueFunction get_value, SetValueFunction set_value,
                        GetRawValueFunction get_raw_value, SetRawValueFunction set_raw_value,
                        ShouldInvalidateFunction should_invalidate,
                        SubscribersChangedFunction subscribers_changed,
                        Dependencies dependencies = {})
        : GenericPropertyBase{owner,
                              name,
                              flag,
                              std::move(should_invalidate),
                              std::move(subscribers_changed),
                              dependencies},
          get_value_func_{std::move(get_value)},
          set_value_func_{std::move(set_value)},
          get_raw_value_func_{std::move(get_raw_value)},
          set_raw_value_func_{std::move(set_raw_value)} {}

    // Reads the value without status.
    //   kNotImplemented  no value function (also after Detach()).
    //   kBadArgument     `value` is null.
    //   kAccessDenied    the attribute function denies kReadAccess.
    //   otherwise        the value function's code; it is called with a null
    //                    status.
    [[nodiscard]] ErrorCode get(T* value) { return get(value, nullptr); }

    // As get(value), with `status` (may be null) handed to the value function.
    [[nodiscard]] ErrorCode get(T* value, SignalPropertyStatus* status) {
        const std::lock_guard<SpinLock> lock{lock_};
        if (!get_value_func_) {
            return ErrorCode::kNotImplemented;
        }
        if (value == nullptr) {
            return ErrorCode::kBadArgument;
        }
        if (!Granted(PropertyAttribute::kReadAccess)) {
            return ErrorCode::kAccessDenied;
        }
        return get_value_func_(value, status);
    }

    // Reads the group's bytes, unchecked. Codes as get(), from the raw function.
    [[nodiscard]] ErrorCode get_raw(memory::span<const std::uint8_t>& bytes,
                                    SignalPropertyStatus* status) {
        const std::lock_guard<SpinLock> lock{lock_};
        if (!get_raw_value_func_) {
            return ErrorCode::kNotImplemented;
        }
        if (!Granted(PropertyAttribute::kReadAccess)) {
            return ErrorCode::kAccessDenied;
        }
        return get_raw_value_func_(bytes, status);
    }

    // Writes the value. Codes as get(), with kWriteAccess.
    [[nodiscard]] ErrorCode set(const T* value) {
        const std::lock_guard<SpinLock> lock{lock_};
        if (!set_value_func_) {
            return ErrorCode::kNotImplemented;
        }
        if (value == nullptr) {
            return ErrorCode::kBadArgument;
        }
        if (!Granted(PropertyAttribute::kWriteAccess)) {
            return ErrorCode::kAccessDenied;
        }
        return set_value_func_(value);
    }

    // Writes the group's bytes. Codes as set().
    [[nodiscard]] ErrorCode set_raw(memory::span<const std::uint8_t> bytes) {
        const std::lock_guard<SpinLock> lock{lock_};
        if (!set_raw_value_func_) {
            return ErrorCode::kNotImplemented;
        }
        if (!Granted(PropertyAttribute::kWriteAccess)) {
            return ErrorCode::kAccessDenied;
        }
        return set_raw_value_func_(bytes);
    }

    // Sets (or, with an empty function, removes) the attribute function.
    void set_attribute_func(AttributeFunction attribute) {
        const std::lock_guard<SpinLock> lock{lock_};
        attribute_func_ = std::move(attribute);
    }

    // Drops the four functions and the subscribers-changed function, after
    // an operation in progress has returned.
    void Detach() noexcept {
        {
            const std::lock_guard<SpinLock> lock{lock_};
            get_value_func_.Reset();
            set_value_func_.Reset();
            get_raw_value_func_.Reset();
            set_raw_value_func_.Reset();
        }
        DetachSubscribersChanged();
    }

  protected:
    GetValueFunction get_value_func_;
    SetValueFunction set_value_func_;
    GetRawValueFunction get_raw_value_func_;
    SetRawValueFunction set_raw_value_func_;
    AttributeFunction attribute_func_;

  private:
    bool Granted(PropertyAttribute attribute) const {
        return !attribute_func_ || attribute_func_(attribute);
    }

    SpinLock lock_;
};

}  // namespace orx::afw::core

#endif  // ORX_AFW_CORE_SIGNAL_GROUP_PROPERTY_H
