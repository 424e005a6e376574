// Test controls. They live in the platform library because Create and the
// decode plan's Build consult them; without a control set, each pays one
// relaxed atomic load.
#include "orx/testing/e2e_faults.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "e2e_faults_internal.h"

namespace {

// `names` is read and written only with `mutex` held. `any` says whether `names` has entries and
// is updated under the same lock, so a reader can skip the lock when it is false.
struct CreateFaults {
    std::mutex mutex;
    std::vector<std::string> names;
    std::atomic<bool> any{false};
    std::atomic<std::size_t> hits{0U};
};

// Built on first use, so a call made during another file's static initialisation still finds a
// constructed object.
CreateFaults& Faults() {
    static CreateFaults faults;
    return faults;
}

std::atomic<bool> g_decode_without_lanes{false};

}  // namespace

namespace orx::testing {

void FailE2eProtectionCreate(std::string_view group_name) {
    CreateFaults& faults = Faults();
    const std::lock_guard<std::mutex> lock(faults.mutex);
    faults.names.emplace_back(group_name);
    faults.any = true;
}

void ClearE2eProtectionCreateFault(std::string_view group_name) {
    CreateFaults& faults = Faults();
    const std::lock_guard<std::mutex> lock(faults.mutex);
    // A name can have been added more than once; this removes each copy, so one clear undoes
    // repeated calls for the same group.
    faults.names.erase(std::remove(faults.names.begin(), faults.names.end(), group_name),
                       faults.names.end());
    // Other groups may still be listed, so the flag follows what is left.
    faults.any = !faults.names.empty();
}

void ClearE2eProtectionCreateFaults() {
    CreateFaults& faults = Faults();
    const std::lock_guard<std::mutex> lock(faults.mutex);
    // `hits` keeps its count here, so a test has to compare the count before and after.
    faults.names.clear();
    faults.any = false;
}

std::size_t E2eProtectionCreateFaultHits() {
    return Faults().hits.load();
}

void SetE2eDecodeWithoutLanes(bool without_lanes) {
    g_decode_without_lanes.store(without_lanes);
}

bool E2eDecodeWithoutLanes() {
    return g_decode_without_lanes.load();
}

}  // namespace orx::testing

namespace orx::e2e::detail {

bool LanesTurnedOff() noexcept {
    return g_decode_without_lanes.load(std::memory_order_relaxed);
}

bool TakeCreateFault(const SignalAdapter_SignalGroup& group) {
    CreateFaults& faults = Faults();
    // Relaxed is enough because the flag guards no data: the list itself is read under the lock
    // below.
    if (!faults.any.load(std::memory_order_relaxed)) {
        return false;
    }
    const auto* text = reinterpret_cast<const char*>(group.name);
    // A name that fills the whole array has no terminator, so the search stops at the array's
    // size.
    const char* end = std::find(text, text + sizeof(group.name), '\0');
    const std::string_view name{text, static_cast<std::size_t>(end - text)};
    const std::lock_guard<std::mutex> lock(faults.mutex);
    const bool hit =
        std::find(faults.names.begin(), faults.names.end(), name) != faults.names.end();
    if (hit) {
        faults.hits.fetch_add(1U);
    }
    return hit;
}

}  // namespace orx::e2e::detail
