// RadarFeed: the bus, the supervisor's watch and the publishing thread shared
// by the simulator and the capture player; SimulatedRadar.
#include "fsrl/radar_sim/radar_feed.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "device_activator/device_supervisor.h"
#include "fsrl/radar_sim/radar_scene.h"
#include "fsrl/radar_sim/scan_publisher.h"
#include "signal_comm/signal_bus.h"

namespace fsrl::radar_sim {
namespace {

using orx::afw::core::ErrorCode;
using orx::afw::core::Status;

constexpr std::string_view kDevice{"FSRL"};
constexpr std::chrono::milliseconds kAliveTimeout{1000};

}  // namespace

struct RadarFeed::State {
    explicit State(bool on_bus_) : on_bus{on_bus_} {
        if (on_bus) {
            bus.emplace();  // declares the groups
        }
    }
    const bool on_bus;
    std::optional<BusSink> bus;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    bool stop{false};   // under `mutex`
    bool ended{false};  // under `mutex`: the thread is done
    bool started{false};
    std::atomic<bool> finished{false};
    std::atomic<std::uint64_t> publications{0U};
    std::string error;  // written by the publishing thread until it ends
};

RadarFeed::RadarFeed(bool on_bus) : state_{std::make_unique<State>(on_bus)} {
    if (on_bus) {
        device_activator::supervisor::Watch(
            kDevice,
            [] { return orx::signal_comm::SignalBus::Instance().LastPublication(kDomain); },
            kAliveTimeout);
    }
}

RadarFeed::~RadarFeed() {
    Stop();
    if (state_->on_bus) {
        device_activator::supervisor::Unwatch(kDevice);
    }
}

Status RadarFeed::Start() {
    if (state_->started) {
        return ErrorCode::kBadState;
    }
    state_->started = true;
    const auto start = std::chrono::steady_clock::now();
    state_->thread = std::thread{[this, start] {
        State& state = *state_;
        const auto end = [&state](bool finished) {
            state.finished = finished;
            {
                const std::lock_guard<std::mutex> lock{state.mutex};
                state.ended = true;
            }
            state.wake.notify_all();
        };
        try {
            std::chrono::microseconds at{};
            while (NextBurst(at, state.error)) {
                {
                    std::unique_lock<std::mutex> lock{state.mutex};
                    if (state.wake.wait_until(lock, start + at, [&state] { return state.stop; })) {
                        lock.unlock();
                        end(false);
                        return;
                    }
                }
                state.error = PublishOnBus();
                if (!state.error.empty()) {
                    break;
                }
            }
        } catch (const std::exception& e) {
            state.error = e.what();
        }
        end(true);
    }};
    return ErrorCode::kSuccess;
}

void RadarFeed::Wait() {
    if (state_->thread.joinable()) {
        state_->thread.join();
    }
}

bool RadarFeed::WaitFor(std::chrono::milliseconds timeout) {
    State& state = *state_;
    if (!state.thread.joinable()) {
        return true;
    }
    std::unique_lock<std::mutex> lock{state.mutex};
    return state.wake.wait_for(lock, timeout, [&state] { return state.ended; });
}

void RadarFeed::Stop() {
    {
        const std::lock_guard<std::mutex> lock{state_->mutex};
        state_->stop = true;
    }
    state_->wake.notify_all();
    Wait();
}

Status RadarFeed::PublishUntil(std::chrono::microseconds t) {
    State& state = *state_;
    if (state.started) {
        return ErrorCode::kBadState;
    }
    if (state.finished) {
        return state.error.empty() ? Status{ErrorCode::kSuccess} : Status{ErrorCode::kFailure};
    }
    try {
        std::chrono::microseconds at{};
        while (NextBurst(at, state.error)) {
            if (at > t) {
                return ErrorCode::kSuccess;
            }
            state.error = PublishOnBus();
            if (!state.error.empty()) {
                break;
            }
        }
    } catch (const std::exception& e) {
        state.error = e.what();
    }
    state.finished = true;
    return state.error.empty() ? Status{ErrorCode::kSuccess} : Status{ErrorCode::kFailure};
}

std::string RadarFeed::PublishOnBus() {
    const orx::signal_comm::SignalBus::Burst burst;
    return PublishBurst();
}

bool RadarFeed::finished() const noexcept {
    return state_->finished.load();
}

std::uint64_t RadarFeed::publications() const noexcept {
    return state_->publications.load();
}

const std::string& RadarFeed::error() const noexcept {
    return state_->error;
}

Status RadarFeed::Publish(std::size_t group, const std::uint8_t* payload, std::size_t length) {
    if (!state_->bus) {
        return ErrorCode::kBadState;
    }
    const Status published = state_->bus->Publish(group, {payload, length});
    if (published.ok()) {
        ++state_->publications;
    }
    return published;
}

// The scene's scans with the plan's faults, published through the feed or
// into the sink.
struct SimulatedRadar::Radar final : GroupSink {
    Radar(SimulatedRadar& feed_, std::uint64_t seed, std::uint64_t scans_, FaultPlan faults_,
          RadarSink* sink_)
        : feed{feed_}, scene{seed}, scans{scans_}, faults{faults_}, sink{sink_} {}

    Status Publish(std::size_t group, orx::memory::span<const std::uint8_t> payload) override {
        if (sink != nullptr) {
            return sink->Publish(scan_time, group, payload);
        }
        return feed.Publish(group, payload.data(), payload.size());
    }

    SimulatedRadar& feed;
    const RadarScene scene;
    ScanPublisher publisher{*this};
    const std::uint64_t scans;
    const FaultPlan faults;
    RadarSink* const sink;
    std::chrono::microseconds scan_time{};  // of the scan being published
    std::uint64_t silent_scans{0U};
    std::atomic<std::uint64_t> next{0U};  // the next scan, also the scans done
};

SimulatedRadar::SimulatedRadar(std::uint64_t seed, std::uint64_t scans, FaultPlan faults)
    : radar_{std::make_unique<Radar>(*this, seed, scans, faults, nullptr)} {}

SimulatedRadar::SimulatedRadar(std::uint64_t seed, std::uint64_t scans, FaultPlan faults,
                               RadarSink& sink)
    : RadarFeed{false}, radar_{std::make_unique<Radar>(*this, seed, scans, faults, &sink)} {}

SimulatedRadar::~SimulatedRadar() {
    Stop();
}

std::uint64_t SimulatedRadar::scans_published() const noexcept {
    return radar_->next.load();
}

SimulatedRadar::Counts SimulatedRadar::counts() const noexcept {
    const ScanPublisher::Counts& published = radar_->publisher.counts();
    return Counts{radar_->silent_scans, published.published, published.skipped,
                  published.corrupted};
}

bool SimulatedRadar::NextBurst(std::chrono::microseconds& at, std::string& /*error*/) {
    const std::uint64_t n = radar_->next.load();
    if (n >= radar_->scans) {
        return false;
    }
    at = static_cast<std::int64_t>(n) * RadarScene::kScanPeriod;
    return true;
}

std::string SimulatedRadar::PublishBurst() {
    Radar& radar = *radar_;
    const std::uint64_t n = radar.next.load();
    if (radar.faults.IsSilent(n)) {
        ++radar.silent_scans;
    } else {
        radar.scan_time = static_cast<std::int64_t>(n) * RadarScene::kScanPeriod;
        radar.faults.Arm(n, radar.publisher);
        if (radar.publisher.PublishScan(radar.scene.Scan(n)).IsError()) {
            return "the radar could not publish scan " + std::to_string(n);
        }
    }
    radar.next.store(n + 1U);
    return {};
}

}  // namespace fsrl::radar_sim
