// How an application uses the FSRL HAL: create it under the application's
// root object, subscribe, and call ProcessFsrlInput on the application's
// execution context. Every HAL call runs on the context's queue thread.
#include <cstdio>
#include <utility>

#include "frontsideradarlefthal.h"
#include "orx/afw/core/executable.h"

namespace {

using front_side_radar_left_hal::FrontSideRadarLeftHal;
using orx::afw::core::ErrorCode;

class RadarApp final : public orx::afw::core::Executable {
  public:
    RadarApp() : Executable("fsrl_hal_app") {}
    ~RadarApp() override { Stop(); }
    RadarApp(const RadarApp&) = delete;
    RadarApp& operator=(const RadarApp&) = delete;

    // Runs one processing call on the queue and prints the latest status.
    ErrorCode Cycle() {
        return context()->dispatch_queue().RunAndWait([this] {
            const auto processed = hal_.ProcessFsrlInput();
            const auto status = hal_.GetFsrlStatus();
            std::printf("cycle: %s, status scan id %u, communication fault %s\n",
                        processed.ok() ? "ok" : "failed", static_cast<unsigned>(status->scan_id()),
                        status->fault_reason().is_communication_faulty() ? "yes" : "no");
        });
    }

    int status_notifications{0};

  private:
    ErrorCode OnWillStart() override {
        auto hal = FrontSideRadarLeftHal::Create(this, "Initial");
        if (!hal.ok()) {
            std::fprintf(stderr, "cannot create the HAL\n");
            return hal.status().code();
        }
        hal_ = std::move(hal).value();
        subscription_ = hal_.SubscribeToFsrlStatus([this] { ++status_notifications; });
        return ErrorCode::kSuccess;
    }
    void OnWillStop() override {
        subscription_.Reset();
        hal_ = FrontSideRadarLeftHal{};
    }

    FrontSideRadarLeftHal hal_;
    orx::afw::core::Subscription subscription_;
};

}  // namespace

int main() {
    RadarApp app;
    if (app.Start() != ErrorCode::kSuccess) {
        return 1;
    }
    for (int i = 0; i < 3; ++i) {
        if (app.Cycle() != ErrorCode::kSuccess) {
            return 1;
        }
    }
    app.Stop();
    std::printf("status notifications: %d\n", app.status_notifications);
    return 0;
}
