// The live demo: the simulated radar on its thread, the HAL on its queue
// thread.
#include "fsrl/tool/live_run.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "device_activator/device_supervisor.h"
#include "fsrl/radar_sim/radar_feed.h"
#include "fsrl/radar_sim/scan_publisher.h"
#include "fsrl/tool/hal_driver.h"
#include "fsrl/tool/limit_monitor.h"
#include "fsrl/tool/mcap_recording.h"
#include "fsrl/tool/stoppable_sleep.h"
#include "signal_comm/signal_bus.h"

namespace fsrl::tool {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::string_view kDevice{"FSRL"};
// Cycles the HAL gets after the radar's last scan to take it in.
constexpr int kFinalCycles = 3;
// How soon a stop request ends the radar.
constexpr std::chrono::milliseconds kStopCheck{20};

// Publishes on the bus and shows each publication to the limit monitor, to
// the event recorder's scan tracker once given, and to the MCAP recorder, if
// any.
class MonitoredBusSink final : public radar_sim::RadarSink {
  public:
    explicit MonitoredBusSink(McapRecorder* mcap) : mcap_{mcap} {}
    // Before the radar starts.
    void Track(EventRecorder& recorder, std::function<std::int64_t()> now_us) {
        recorder_ = &recorder;
        now_us_ = std::move(now_us);
    }
    // Stamps what it sees with the run's clock, not the scan's due time.
    orx::afw::core::Status Publish(std::chrono::microseconds /*scan_time*/, std::size_t group,
                                   orx::memory::span<const std::uint8_t> payload) override {
        monitor_.Observe(group, payload);
        // Before the bus has it, so that a processing call that reads it finds it tracked.
        if (recorder_ != nullptr) {
            recorder_->OnPublication(group, payload.data(), payload.size(), now_us_());
        }
        const orx::afw::core::Status published = bus_.Publish(group, payload);
        if (mcap_ != nullptr && !published.IsError()) {
            mcap_->OnPublication(group, payload.data(), payload.size());
        }
        return published;
    }
    [[nodiscard]] const LimitMonitor& monitor() const noexcept { return monitor_; }

  private:
    radar_sim::BusSink bus_;
    LimitMonitor monitor_;
    McapRecorder* mcap_;
    EventRecorder* recorder_{nullptr};
    std::function<std::int64_t()> now_us_;
};

}  // namespace

bool RunLive(const RunOptions& options, EventWriter& writer, Summary& summary, std::ostream& errors,
             const std::atomic<bool>& stop) {
    MonitoredBusSink sink{options.mcap};
    device_activator::supervisor::Watch(
        kDevice,
        [] { return orx::signal_comm::SignalBus::Instance().LastPublication(radar_sim::kDomain); },
        options.alive_timeout);
    const SteadyClock::time_point start = SteadyClock::now();
    const auto now_us = [start] {
        return std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - start)
            .count();
    };
    EventRecorder recorder{&writer, now_us};
    sink.Track(recorder, now_us);
    if (options.log != nullptr) {
        recorder.ListenTo(*options.log);
        options.log->SetClock(now_us);
    }
    std::optional<TeeEvents> tee;
    if (options.mcap != nullptr) {
        options.mcap->SetClock(now_us);
        tee.emplace(recorder, *options.mcap);
    }
    HalDriver driver{tee ? static_cast<HalEvents&>(*tee) : recorder, nullptr};
    std::string why;
    if (driver.Start(HalDriver::Mode::kThread, options.cycle, why).IsError()) {
        errors << "fsrl: " << why << '\n';
        device_activator::supervisor::Unwatch(kDevice);
        return false;
    }

    radar_sim::SimulatedRadar radar{options.seed, options.scans,
                                    radar_sim::FaultPlan{options.faults, options.seed}, sink};
    if (radar.Start().ok()) {
        // The radar waits for its scans' times itself; this thread only
        // passes on a stop request, which a signal handler can but set.
        while (!radar.WaitFor(kStopCheck)) {
            if (stop.load()) {
                radar.Stop();
            }
        }
    }
    static_cast<void>(SleepUntil(SteadyClock::now() + kFinalCycles * options.cycle, &stop));
    driver.Stop();
    device_activator::supervisor::Unwatch(kDevice);

    summary.publications += radar.counts().published;
    summary.processing_calls += driver.processing_calls();
    summary.failed_calls += driver.failed_calls();
    summary.values_outside_limits += sink.monitor().values_outside_limits();
    recorder.AddTo(summary);
    if (!radar.error().empty()) {
        errors << "fsrl: " << radar.error() << '\n';
        return false;
    }
    return true;
}

}  // namespace fsrl::tool
