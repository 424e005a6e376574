// Properties of the framework, all in one include: NotificationConfiguration,
// AbstractProperty and GenericPropertyBase, SignalGroupProperty<T> and
// PropertyOwner<P>. Each header says what its class is for.
#ifndef ORX_AFW_CORE_PROPERTY_H
#define ORX_AFW_CORE_PROPERTY_H

#include "orx/afw/core/generic_property_base.h"
#include "orx/afw/core/notification_configuration.h"
#include "orx/afw/core/property_owner.h"
#include "orx/afw/core/signal_group_property.h"

#endif  // ORX_AFW_CORE_PROPERTY_H
