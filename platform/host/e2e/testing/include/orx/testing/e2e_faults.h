// Test controls of the host E2E library: make E2eProtectionProfile5::Create
// return null for chosen groups, as it would for a group it cannot protect;
// and build decode plans without lane groups, so that a test on a processor
// with AVX2 reaches the steps that other machines take.
//
// A fault names a group by its name in the group table and holds until it is
// cleared. Faults are global to the process. Diagnostics that are not test
// controls (the out-of-limits counters) are on E2eProtectionProfile5 itself.
//
// Threads: every function may be called from any thread.
#ifndef ORX_TESTING_E2E_FAULTS_H
#define ORX_TESTING_E2E_FAULTS_H

#include <cstddef>
#include <string>
#include <string_view>

namespace orx::testing {

// Makes Create fail for the group named `group_name`.
void FailE2eProtectionCreate(std::string_view group_name);

// Clears the fault of one group, or of all groups.
void ClearE2eProtectionCreateFault(std::string_view group_name);
void ClearE2eProtectionCreateFaults();

// Number of Create calls that a fault refused since the process started.
[[nodiscard]] std::size_t E2eProtectionCreateFaultHits();

// Decode plans built while this is set use no lane groups (see DecodePlan).
void SetE2eDecodeWithoutLanes(bool without_lanes);
[[nodiscard]] bool E2eDecodeWithoutLanes();

// Builds plans without lane groups while it lives.
class ScopedE2eDecodeWithoutLanes {
  public:
    ScopedE2eDecodeWithoutLanes() : previous_{E2eDecodeWithoutLanes()} {
        SetE2eDecodeWithoutLanes(true);
    }
    ~ScopedE2eDecodeWithoutLanes() { SetE2eDecodeWithoutLanes(previous_); }
    ScopedE2eDecodeWithoutLanes(const ScopedE2eDecodeWithoutLanes&) = delete;
    ScopedE2eDecodeWithoutLanes& operator=(const ScopedE2eDecodeWithoutLanes&) = delete;

  private:
    bool previous_;
};

// Sets a fault for one group while it lives.
class ScopedE2eProtectionCreateFault {
  public:
    explicit ScopedE2eProtectionCreateFault(std::string_view group_name) : name_{group_name} {
        FailE2eProtectionCreate(name_);
    }
    ~ScopedE2eProtectionCreateFault() { ClearE2eProtectionCreateFault(name_); }
    ScopedE2eProtectionCreateFault(const ScopedE2eProtectionCreateFault&) = delete;
    ScopedE2eProtectionCreateFault& operator=(const ScopedE2eProtectionCreateFault&) = delete;

  private:
    std::string name_;
};

}  // namespace orx::testing

#endif  // ORX_TESTING_E2E_FAULTS_H
