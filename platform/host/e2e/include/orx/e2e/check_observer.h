// CheckObserver: lets a host application see every E2E check of a signal
// group as it happens, with its verdict.
//
// Every Profile 5 check (E2eProtectionProfile5::CheckAndDecode, and so
// CheckSignalGroup) reports to the observer installed, if any: the group's
// database entry, the Profile 5 status, the code and the extended status that
// the check returns, and the bytes it checked. A call refused before any
// check (kBadArgument) is not reported. Without an observer a check costs
// one relaxed atomic load more; none is installed by default.
//
// This is a feature of the host platform, for tools and tests that want to
// know what a reader (the HAL's signal adapter) was told; the readers
// themselves neither know nor care whether anyone observes.
//
// Threads: OnCheck runs on the thread that checks, inside the check: in this
// system the HAL's processing thread, inside ProcessFsrlInput. It must return
// quickly, must not throw, and must not call back into the HAL or into the
// check of a group. The load is relaxed, so install the observer before the
// threads that check start (or otherwise make its construction visible to
// them) and remove it only once no check can run any more; the observer must
// outlive its installation.
//
// Ownership: the observer is borrowed, never owned.
#ifndef ORX_E2E_CHECK_OBSERVER_H_
#define ORX_E2E_CHECK_OBSERVER_H_

#include <cstddef>
#include <cstdint>

#include "orx/afw/core/error_code.h"
#include "orx/afw/core/signal_property_status.h"
#include "orx/e2e/e2e_codec_types.h"
#include "orx/e2e/profile5.h"

namespace orx::e2e {

// One check of one signal group.
struct CheckReport {
    // The signal database entry of the group checked (never null).
    const SignalAdapter_SignalGroup* group;
    Profile5Status status;
    orx::afw::core::ErrorCode code;  // kSuccess when the group was accepted
    orx::afw::core::SignalPropertyStatusCode extended;
    // The bytes checked: the protection's payload buffer, up to the length
    // received (none when the check had no new data). Valid during OnCheck.
    const std::uint8_t* payload;
    std::size_t length;
};

class CheckObserver {
  public:
    virtual ~CheckObserver() = default;
    virtual void OnCheck(const CheckReport& report) noexcept = 0;

  protected:
    CheckObserver() = default;
    CheckObserver(const CheckObserver&) = default;
    CheckObserver& operator=(const CheckObserver&) = default;
};

// Installs `observer` (null removes it) and returns the one installed before.
CheckObserver* SetCheckObserver(CheckObserver* observer) noexcept;

}  // namespace orx::e2e

#endif  // ORX_E2E_CHECK_OBSERVER_H_
