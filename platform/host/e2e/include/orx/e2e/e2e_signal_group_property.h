// E2ESignalGroupProperty<T>: the property of one E2E-protected signal group,
// T the group's record type.
//
// It is a SignalGroupProperty<T> with the same constructor and behaviour: the
// component that owns the group gives the value function (which reads the
// group's bytes, checks them with CheckSignalGroup and fills the record), the
// raw function and the subscribers-changed function. The type of its own
// tells readers that a value read carries an E2E verdict in its status
// (kE2eOk, kE2eNoNewData, kE2eWrongCRC, kE2eRepeated, kE2eWrongSequence).
//
// Ownership and threads: those of SignalGroupProperty<T>.
#ifndef ORX_E2E_E2E_SIGNAL_GROUP_PROPERTY_H_
#define ORX_E2E_E2E_SIGNAL_GROUP_PROPERTY_H_

#include "orx/afw/core/signal_group_property.h"

namespace orx::e2e {

template <typename T>
class E2ESignalGroupProperty : public orx::afw::core::SignalGroupProperty<T> {
  public:
    // (owner, name, flag, get_value, set_value, get_raw, set_raw,
    //  should_invalidate, subscribers_changed, dependencies)
    using orx::afw::core::SignalGroupProperty<T>::SignalGroupProperty;
};

}  // namespace orx::e2e

#endif  // ORX_E2E_E2E_SIGNAL_GROUP_PROPERTY_H_
