// Test clocks: a manual orx::MonoClock for tests of ageing and expiry.
//
// The clock is the host simulation API's (orx/host/manual_mono_clock.h),
// which tools use as well; tests keep their names for it here.
#ifndef ORX_TESTING_TEST_CLOCKS_H
#define ORX_TESTING_TEST_CLOCKS_H

#include "orx/host/manual_mono_clock.h"

namespace orx::testing {

using host::ManualMonoClock;
using host::MonoClockSource;
using host::SetMonoClockSource;

}  // namespace orx::testing

#endif  // ORX_TESTING_TEST_CLOCKS_H
