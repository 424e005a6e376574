// A plain source without placeholders: the generator copies it as it is.
// FrontSideRadarLeftHal: the handle through which an application uses the HAL
// of the front side radar, left (device "FSRL").
//
// The handle is move-only and owns one implementation object (any class
// derived from FrontSideRadarLeftHal::Impl), which it destroys through the
// deleter that came with it. Handles are made by Create() with an instance id
// ("Initial", or "NoInstanceId" when exactly one variant is registered).
// Every operation forwards to the implementation and returns its result
// unchanged; on a handle without implementation (default-constructed or moved
// from, which is when it converts to false) each throws std::logic_error
// "Function called on default constructed FrontSideRadarLeftHal". Call all
// operations from the thread of the execution context the HAL was created
// under; subscribers are called inside ProcessFsrlInput, on that thread.
//
// The life of a client, every step on the queue's thread (an Executable runs
// OnWillStart and OnWillStop there). A periodic task can fall due after the
// handle was reset, so it asks a flag first instead of calling an empty
// handle; examples/hal_app/main.cpp is the whole program (installed under
// share/FrontSideRadarLeftHal/examples/hal_app/).
//
//   ErrorCode OnWillStart() override {                  // 1. create
//       auto hal = FrontSideRadarLeftHal::Create(this, "Initial");
//       if (!hal.ok()) {
//           return hal.status().code();
//       }
//       hal_ = std::move(hal).value();
//       stopped_ = false;
//       // 2. subscribe; the callback runs while the Subscription is kept
//       subscription_ = hal_.SubscribeToFsrlDetections([this] { OnScan(); });
//       Schedule(context()->dispatch_queue().now() + kCycle);
//       return ErrorCode::kSuccess;
//   }
//   void Schedule(DispatchQueue::TimePoint due) {      // 3. process periodically
//       auto& queue = context()->dispatch_queue();
//       (void)queue.AsyncTaskAfter(due - queue.now(), MakeFunctionTask([this, due] {
//           if (stopped_) {
//               return;                                 // the handle is empty now
//           }
//           (void)hal_.ProcessFsrlInput();              // OnScan runs in here
//           Schedule(due + kCycle);
//       }));
//   }
//   void OnScan() { const auto scan = hal_.GetFsrlDetections(); /* ... */ }
//   void OnWillStop() override {                        // 4. stop
//       stopped_ = true;
//       subscription_.Reset();
//       hal_ = FrontSideRadarLeftHal{};                 // destroys the HAL
//   }
#ifndef FRONTSIDERADARLEFTHAL_H
#define FRONTSIDERADARLEFTHAL_H

#include <cstdint>
#include <string_view>

#include "orx/afw/core/contextual_object.h"
#include "orx/afw/core/notifier.h"
#include "orx/afw/core/status.h"
#include "orx/memory/propagate_const.h"
#include "orx/memory/static_function.h"
#include "orx/pmr/sized_allocator_deleter.h"
#include "radarservice_types.h"

#define FSRL_HAL_API __attribute__((visibility("default")))

namespace front_side_radar_left_hal {

enum class ServiceMode : std::int32_t {
    kInactive = 0,
    kActive = 1,
};

class FSRL_HAL_API FrontSideRadarLeftHal {
  public:
    class Impl;
    class Descriptor;
    using Callback = orx::memory::StaticFunction<void(), 16>;
    using ImplPtr = orx::pmr::unique_ptr<Impl>;

    FrontSideRadarLeftHal() noexcept;
    FrontSideRadarLeftHal(FrontSideRadarLeftHal&& other) noexcept;
    FrontSideRadarLeftHal& operator=(FrontSideRadarLeftHal&& other) noexcept;
    FrontSideRadarLeftHal(const FrontSideRadarLeftHal&) = delete;
    FrontSideRadarLeftHal& operator=(const FrontSideRadarLeftHal&) = delete;
    ~FrontSideRadarLeftHal();

    // True while the handle holds an implementation: after Create(), not
    // default-constructed, moved from or assigned an empty handle. Explicit,
    // so that a handle is never taken for a number or compared by accident.
    [[nodiscard]] explicit operator bool() const noexcept;

    // Asks the device activator to make the radar active (kActive) or to cancel
    // that request (kInactive); other values give kFailure.
    orx::afw::core::Status RequestServiceMode(ServiceMode service_mode_state);

    // Takes in the radar's latest signal groups and publishes complete scans.
    // kFailure when a group could not be read; subscribers run inside.
    orx::afw::core::Status ProcessFsrlInput();

    // The 200 detections of the latest complete scan (a default record, not
    // valid, before the first one).
    [[nodiscard]] orx::afw::core::StatusOr<radar_service::CornerRadarDetections> GetFsrlDetections()
        const;
    [[nodiscard]] orx::afw::core::Subscription SubscribeToFsrlDetections(Callback callback);

    // The radar status of the latest complete status scan, marked with a
    // communication fault while the radar is not heard.
    [[nodiscard]] orx::afw::core::StatusOr<radar_service::RadarStatus> GetFsrlStatus() const;
    [[nodiscard]] orx::afw::core::Subscription SubscribeToFsrlStatus(Callback callback);

    // The radar's service mode as the device activator has it: kActive while
    // requested. kBadState when the HAL's device activator client is not
    // initialised, which is the case when the HAL was created without the
    // radar's signal groups declared (it logs an error then).
    [[nodiscard]] orx::afw::core::StatusOr<ServiceMode> GetServiceMode() const;
    // The subscribers are called inside ProcessFsrlInput at a communication
    // check, when the service mode read there differs from the one read at
    // the previous check (kInactive before the first). Checks run at the
    // first processing call, then at the first call 1000 ms or more after
    // the previous check, and at every call while the radar is not heard.
    // So a change is seen up to a second late, and a request that is made
    // and cancelled between two checks is never seen.
    [[nodiscard]] orx::afw::core::Subscription SubscribeToServiceMode(Callback callback);

    // Creates the HAL variant registered under `instance_id`, as a child of
    // `parent` (whose execution context the HAL uses). kFailure when no such
    // variant is registered; a variant's own error is passed on.
    [[nodiscard]] static orx::afw::core::StatusOr<FrontSideRadarLeftHal> Create(
        const orx::afw::core::ContextualObject* parent, std::string_view instance_id);

  protected:
    // Takes ownership of `impl` together with its deleter.
    explicit FrontSideRadarLeftHal(ImplPtr impl) noexcept;

  private:
    void CheckIsValid() const;

    orx::memory::propagate_const<ImplPtr> impl_;
};

}  // namespace front_side_radar_left_hal

#endif  // FRONTSIDERADARLEFTHAL_H
