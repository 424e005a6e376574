// HalDriver: runs the HAL the way an application does. It owns an
// executable whose dispatch queue creates the HAL with
// FrontSideRadarLeftHal::Create(executable, "Initial"), subscribes to its
// detections and status, and makes the processing calls on that queue.
//
// Two ways to drive it:
// - thread mode (`fsrl run`): the queue has its own thread and calls
//   ProcessFsrlInput every cycle, by the queue's clock;
// - stepping mode (`fsrl replay`): the caller moves the clocks and calls
//   Step(), which runs the queue's pending tasks (the signal adapter's
//   invalidations) and then one processing call, on the caller's thread.
// The HAL is destroyed on its queue by Stop().
//
// The subscribers run inside the processing call, on the queue's thread;
// they read the new records and hand them to the HalEvents given. While it
// runs, the driver also observes the host E2E library
// (orx/e2e/check_observer.h) and hands every check of a group to the
// HalEvents, so that each processing call reaches them as one stream:
// OnCallBegin, the call's checks and publications in the order they happen,
// OnProcessingCall. The HAL itself is used as any application uses it.
//
// Ownership: the driver owns the executable and through it the HAL; it
// borrows `events`, which must outlive it. One driver per process at a
// time: the E2E library has one observer. Threads: Start, Step, Stop and
// counts() from one thread (in thread mode counts() is exact after Stop).
#ifndef FSRL_TOOL_HAL_DRIVER_H
#define FSRL_TOOL_HAL_DRIVER_H

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "orx/afw/core/error_code.h"
#include "orx/afw/core/signal_property_status.h"
#include "orx/afw/core/status.h"
#include "orx/afw/core/wall_clock.h"
#include "orx/e2e/profile5.h"
#include "radarservice_types.h"

namespace fsrl::tool {

// One E2E check of a group that the HAL read, as the E2E library reported it.
struct GroupCheck {
    std::size_t group{0U};  // the group's index in the signal database (0 to 51)
    orx::e2e::Profile5Status status{orx::e2e::Profile5Status::kNoNewData};
    orx::afw::core::ErrorCode code{orx::afw::core::ErrorCode::kSuccess};
    orx::afw::core::SignalPropertyStatusCode extended{
        orx::afw::core::SignalPropertyStatusCode::kNotAvailable};
    // The bytes checked (none without new data); valid during OnCheck only.
    const std::uint8_t* payload{nullptr};
    std::size_t length{0U};

    // The HAL's read of the group succeeded.
    [[nodiscard]] bool accepted() const noexcept {
        return code == orx::afw::core::ErrorCode::kSuccess;
    }
    // A publication not checked before was accepted.
    [[nodiscard]] bool fresh() const noexcept {
        return status == orx::e2e::Profile5Status::kOk ||
               status == orx::e2e::Profile5Status::kOkSomeLost;
    }
};

class HalEvents {
  public:
    virtual ~HalEvents() = default;
    // A new scan (or status) became the published one; called inside the
    // processing call on the HAL's thread.
    virtual void OnDetections(const radar_service::CornerRadarDetections& detections) = 0;
    virtual void OnStatus(const radar_service::RadarStatus& status) = 0;
    // Before every processing call; on the HAL's thread.
    virtual void OnCallBegin() {}
    // Every E2E check of a group in the call now running, as it happens; on
    // the HAL's thread.
    virtual void OnCheck(const GroupCheck& /*check*/) {}
    // After every processing call, with whether it succeeded; on the HAL's
    // thread.
    virtual void OnProcessingCall(bool /*succeeded*/) {}
};

class HalDriver {
  public:
    enum class Mode { kThread, kStepping };

    // `clock` is the queue's wall clock (the system clock when null).
    explicit HalDriver(HalEvents& events, std::shared_ptr<const orx::afw::core::WallClock> clock);
    ~HalDriver();
    HalDriver(const HalDriver&) = delete;
    HalDriver& operator=(const HalDriver&) = delete;

    // Starts the queue and creates the HAL on it. In thread mode a
    // processing call follows every `cycle`, the first one cycle after the
    // start.
    //   kSuccess  running.
    //   error     the queue or the HAL could not be started; `error` says why.
    [[nodiscard]] orx::afw::core::Status Start(Mode mode, std::chrono::microseconds cycle,
                                               std::string& error);

    // Stepping mode: pending tasks, then one processing call.
    void Step();

    // Destroys the HAL on its queue and stops the queue. Idempotent.
    void Stop();

    [[nodiscard]] std::uint64_t processing_calls() const noexcept { return calls_.load(); }
    [[nodiscard]] std::uint64_t failed_calls() const noexcept { return failed_.load(); }

  private:
    class App;
    class Checks;

    HalEvents& events_;
    std::shared_ptr<const orx::afw::core::WallClock> clock_;
    std::unique_ptr<Checks> checks_;
    std::unique_ptr<App> app_;
    std::atomic<std::uint64_t> calls_{0U};
    std::atomic<std::uint64_t> failed_{0U};
};

}  // namespace fsrl::tool

#endif  // FSRL_TOOL_HAL_DRIVER_H
