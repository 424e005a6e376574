// Replay of a capture through the signal bus into the HAL, in capture time.
#include "fsrl/tool/replay.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "device_activator/device_supervisor.h"
#include "fsrl/radar_sim/signal_database.h"
#include "fsrl/tool/capture.h"
#include "fsrl/tool/limit_monitor.h"
#include "fsrl/tool/mcap_recording.h"
#include "fsrl/tool/publication_io.h"
#include "fsrl/tool/stoppable_sleep.h"
#include "orx/host/manual_mono_clock.h"
#include "signal_comm/signal_bus.h"

namespace fsrl::tool {
namespace {

using orx::signal_comm::BusResult;
using orx::signal_comm::SignalBus;
using SteadyClock = std::chrono::steady_clock;

constexpr std::string_view kDevice{"FSRL"};

// Puts the signal bus and the device supervisor on capture time while it
// lives: the bus stamps publications with it, and the supervisor watches
// the radar's domain by it from StartWatch() on.
class CaptureTimeSetup {
  public:
    explicit CaptureTimeSetup(const std::shared_ptr<CaptureClock>& clock)
        : steady_{[clock] {
              return SteadyClock::time_point{std::chrono::microseconds{clock->now_us()}};
          }} {
        SignalBus::Instance().SetTimeSource(steady_);
    }
    ~CaptureTimeSetup() {
        device_activator::supervisor::Unwatch(kDevice);
        SignalBus::Instance().SetTimeSource({});
    }
    CaptureTimeSetup(const CaptureTimeSetup&) = delete;
    CaptureTimeSetup& operator=(const CaptureTimeSetup&) = delete;

    // The radar counts as silent from now on until it is heard.
    void StartWatch(std::chrono::milliseconds alive_timeout) {
        device_activator::supervisor::Watch(
            kDevice, [] { return SignalBus::Instance().LastPublication(radar_sim::kDomain); },
            alive_timeout, steady_);
    }

  private:
    std::function<SteadyClock::time_point()> steady_;
};

// Delivers the signal bus's notifications on the replay's own thread while it
// lives, right before each processing call, instead of on the bus's thread:
// the stepped replay needs no thread handoff per publication.
class StepDelivery {
  public:
    StepDelivery() { SignalBus::Instance().SetDelivery(SignalBus::Delivery::kOnRequest); }
    ~StepDelivery() { SignalBus::Instance().SetDelivery(SignalBus::Delivery::kThread); }
    StepDelivery(const StepDelivery&) = delete;
    StepDelivery& operator=(const StepDelivery&) = delete;

    static void BeforeCall() { static_cast<void>(SignalBus::Instance().DeliverPending()); }
};

// A progress line on a terminal, at most once a second of wall time.
class Progress {
  public:
    Progress(bool enabled, std::ostream& out)
        : enabled_{enabled}, out_{out}, last_{SteadyClock::now()} {}
    ~Progress() {
        if (shown_) {
            out_ << "\r\033[K" << std::flush;
        }
    }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void Update(std::int64_t t_us, std::uint64_t scans) {
        if (!enabled_) {
            return;
        }
        const auto now = SteadyClock::now();
        if (now - last_ < std::chrono::seconds{1}) {
            return;  // short replays show no progress at all
        }
        last_ = now;
        shown_ = true;
        out_ << "\rreplay: " << t_us / 1000000 << " s of capture, " << scans << " scans published"
             << std::flush;
    }

  private:
    bool enabled_;
    std::ostream& out_;
    bool shown_{false};
    SteadyClock::time_point last_;
};

}  // namespace

ReplayOutcome Replay(std::istream& capture, std::string_view label, const ReplayOptions& options,
                     const std::shared_ptr<CaptureClock>& clock, EventRecorder& recorder,
                     Summary& summary, std::ostream& errors) {
    const std::int64_t cycle = std::max<std::int64_t>(options.cycle.count(), 1);
    orx::host::ManualMonoClock mono;
    const auto set_time = [&](std::int64_t t_us) {
        clock->Set(t_us);
        mono.Set(orx::MonoClock::time_point{std::chrono::nanoseconds{t_us * 1000}});
    };
    for (std::size_t group = 0U; group < radar_sim::kGroupCount; ++group) {
        if (SignalBus::Instance().DeclareGroup(radar_sim::kDomain, radar_sim::GroupName(group),
                                               radar_sim::GroupPayloadLength(group)) !=
            BusResult::kOk) {
            errors << "fsrl: the signal bus refuses group " << radar_sim::GroupName(group) << '\n';
            return ReplayOutcome::kFailed;
        }
    }
    CaptureTimeSetup setup{clock};
    std::optional<TeeEvents> tee;
    if (options.mcap != nullptr) {
        tee.emplace(recorder, *options.mcap);
    }
    // Outlives the driver, so that the HAL's context is gone when the bus's
    // thread takes over again.
    const StepDelivery step_delivery;
    HalDriver driver{tee ? static_cast<HalEvents&>(*tee) : recorder, clock};
    LimitMonitor monitor;
    Progress progress{options.progress, errors};

    std::optional<std::int64_t> first_t_us;
    std::int64_t next_call = 0;
    SteadyClock::time_point paced_from{};
    const auto stopped = [&options] { return options.stop != nullptr && options.stop->load(); };
    // False, calling nothing, when a stop came first.
    const auto call = [&](std::int64_t t_us) {
        set_time(t_us);
        if (options.realtime &&
            !SleepUntil(paced_from + std::chrono::microseconds{t_us - *first_t_us}, options.stop)) {
            return false;
        }
        if (stopped()) {
            return false;
        }
        StepDelivery::BeforeCall();
        driver.Step();
        progress.Update(t_us, recorder.scans());
        return true;
    };
    std::int64_t last_publication_us = 0;
    // Whether the call at `t_us`, which began after `statuses_before`
    // statuses, left the HAL in a loss that no call before the next
    // publication can change: it published the loss status, and the radar
    // was silent for the alive timeout, as it stays until it is heard.
    const auto loss_holds = [&](std::int64_t t_us, std::uint64_t statuses_before) {
        return recorder.statuses() > statuses_before && recorder.last_status_lost() &&
               t_us - last_publication_us >=
                   std::chrono::duration_cast<std::chrono::microseconds>(options.alive_timeout)
                       .count();
    };

    ReplayOutcome outcome = ReplayOutcome::kDone;
    const std::unique_ptr<PublicationSource> source =
        OpenPublications(capture, options.frames, options.stop);
    CaptureRecord record;
    CaptureError error;
    while (true) {
        const CaptureReader::Result result = source->Next(record, error);
        if (stopped()) {
            outcome = ReplayOutcome::kInterrupted;
            break;
        }
        if (result == CaptureReader::Result::kEnd) {
            break;
        }
        if (result == CaptureReader::Result::kReadError) {
            errors << label << ':' << error.line << ": " << error.message << '\n';
            summary.stopped_at_line = error.line;
            summary.stopped_by_read_error = true;
            outcome = ReplayOutcome::kReadError;
            break;
        }
        if (result == CaptureReader::Result::kError &&
            error.kind == CaptureError::Kind::kUnfinished) {
            errors << label << ": warning: " << error.message << '\n';
            summary.capture_incomplete = true;
            continue;
        }
        if (result == CaptureReader::Result::kError && error.kind == CaptureError::Kind::kEmpty) {
            errors << label << ": " << error.message << '\n';
            summary.capture_incomplete = true;
            outcome = ReplayOutcome::kBadCapture;
            break;
        }
        if (result == CaptureReader::Result::kError) {
            errors << label << ':' << error.line << ": " << error.message << '\n';
            ++summary.bad_lines;
            if (options.skip_bad) {
                continue;
            }
            summary.stopped_at_line = error.line;
            outcome = ReplayOutcome::kBadCapture;
            break;
        }
        if (!first_t_us) {
            first_t_us = record.t_us;
            next_call = record.t_us + cycle;
            set_time(record.t_us);
            setup.StartWatch(options.alive_timeout);
            std::string why;
            if (driver.Start(HalDriver::Mode::kStepping, options.cycle, why).IsError()) {
                errors << "fsrl: " << why << '\n';
                return ReplayOutcome::kFailed;
            }
            paced_from = SteadyClock::now();
        }
        bool interrupted = false;
        while (next_call < record.t_us) {
            const std::uint64_t statuses = recorder.statuses();
            if (!call(next_call)) {
                interrupted = true;
                break;
            }
            next_call += cycle;
            if (next_call < record.t_us && loss_holds(next_call - cycle, statuses)) {
                // The calls from next_call up to the last one before the publication.
                const std::int64_t skipped = (record.t_us - next_call + cycle - 1) / cycle;
                summary.skipped_calls += static_cast<std::uint64_t>(skipped);
                summary.skipped_us += static_cast<std::uint64_t>(skipped * cycle);
                next_call += skipped * cycle;
            }
        }
        if (interrupted) {
            outcome = ReplayOutcome::kInterrupted;
            break;
        }
        set_time(record.t_us);
        // A frame shorter than its group (from a CAN log) reaches the HAL as a short delivery.
        const std::string_view group_name = radar_sim::GroupName(record.group);
        const BusResult published =
            record.payload.size() < radar_sim::GroupPayloadLength(record.group)
                ? SignalBus::Instance().PublishShort(radar_sim::kDomain, group_name,
                                                     record.payload.data(), record.payload.size())
                : SignalBus::Instance().Publish(radar_sim::kDomain, group_name, record.payload);
        if (published != BusResult::kOk) {
            errors << label << ':' << record.line << ": the signal bus refuses the publication\n";
            return ReplayOutcome::kFailed;
        }
        if (options.mcap != nullptr) {
            options.mcap->OnPublication(record.group, record.payload.data(), record.payload.size());
        }
        recorder.OnPublication(record.group, record.payload.data(), record.payload.size(),
                               record.t_us);
        monitor.Observe(record.group, {record.payload.data(), record.payload.size()});
        ++summary.publications;
        last_publication_us = record.t_us;
    }
    if (first_t_us && outcome != ReplayOutcome::kInterrupted) {
        // Up to the first call at or after the last publication, plus the tail.
        const std::int64_t end = next_call + options.tail.count();
        while (next_call <= end) {
            if (!call(next_call)) {
                outcome = ReplayOutcome::kInterrupted;
                break;
            }
            next_call += cycle;
        }
    }
    summary.interrupted = outcome == ReplayOutcome::kInterrupted;
    driver.Stop();
    summary.can_log = source->can_log();
    summary.processing_calls += driver.processing_calls();
    summary.failed_calls += driver.failed_calls();
    summary.values_outside_limits += monitor.values_outside_limits();
    recorder.AddTo(summary);
    return outcome;
}

}  // namespace fsrl::tool
