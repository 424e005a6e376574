// How an application uses the FSRL HAL, with radar data from the package's
// radar feed: the simulated radar by default, or a capture file.
//
//   fsrl_hal_app [--scans N] [--step] [CAPTURE]
//
// The feed is made first, so that the radar's groups are on the host signal
// bus when the HAL is created under the application's root object. The HAL
// lives on the application's execution context, every step on its queue's
// thread:
//   1. OnWillStart creates the HAL,
//   2. subscribes to the detections and keeps the Subscription (the
//      subscriber, called inside ProcessFsrlInput, prints a line per scan),
//   3. and starts a task that calls ProcessFsrlInput every 10 ms;
//   4. OnWillStop sets stopped_, drops the subscription and resets the
//      handle. A processing task may still fall due after that (between
//      OnWillStop and the queue's stop); it sees stopped_ and does nothing,
//      rather than call the empty handle, which would throw.
// The feed publishes from its own thread in real time; with --step the main
// thread publishes one simulated scan at a time and waits until the HAL has
// delivered it, which makes the run independent of timing.
//
// Exit status: 0 when every simulated scan arrived (with a capture: at least
// one scan), 1 otherwise, 2 for bad arguments.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "frontsideradarlefthal.h"
#include "fsrl/radar_sim/radar_feed.h"
#include "orx/afw/core/executable.h"
#include "orx/afw/core/task.h"

namespace {

using front_side_radar_left_hal::FrontSideRadarLeftHal;
using orx::afw::core::ErrorCode;

constexpr std::chrono::microseconds kCycle{10000};
constexpr std::chrono::microseconds kScanPeriod{50000};
// Long enough for any machine; a scan normally arrives within a cycle.
constexpr std::chrono::seconds kPatience{10};

class RadarApp final : public orx::afw::core::Executable {
  public:
    RadarApp() : Executable("fsrl_hal_app") {}
    ~RadarApp() override { Stop(); }
    RadarApp(const RadarApp&) = delete;
    RadarApp& operator=(const RadarApp&) = delete;

    // Waits until `scans` scans have arrived; false after kPatience.
    bool WaitForScans(std::uint64_t scans) {
        std::unique_lock<std::mutex> lock{mutex_};
        return changed_.wait_for(lock, kPatience, [&] { return scans_ >= scans; });
    }
    // Waits until `calls` more processing calls have run.
    bool WaitForCalls(std::uint64_t calls) {
        std::unique_lock<std::mutex> lock{mutex_};
        const std::uint64_t until = calls_ + calls;
        return changed_.wait_for(lock, kPatience, [&] { return calls_ >= until; });
    }
    std::uint64_t scans() {
        const std::lock_guard<std::mutex> lock{mutex_};
        return scans_;
    }

  private:
    ErrorCode OnWillStart() override {
        auto hal = FrontSideRadarLeftHal::Create(this, "Initial");
        if (!hal.ok()) {
            std::fprintf(stderr, "fsrl_hal_app: cannot create the HAL (code %d)\n",
                         static_cast<int>(hal.status().code()));
            return hal.status().code();
        }
        hal_ = std::move(hal).value();
        stopped_ = false;  // a restarted application processes again
        subscription_ = hal_.SubscribeToFsrlDetections([this] { PrintScan(); });
        Schedule(context()->dispatch_queue().now() + kCycle);
        return ErrorCode::kSuccess;
    }
    void OnWillStop() override {
        stopped_ = true;
        subscription_.Reset();
        hal_ = FrontSideRadarLeftHal{};
    }

    // ProcessFsrlInput every cycle on the queue's thread, until OnWillStop.
    void Schedule(orx::afw::core::DispatchQueue::TimePoint due) {
        auto& queue = context()->dispatch_queue();
        static_cast<void>(
            queue.AsyncTaskAfter(due - queue.now(), orx::afw::core::MakeFunctionTask([this, due] {
                                     if (stopped_) {
                                         return;  // the handle is empty now
                                     }
                                     static_cast<void>(hal_.ProcessFsrlInput());
                                     {
                                         const std::lock_guard<std::mutex> lock{mutex_};
                                         ++calls_;
                                     }
                                     changed_.notify_all();
                                     Schedule(due + kCycle);
                                 })));
    }

    // The detections subscriber: inside ProcessFsrlInput, on the queue's thread.
    void PrintScan() {
        const auto detections = hal_.GetFsrlDetections();
        if (!detections.ok()) {
            return;
        }
        const auto& info = detections->info();
        std::size_t populated = 0U;
        float nearest = 0.0F;
        for (const auto& detection : detections->detections()) {
            if (detection.quality_aggregated() != radar_service::QualityAggregated::kUnknown) {
                if (populated == 0U || detection.range() < nearest) {
                    nearest = detection.range();
                }
                ++populated;
            }
        }
        std::printf("scan %3u: %s, %3zu detections, nearest at range %.2f, sensor yaw %.4f rad\n",
                    static_cast<unsigned>(info.scan_id()), info.is_valid() ? "valid" : "invalid",
                    populated, static_cast<double>(nearest),
                    static_cast<double>(info.mounting_information().phi_offset()));
        std::fflush(stdout);
        {
            const std::lock_guard<std::mutex> lock{mutex_};
            ++scans_;
        }
        changed_.notify_all();
    }

    FrontSideRadarLeftHal hal_;
    orx::afw::core::Subscription subscription_;
    bool stopped_{false};  // the queue's thread only
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t scans_{0U};
    std::uint64_t calls_{0U};
};

int Usage() {
    std::fprintf(stderr, "usage: fsrl_hal_app [--scans N] [--step] [CAPTURE]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t scans = 20U;
    bool step = false;
    const char* capture_path = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg{argv[i]};
        if (arg == "--scans" && i + 1 < argc) {
            char* end = nullptr;
            scans = std::strtoull(argv[++i], &end, 10);
            if (*end != '\0' || scans == 0U) {
                return Usage();
            }
        } else if (arg == "--step") {
            step = true;
        } else if (capture_path == nullptr && !arg.empty() && arg[0] != '-') {
            capture_path = argv[i];
        } else {
            return Usage();
        }
    }
    if (step && capture_path != nullptr) {
        std::fprintf(stderr, "fsrl_hal_app: --step works with the simulated radar only\n");
        return 2;
    }

    std::ifstream capture;
    std::unique_ptr<fsrl::radar_sim::RadarFeed> feed;
    const fsrl::radar_sim::CapturePlayer* player = nullptr;
    if (capture_path != nullptr) {
        capture.open(capture_path);
        if (!capture) {
            std::fprintf(stderr, "fsrl_hal_app: cannot open %s\n", capture_path);
            return 2;
        }
        auto capture_player =
            std::make_unique<fsrl::radar_sim::CapturePlayer>(capture, capture_path);
        player = capture_player.get();
        feed = std::move(capture_player);
    } else {
        feed = std::make_unique<fsrl::radar_sim::SimulatedRadar>(1U, scans);
    }

    RadarApp app;
    if (app.Start() != ErrorCode::kSuccess) {
        return 1;
    }
    bool complete = true;
    if (step) {
        for (std::uint64_t n = 0U; n < scans && complete; ++n) {
            complete = feed->PublishUntil(static_cast<std::int64_t>(n) * kScanPeriod).ok() &&
                       app.WaitForScans(n + 1U);
        }
    } else {
        static_cast<void>(feed->Start());
        feed->Wait();
        // The last scan reaches the HAL at one of its next calls.
        complete = capture_path != nullptr ? app.WaitForCalls(3U) : app.WaitForScans(scans);
    }
    app.Stop();
    if (!feed->error().empty()) {
        std::fprintf(stderr, "fsrl_hal_app: %s\n", feed->error().c_str());
    }
    if (player != nullptr && !player->warning().empty()) {
        std::fprintf(stderr, "fsrl_hal_app: warning: %s\n", player->warning().c_str());
    }
    const std::uint64_t received = app.scans();
    if (capture_path != nullptr) {
        std::printf("received %llu scans from %s\n", static_cast<unsigned long long>(received),
                    capture_path);
        return received > 0U ? 0 : 1;
    }
    std::printf("received %llu of %llu scans\n", static_cast<unsigned long long>(received),
                static_cast<unsigned long long>(scans));
    return complete && received == scans ? 0 : 1;
}
