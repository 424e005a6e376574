// HalDriver: the HAL on an executable of its own, driven by a thread or by
// the caller.
#include "fsrl/tool/hal_driver.h"

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "frontsideradarlefthal.h"
#include "fsrl/radar_sim/signal_database.h"
#include "orx/afw/core/executable.h"
#include "orx/afw/core/task.h"
#include "orx/e2e/check_observer.h"

namespace fsrl::tool {

using front_side_radar_left_hal::FrontSideRadarLeftHal;
using orx::afw::core::ErrorCode;
using orx::afw::core::Status;

namespace {
// Set on the HAL's thread while ProcessFsrlInput runs: the checks that the
// tool itself makes elsewhere (the limit monitor's decoding, on the radar's
// or the replay's thread, outside the calls) are not the HAL's.
thread_local bool t_in_processing_call = false;
}  // namespace

// The E2E library's observer while the driver runs: hands each check that
// the HAL makes in a processing call to the events, with the group's index,
// found by the name of the database entry checked (remembered by the
// entry's address).
class HalDriver::Checks final : public orx::e2e::CheckObserver {
  public:
    explicit Checks(HalEvents& events) : events_{events} {
        previous_ = orx::e2e::SetCheckObserver(this);
    }
    ~Checks() override { orx::e2e::SetCheckObserver(previous_); }
    Checks(const Checks&) = delete;
    Checks& operator=(const Checks&) = delete;

    void OnCheck(const orx::e2e::CheckReport& report) noexcept override {
        if (!t_in_processing_call) {
            return;
        }
        const std::optional<std::size_t> group = IndexOf(report.group);
        if (!group) {
            return;  // not one of the radar's groups
        }
        GroupCheck check;
        check.group = *group;
        check.status = report.status;
        check.code = report.code;
        check.extended = report.extended;
        check.payload = report.payload;
        check.length = report.length;
        try {
            events_.OnCheck(check);
        } catch (...) {
            // The check must go on; the observation is lost.
        }
    }

  private:
    std::optional<std::size_t> IndexOf(const SignalAdapter_SignalGroup* entry) noexcept {
        for (std::size_t g = 0U; g < known_; ++g) {
            if (entries_[g].entry == entry) {
                return entries_[g].group;
            }
        }
        const auto* name = reinterpret_cast<const char*>(entry->name);
        std::size_t length = 0U;
        while (length < sizeof entry->name && name[length] != '\0') {
            ++length;
        }
        const std::optional<std::size_t> group = radar_sim::FindGroup({name, length});
        if (group && known_ < entries_.size()) {
            entries_[known_++] = Entry{entry, *group};
        }
        return group;
    }

    struct Entry {
        const SignalAdapter_SignalGroup* entry{nullptr};
        std::size_t group{0U};
    };
    HalEvents& events_;
    orx::e2e::CheckObserver* previous_{nullptr};
    // The HAL's thread only.
    std::array<Entry, radar_sim::kGroupCount> entries_{};
    std::size_t known_{0U};
};

class HalDriver::App final : public orx::afw::core::Executable {
  public:
    App(HalDriver& driver, std::shared_ptr<const orx::afw::core::WallClock> clock,
        std::chrono::microseconds cycle)
        : Executable{"fsrl", std::move(clock)}, driver_{driver}, cycle_{cycle} {}
    ~App() override { Stop(); }
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    [[nodiscard]] const std::string& error() const noexcept { return error_; }

    void Process() {
        // A processing task that falls due while the application stops
        // finds the HAL gone.
        if (stopped_) {
            return;
        }
        driver_.events_.OnCallBegin();
        t_in_processing_call = true;
        const Status processed = hal_.ProcessFsrlInput();
        t_in_processing_call = false;
        ++driver_.calls_;
        if (processed.IsError()) {
            ++driver_.failed_;
        }
        driver_.events_.OnProcessingCall(!processed.IsError());
    }

  protected:
    ErrorCode OnWillStart() override {
        auto created = FrontSideRadarLeftHal::Create(this, "Initial");
        if (!created.ok()) {
            error_ =
                "the HAL could not be created (FrontSideRadarLeftHal::Create(parent, "
                "\"Initial\") returned code " +
                std::to_string(static_cast<int>(created.status().code())) + ")";
            return created.status().code();
        }
        hal_ = std::move(created).value();
        detections_ = hal_.SubscribeToFsrlDetections(
            [this] { driver_.events_.OnDetections(hal_.GetFsrlDetections().value()); });
        status_ = hal_.SubscribeToFsrlStatus(
            [this] { driver_.events_.OnStatus(hal_.GetFsrlStatus().value()); });
        if (cycle_.count() > 0) {
            // The first call after one cycle, as in a replay, so that the
            // radar has been heard once.
            Schedule(context()->dispatch_queue().now() + cycle_);
        }
        return ErrorCode::kSuccess;
    }

    void OnWillStop() override {
        stopped_ = true;
        detections_.Reset();
        status_.Reset();
        hal_ = FrontSideRadarLeftHal{};
    }

  private:
    // Processing at `due` and then every cycle after it, by the queue's
    // clock; a late call does not shift the ones after it.
    void Schedule(orx::afw::core::DispatchQueue::TimePoint due) {
        auto& queue = context()->dispatch_queue();
        static_cast<void>(
            queue.AsyncTaskAfter(due - queue.now(), orx::afw::core::MakeFunctionTask([this, due] {
                                     Process();
                                     if (!stopped_) {
                                         Schedule(due + cycle_);
                                     }
                                 })));
    }

    HalDriver& driver_;
    const std::chrono::microseconds cycle_;
    FrontSideRadarLeftHal hal_;
    orx::afw::core::Subscription detections_;
    orx::afw::core::Subscription status_;
    std::string error_;
    bool stopped_{false};  // the queue's thread only
};

HalDriver::HalDriver(HalEvents& events, std::shared_ptr<const orx::afw::core::WallClock> clock)
    : events_{events}, clock_{std::move(clock)} {}

HalDriver::~HalDriver() {
    Stop();
}

Status HalDriver::Start(Mode mode, std::chrono::microseconds cycle, std::string& error) {
    if (app_) {
        error = "the HAL is running already";
        return ErrorCode::kBadState;
    }
    // Before the queue's thread starts, so that it sees the observer whole.
    checks_ = std::make_unique<Checks>(events_);
    app_ = std::make_unique<App>(*this, clock_,
                                 mode == Mode::kThread ? cycle : std::chrono::microseconds{0});
    const ErrorCode started =
        app_->Start(mode == Mode::kThread ? orx::afw::core::ExecutionMode::kThread
                                          : orx::afw::core::ExecutionMode::kStepping);
    if (orx::afw::core::IsError(started)) {
        error = app_->error().empty() ? "the HAL's execution context could not be started"
                                      : app_->error();
        app_.reset();
        checks_.reset();
        return started;
    }
    return ErrorCode::kSuccess;
}

void HalDriver::Step() {
    if (!app_ || !app_->IsStarted()) {
        return;
    }
    auto& queue = app_->context()->dispatch_queue();
    bool ran = false;
    static_cast<void>(orx::afw::core::PostFunction(queue, [this, &ran] {
        ran = true;
        app_->Process();
    }));
    // Tasks posted before this one (the adapter's invalidations) run first.
    while (!ran && queue.RunPending() != 0U) {
    }
}

void HalDriver::Stop() {
    if (app_) {
        app_->Stop();
        app_.reset();
    }
    checks_.reset();
}

}  // namespace fsrl::tool
