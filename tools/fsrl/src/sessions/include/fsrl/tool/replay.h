// Replay: feeds a capture through the host signal layer into the HAL, in
// capture time, deterministically.
//
// Everything the HAL and the platform read as time follows the capture: the
// dispatch queue's wall clock, the monotonic clock of scan-slot ageing, the
// signal bus's publication time stamps and the device supervisor, which
// watches "FSRL" through the bus's last publication in domain "fsrl" with the
// alive timeout of the options. Processing calls fall at t0 + cycle, t0 + 2 cycles, ...,
// t0 being the first publication's time; before each call every
// publication up to its time is on the bus. After the last publication the
// calls go on up to the first one at or after it, plus `tail`.
//
// Long gaps cost nothing: once a call has published the status marked as a
// communication loss while the supervisor reports the radar silent, every
// further call before the next publication would do the same (mark the
// status, notify it, read nothing), so those calls are skipped and the
// replay goes on with the first call at or after the next publication. The
// skipped calls and the capture time they span are counted in the summary;
// their repeated loss statuses are not written. The tail is called out in
// full.
//
// A stop (options.stop becoming true) ends the replay where it is, before
// the next call or publication; the summary marks it as interrupted.
//
// A malformed line is reported to `errors` as "LABEL:LINE: what is wrong".
// Without skip_bad the replay ends there, after the publications read so
// far have been processed like those at the end of the capture. A capture
// that cannot be read on ends it the same way, with or without skip_bad.
// Either way the summary tells the line it stopped at. An empty capture
// is bad input too; a capture without its closing line is replayed whole,
// with a warning, and the summary marks it as incomplete.
//
// One replay per process: it takes over the process's signal bus, device
// supervisor and monotonic clock for its duration. Runs on the caller's
// thread (the HAL's queue is stepped by it).
#ifndef FSRL_TOOL_REPLAY_H
#define FSRL_TOOL_REPLAY_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string_view>

#include "device_activator/device_supervisor.h"
#include "fsrl/tool/can_frames.h"
#include "fsrl/tool/summary.h"
#include "orx/afw/core/wall_clock.h"

namespace fsrl::tool {

class McapRecorder;

// The capture's time, in microseconds: the wall clock of the HAL's queue
// during a replay, and the source of the event times. Any thread may read it.
class CaptureClock final : public orx::afw::core::WallClock {
  public:
    [[nodiscard]] TimePoint now() const noexcept override {
        return TimePoint{std::chrono::microseconds{t_us_.load()}};
    }
    [[nodiscard]] std::int64_t now_us() const noexcept { return t_us_.load(); }
    void Set(std::int64_t t_us) noexcept { t_us_.store(t_us); }

  private:
    std::atomic<std::int64_t> t_us_{0};
};

struct ReplayOptions {
    std::chrono::microseconds cycle{10000};
    std::chrono::microseconds tail{0};
    // How long the radar may stay silent before the supervisor reports it lost.
    std::chrono::milliseconds alive_timeout{device_activator::supervisor::kDefaultAliveTimeout};
    bool realtime{false};  // pace the calls by the wall clock
    bool skip_bad{false};
    bool progress{false};  // a progress line on `errors` while it runs
    // Polled between calls and publications: true ends the replay early.
    const std::atomic<bool>* stop{nullptr};
    // The groups' frames, for a candump log (the input's format is told by its content).
    CanFrameMap frames{CanFrameMap::Default()};
    // Also records the session as MCAP (may be null).
    McapRecorder* mcap{nullptr};
};

enum class ReplayOutcome {
    kDone,         // the whole capture was replayed (bad lines skipped, if asked)
    kBadCapture,   // a malformed line ended it, or the capture is empty
    kInterrupted,  // a stop ended it
    kReadError,    // the capture could not be read to its end
    kFailed,       // the HAL could not be started
};

// Replays `capture` (a capture or a candump log, see publication_io.h) with
// `clock` as capture time. `recorder` receives the
// published events (give it the clock's now_us as its time); the summary
// gets the counts. Diagnostics go to `errors`.
[[nodiscard]] ReplayOutcome Replay(std::istream& capture, std::string_view label,
                                   const ReplayOptions& options,
                                   const std::shared_ptr<CaptureClock>& clock,
                                   EventRecorder& recorder, Summary& summary, std::ostream& errors);

}  // namespace fsrl::tool

#endif  // FSRL_TOOL_REPLAY_H
