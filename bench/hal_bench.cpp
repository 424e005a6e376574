// Benchmarks of the HAL end to end: processing calls and a client read, on
// the HAL created by FrontSideRadarLeftHal::Create(parent, "Initial") under an
// application root whose queue is stepped by the benchmark, the radar's groups
// published on the host signal bus by the radar simulator.
//
// Only the processing call is timed (manual time): publishing a scan is the
// producer's work, done on a thread of its own, and the transaction that the
// queue begins before each task is the platform's. The queue's wall clock stands still, so the
// communication check (every 1000 ms) is not due in full_scan and
// no_new_data; comm_lost checks on every call, as the HAL does while the
// radar is lost. The monotonic clock advances 50 ms per scan, as the radar's
// scans do, so that scan slots age as on a car.
//
// Counters of the processing benchmarks, per call, from the allocations made
// through the default memory resource on the calling thread during the call
// (the signal layer's notification thread allocates its invalidation tasks
// on its own, outside the call): allocs (mean), allocs_max, and retained
// (blocks still held after the call; a scan must leave none behind).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "frontsideradarlefthal.h"
#include "fsrl/radar_sim/radar_scene.h"
#include "fsrl/radar_sim/scan_publisher.h"
#include "fsrl/radar_sim/signal_database.h"
#include "orx/afw/core/executable.h"
#include "orx/afw/core/task.h"
#include "orx/afw/core/transaction.h"
#include "orx/pmr/memory_resource.h"
#include "orx/testing/counting_memory_resource.h"
#include "orx/testing/device_supervisor_controls.h"
#include "orx/testing/manual_wall_clock.h"
#include "orx/testing/test_clocks.h"
#include "signal_comm/signal_bus.h"

namespace {

using front_side_radar_left_hal::FrontSideRadarLeftHal;
using orx::afw::core::ErrorCode;
using orx::afw::core::Status;
namespace sim = fsrl::radar_sim;
using SteadyClock = std::chrono::steady_clock;

// The default memory resource of a benchmark: it counts the allocations and
// deallocations of the thread that made it and takes every block from the
// platform's heap resource. Only the thread that made it touches the counts,
// and it tells itself from the others by a thread-local mark, which costs
// less than asking for its id on every call; blocks of any thread come from
// the same heap, so a block may be freed on any thread.
class ThreadCountingResource final : public orx::pmr::memory_resource {
  public:
    ThreadCountingResource() noexcept { t_counted_ = this; }

    void ResetCounts() noexcept {
        allocations_ = 0U;
        deallocations_ = 0U;
    }
    [[nodiscard]] std::size_t allocations() const noexcept { return allocations_; }
    [[nodiscard]] std::size_t blocks_in_use() const noexcept {
        return allocations_ - deallocations_;
    }

  private:
    bool Counted() const noexcept { return t_counted_ == this; }
    void* do_allocate(std::size_t bytes, std::size_t alignment) override {
        void* block = heap_->allocate(bytes, alignment);
        if (Counted()) {
            ++allocations_;
        }
        return block;
    }
    void do_deallocate(void* block, std::size_t bytes, std::size_t alignment) override {
        if (Counted()) {
            ++deallocations_;
        }
        heap_->deallocate(block, bytes, alignment);
    }
    bool do_is_equal(const orx::pmr::memory_resource& other) const noexcept override {
        return this == &other;
    }

    // The resource whose counts the thread keeps, if any.
    static thread_local const ThreadCountingResource* t_counted_;

    orx::pmr::memory_resource* const heap_{orx::pmr::NewDeleteResource()};
    std::size_t allocations_{0U};
    std::size_t deallocations_{0U};
};
thread_local const ThreadCountingResource* ThreadCountingResource::t_counted_{nullptr};

// The default memory resource of every benchmark here. It outlives the HAL,
// whose blocks remember the resource they came from.
ThreadCountingResource& BenchResource() {
    static ThreadCountingResource resource;
    return resource;
}

// Allocations per processing call, accumulated over a benchmark's calls.
class AllocationStats {
  public:
    explicit AllocationStats(ThreadCountingResource& counts) : counts_{counts} {}

    void BeforeCall() noexcept { counts_.ResetCounts(); }
    void AfterCall() noexcept {
        const std::size_t allocations = counts_.allocations();
        total_ += allocations;
        max_ = std::max(max_, allocations);
        retained_ += counts_.blocks_in_use();
        ++calls_;
    }

    void Report(benchmark::State& state) const {
        const double calls = calls_ == 0U ? 1.0 : static_cast<double>(calls_);
        state.counters["allocs"] = static_cast<double>(total_) / calls;
        state.counters["allocs_max"] = static_cast<double>(max_);
        state.counters["retained"] = static_cast<double>(retained_) / calls;
    }

  private:
    ThreadCountingResource& counts_;
    std::size_t total_{0U};
    std::size_t max_{0U};
    std::size_t retained_{0U};
    std::size_t calls_{0U};
};

// The radar's side: a thread of its own that runs one job at a time for the
// benchmark thread, as the radar and the signal layer run beside the HAL on a
// car, so that encoding and publishing a scan neither run on the HAL's
// thread nor fill its caches.
class ProducerThread {
  public:
    ProducerThread() : thread_{[this] { Run(); }} {}
    ~ProducerThread() {
        {
            const std::lock_guard<std::mutex> lock{mutex_};
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    ProducerThread(const ProducerThread&) = delete;
    ProducerThread& operator=(const ProducerThread&) = delete;

    // Runs `job` on the producer's thread and waits for its result. The
    // caller spins rather than sleeps, so that its core stays with it.
    bool RunAndWait(std::function<bool()> job) {
        {
            const std::lock_guard<std::mutex> lock{mutex_};
            job_ = std::move(job);
            done_.store(false);
        }
        wake_.notify_all();
        while (!done_.load(std::memory_order_acquire)) {
        }
        return result_;
    }

  private:
    void Run() {
        std::unique_lock<std::mutex> lock{mutex_};
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || job_; });
            if (stop_) {
                return;
            }
            auto job = std::move(job_);
            job_ = nullptr;
            lock.unlock();
            const bool result = job();
            lock.lock();
            result_ = result;
            done_.store(true, std::memory_order_release);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::function<bool()> job_;
    bool result_{false};
    std::atomic<bool> done_{false};
    bool stop_{false};
    std::thread thread_;
};

// The radar: the scene's first 256 scans (scan ids 0 to 255), their
// detection groups encoded once, so that publishing a scan costs little more
// than the protection and the bus. The status groups are encoded for every
// scan: their time stamps go on rising when the scan ids start over, as the
// radar's do.
class SimulatedRadar {
  public:
    static constexpr std::size_t kRing = 256U;
    static constexpr std::uint64_t kScanPeriodUs = 50'000U;

    SimulatedRadar() {
        const sim::RadarScene scene{2024U};
        if (sim::GroupPayloadLength(0U) != kDetectionGroupBytes) {
            return;
        }
        statuses_.reserve(kRing);
        detection_payloads_.resize(kRing * kDetectionBytes);
        for (std::size_t n = 0; n < kRing; ++n) {
            const sim::RadarScanValues values = scene.Scan(n);
            statuses_.push_back({values.scan_id, values.status1, values.status2});
            for (std::size_t group = 0; group < sim::kFirstObjectGroup; ++group) {
                if (!encoder_.EncodeGroup(group, values, DetectionPayload(n, group)).ok()) {
                    statuses_.clear();
                    return;
                }
            }
        }
    }

    [[nodiscard]] bool valid() const noexcept { return statuses_.size() == kRing; }

    // Publishes the next scan's 40 detection groups and both status groups.
    [[nodiscard]] bool PublishNext() {
        const std::size_t slot = next_ % kRing;
        const std::uint64_t shift = (next_ / kRing) * kRing * kScanPeriodUs;
        ++next_;
        for (std::size_t group = 0; group < sim::kFirstObjectGroup; ++group) {
            const auto stored = DetectionPayload(slot, group);
            std::copy(stored.begin(), stored.end(), payload_.begin());
            const orx::memory::span<std::uint8_t> payload{payload_.data(), stored.size()};
            if (!encoder_.sender(group).Protect(payload).ok() ||
                !sink_.Publish(group, payload).ok()) {
                return false;
            }
        }
        const Status& status = statuses_[slot];
        scratch_.scan_id = status.scan_id;
        scratch_.status1 = status.status1;
        scratch_.status2 = status.status2;
        for (std::uint64_t* stamp :
             {&scratch_.status1.time_stamp_short, &scratch_.status1.time_stamp_near,
              &scratch_.status1.time_stamp_mid, &scratch_.status1.time_stamp_long,
              &scratch_.status2.time_stamp_objects}) {
            *stamp += shift;
        }
        for (const std::size_t group : {sim::kStatus1Group, sim::kStatus2Group}) {
            const orx::memory::span<std::uint8_t> payload{payload_.data(),
                                                          sim::GroupPayloadLength(group)};
            if (!encoder_.ProtectGroup(group, scratch_, payload).ok() ||
                !sink_.Publish(group, payload).ok()) {
                return false;
            }
        }
        return true;
    }

  private:
    static constexpr std::size_t kDetectionGroupBytes = 48U;
    static constexpr std::size_t kDetectionBytes = kDetectionGroupBytes * sim::kFirstObjectGroup;

    struct Status {
        std::uint8_t scan_id;
        sim::Status1Values status1;
        sim::Status2Values status2;
    };

    orx::memory::span<std::uint8_t> DetectionPayload(std::size_t n, std::size_t group) {
        return {detection_payloads_.data() + n * kDetectionBytes + group * kDetectionGroupBytes,
                kDetectionGroupBytes};
    }

    sim::BusSink sink_;
    sim::ScanEncoder encoder_;
    std::vector<std::uint8_t> detection_payloads_;
    std::vector<Status> statuses_;
    sim::RadarScanValues scratch_;
    std::array<std::uint8_t, 64> payload_{};
    std::uint64_t next_{0U};
};

// The HAL under benchmark, with its application root, clocks and radar.
class HalBench {
  public:
    static constexpr std::chrono::milliseconds kScanPeriod{50};

    HalBench() {
        orx::testing::ResetDeviceSupervisor();
        orx::signal_comm::SignalBus::Instance().Reset();
        radar_ = std::make_unique<SimulatedRadar>();
        if (!radar_->valid()) {
            return;
        }
        app_ = std::make_unique<orx::afw::core::Executable>("fsrl_bench", wall_clock_);
        if (app_->Start(orx::afw::core::ExecutionMode::kStepping) != ErrorCode::kSuccess) {
            return;
        }
        RunOnQueue([this] {
            auto hal = FrontSideRadarLeftHal::Create(app_.get(), "Initial");
            if (hal.ok()) {
                hal_ = std::move(hal).value();
                detections_subscription_ = hal_.SubscribeToFsrlDetections([this] {
                    copy_ = hal_.GetFsrlDetections().value();
                    ++detection_notifications_;
                });
                status_subscription_ =
                    hal_.SubscribeToFsrlStatus([this] { ++status_notifications_; });
                created_ = true;
            }
        });
    }

    ~HalBench() {
        if (app_ && app_->IsStarted()) {
            RunOnQueue([this] {
                detections_subscription_.Reset();
                status_subscription_.Reset();
                hal_ = FrontSideRadarLeftHal{};
            });
            app_->Stop();
        }
        radar_.reset();  // before the bus forgets its groups
        orx::signal_comm::SignalBus::Instance().Reset();
        orx::testing::ResetDeviceSupervisor();
    }

    HalBench(const HalBench&) = delete;
    HalBench& operator=(const HalBench&) = delete;

    [[nodiscard]] bool created() const noexcept { return created_; }

    // Publishes the next simulated scan's 40 detection groups and both
    // status groups, lets the layer's notifications arrive and runs the
    // tasks they posted.
    [[nodiscard]] bool PublishNextScan() {
        mono_clock_.Advance(kScanPeriod);
        const bool published = producer_.RunAndWait([this] { return radar_->PublishNext(); });
        SettleQueue();
        return published;
    }

    // One processing call in a transaction of its own, as a task of the
    // queue would run it; only the call itself is timed.
    Status TimedProcess(benchmark::State& state, AllocationStats& stats) {
        orx::afw::core::Transaction::Begin();
        stats.BeforeCall();
        const auto start = SteadyClock::now();
        Status result = hal_.ProcessFsrlInput();
        const auto end = SteadyClock::now();
        stats.AfterCall();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        return result;
    }

    // Moves the queue's clock, so that the next call checks communication.
    void AdvanceWallClock(std::chrono::milliseconds step) noexcept { wall_clock_->Advance(step); }

    // An untimed processing call, for set-up.
    Status Process() {
        orx::afw::core::Transaction::Begin();
        return hal_.ProcessFsrlInput();
    }

    FrontSideRadarLeftHal& hal() noexcept { return hal_; }
    [[nodiscard]] std::uint64_t detection_notifications() const noexcept {
        return detection_notifications_;
    }
    [[nodiscard]] std::uint64_t status_notifications() const noexcept {
        return status_notifications_;
    }
    [[nodiscard]] const radar_service::CornerRadarDetections& copy() const noexcept {
        return copy_;
    }

  private:
    template <typename F>
    void RunOnQueue(F&& function) {
        auto& queue = app_->context()->dispatch_queue();
        if (orx::afw::core::PostFunction(queue, std::forward<F>(function)) == ErrorCode::kSuccess) {
            queue.RunPending();
        }
    }

    // Waits until the layer's thread has posted its invalidation tasks (no
    // new task for a while, or a few milliseconds at most) and runs them, so
    // that the timed call does not share the bus with a delivery.
    void SettleQueue() {
        auto& queue = app_->context()->dispatch_queue();
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds{5};
        std::size_t seen = 0U;
        auto last_change = SteadyClock::now();
        for (auto now = last_change; now < deadline; now = SteadyClock::now()) {
            const std::size_t pending = queue.PendingTaskCount();
            if (pending != seen) {
                seen = pending;
                last_change = now;
            } else if (seen != 0U && now - last_change > std::chrono::microseconds{50}) {
                break;
            }
        }
        queue.RunPending();
    }

    // All of the HAL's allocations, from its creation on, go through the
    // counting resource.
    const orx::testing::ScopedDefaultResource default_resource_{&BenchResource()};
    std::shared_ptr<orx::testing::ManualWallClock> wall_clock_{
        std::make_shared<orx::testing::ManualWallClock>(
            orx::afw::core::WallClock::TimePoint{std::chrono::seconds{1'000'000}})};
    orx::testing::ManualMonoClock mono_clock_{orx::MonoClock::time_point{std::chrono::hours{1}}};
    std::unique_ptr<SimulatedRadar> radar_;
    std::unique_ptr<orx::afw::core::Executable> app_;
    ProducerThread producer_;
    FrontSideRadarLeftHal hal_;
    orx::afw::core::Subscription detections_subscription_;
    orx::afw::core::Subscription status_subscription_;
    radar_service::CornerRadarDetections copy_;
    std::uint64_t detection_notifications_{0U};
    std::uint64_t status_notifications_{0U};
    bool created_{false};
};

// A HAL that has taken in one complete scan (its first call also checked
// communication).
std::unique_ptr<HalBench> StartedHal(benchmark::State& state) {
    auto bench = std::make_unique<HalBench>();
    if (!bench->created() || !bench->PublishNextScan() || !bench->Process().ok() ||
        bench->detection_notifications() != 1U) {
        state.SkipWithError("cannot start the HAL on a first scan");
        bench.reset();
    }
    return bench;
}

// Times one processing call per iteration. `prepare` runs before each call,
// untimed, and returns false when it cannot; `expected` tells from the
// result and the notification counts before the call whether the call did
// what the benchmark measures, else the benchmark stops with `failure`.
template <typename Prepare, typename Expected>
void MeasureCalls(benchmark::State& state, HalBench& bench, Prepare prepare, Expected expected,
                  const char* failure) {
    AllocationStats stats{BenchResource()};
    for (auto _ : state) {
        if (!prepare()) {
            state.SkipWithError("cannot prepare the call");
            break;
        }
        const std::uint64_t scans = bench.detection_notifications();
        const std::uint64_t statuses = bench.status_notifications();
        const Status result = bench.TimedProcess(state, stats);
        if (!expected(result, scans, statuses)) {
            state.SkipWithError(failure);
            break;
        }
    }
    stats.Report(state);
}

void BM_ProcessFullScan(benchmark::State& state) {
    auto bench = StartedHal(state);
    if (!bench) {
        return;
    }
    MeasureCalls(
        state, *bench, [&] { return bench->PublishNextScan(); },
        [&](const Status& result, std::uint64_t scans, std::uint64_t statuses) {
            return result.ok() && bench->detection_notifications() == scans + 1U &&
                   bench->status_notifications() == statuses + 1U &&
                   bench->copy().info().is_valid();
        },
        "the call did not publish the new scan");
}
BENCHMARK(BM_ProcessFullScan)->Name("BM_ProcessFsrlInput/full_scan")->UseManualTime();

void BM_ProcessNoNewData(benchmark::State& state) {
    auto bench = StartedHal(state);
    if (!bench) {
        return;
    }
    MeasureCalls(
        state, *bench, [] { return true; },
        [&](const Status& result, std::uint64_t scans, std::uint64_t statuses) {
            return result.ok() && bench->detection_notifications() == scans &&
                   bench->status_notifications() == statuses;
        },
        "a call without new data failed or published");
}
BENCHMARK(BM_ProcessNoNewData)->Name("BM_ProcessFsrlInput/no_new_data")->UseManualTime();

void BM_ProcessCommLost(benchmark::State& state) {
    auto bench = StartedHal(state);
    if (!bench) {
        return;
    }
    // The device activator reports the radar's alive timeout from now on;
    // the next check finds it, and every call after asks again.
    orx::testing::SetDeviceError("FSRL", device_activator::DeviceErrorCode::kAliveTimeoutExceeded);
    bench->AdvanceWallClock(std::chrono::milliseconds{1000});
    if (!bench->Process().ok() ||
        !bench->hal().GetFsrlStatus()->fault_reason().is_communication_faulty()) {
        state.SkipWithError("the HAL does not report the communication loss");
        return;
    }
    MeasureCalls(
        state, *bench, [] { return true; },
        [&](const Status& result, std::uint64_t scans, std::uint64_t statuses) {
            return result.ok() && bench->detection_notifications() == scans &&
                   bench->status_notifications() == statuses + 1U;
        },
        "a call during communication loss did not report it");
}
BENCHMARK(BM_ProcessCommLost)->Name("BM_ProcessFsrlInput/comm_lost")->UseManualTime();

void BM_GetFsrlDetections(benchmark::State& state) {
    auto bench = StartedHal(state);
    if (!bench) {
        return;
    }
    for (auto _ : state) {
        auto detections = bench->hal().GetFsrlDetections();
        benchmark::DoNotOptimize(detections);
        if (!detections.ok()) {
            state.SkipWithError("a client read failed");
            break;
        }
    }
}
BENCHMARK(BM_GetFsrlDetections);

}  // namespace
