// NotificationConfiguration: when a subscriber of a property wants to hear
// of it.
//
// kOnWrite: at every write of the source, even with the same value.
// kOnChange: only when the value changes.
// kNever: not at all (the subscriber only reads on its own account).
// kOnWrite needs more of a source than kOnChange, which needs more than
// kNever; a property asks its source for the most that any subscriber needs.
#ifndef ORX_AFW_CORE_NOTIFICATION_CONFIGURATION_H
#define ORX_AFW_CORE_NOTIFICATION_CONFIGURATION_H

#include <cstdint>

namespace orx::afw::core {

struct NotificationConfiguration {
    enum class When : std::int32_t {
        kNever = 0,
        kOnWrite = 1,
        kOnChange = 2,
    };
    When when{When::kOnWrite};
};

}  // namespace orx::afw::core

#endif  // ORX_AFW_CORE_NOTIFICATION_CONFIGURATION_H
