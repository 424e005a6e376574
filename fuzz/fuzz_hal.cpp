// Fuzz target: the whole HAL, created by Create(parent, "Initial") on an
// application root whose queue the harness steps, fed through the host signal
// bus over several processing calls. The fuzzer chooses the contents of the
// 40 detection groups and both status groups; the harness protects each
// publication with a valid CRC and the next counter, so that the bytes pass
// the E2E check and reach decoding, translation and scan assembly with
// arbitrary scan ids, enumeration values and time stamps.
//
// Input: calls of one header byte each (up to kMaxCalls), then what the
// header asks for:
//   bits 0-1  groups published before the call: none, the status groups, the
//             detection groups, or all 42;
//   bit 2     0: new contents, each published group's payload from the input;
//             1: the previous contents, with the scan id from one input byte
//             and the status time stamps advanced by another;
//   bit 3     the queue's clock moves 1000 ms, so that the call checks
//             communication;
//   bit 4     the radar's alive timeout is switched on or off;
//   bit 5     the monotonic clock moves 1000 ms (scan slots age);
//   bit 6     one published group (index from one input byte) keeps the
//             fuzzer's CRC: a publication the check must reject.
//
// After every call: the result is kSuccess or kFailure; both client reads
// succeed; every published float is finite and every enumeration one of its
// enumerators; a published scan carries a scan id that some detection group
// carried; a call that checks communication while the radar is lost, and
// every call after until a check finds it again, publishes no scan and
// marks the status with a communication fault. Sanitizers catch the rest.
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "frontsideradarlefthal.h"
#include "fsrl/radar_sim/scan_publisher.h"
#include "fsrl/radar_sim/signal_database.h"
#include "fuzz_support.h"
#include "orx/afw/core/executable.h"
#include "orx/afw/core/task.h"
#include "orx/e2e/profile5_sender.h"
#include "orx/testing/device_supervisor_controls.h"
#include "orx/testing/manual_wall_clock.h"
#include "orx/testing/test_clocks.h"
#include "signal_comm/signal_bus.h"

namespace {

using front_side_radar_left_hal::FrontSideRadarLeftHal;
using orx::afw::core::ErrorCode;
namespace sim = fsrl::radar_sim;

constexpr std::size_t kMaxCalls = 64U;
constexpr std::size_t kReadGroups = 42U;  // 40 detection groups, then both status groups

constexpr std::size_t GroupOf(std::size_t read_index) {
    return read_index < sim::kFirstObjectGroup ? read_index
                                               : sim::kStatus1Group + (read_index - 40U);
}

// Where a group's scan id lies, and the status group 1 time stamps.
constexpr std::size_t kDetectionScanIdByte = 3U;
constexpr std::size_t kStatus1ScanIdByte = 48U;
constexpr std::size_t kStatus2ScanIdByte = 11U;
constexpr std::size_t kStatus1TimeStampBytes[] = {3U, 11U, 19U, 27U};
constexpr std::size_t kStatus2TimeStampByte = 3U;

void AddToField(std::uint8_t* bytes, std::uint64_t delta) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8U; ++i) {
        value |= static_cast<std::uint64_t>(bytes[i]) << (8U * i);
    }
    value += delta;
    for (std::size_t i = 0; i < 8U; ++i) {
        bytes[i] = static_cast<std::uint8_t>(value >> (8U * i));
    }
}

bool Finite(float value) {
    return std::isfinite(value);
}

template <typename Enum>
bool Within(Enum value, Enum last) {
    const auto raw = static_cast<std::int32_t>(value);
    return raw >= 0 && raw <= static_cast<std::int32_t>(last);
}

void CheckDetections(const radar_service::CornerRadarDetections& scan,
                     const std::array<bool, 256>& sent_scan_ids) {
    if (!scan.info().is_valid()) {
        return;
    }
    FSRL_FUZZ_CHECK(sent_scan_ids[scan.info().scan_id()]);
    const auto& mounting = scan.info().mounting_information();
    FSRL_FUZZ_CHECK(Finite(mounting.x_offset()) && Finite(mounting.y_offset()) &&
                    Finite(mounting.phi_offset()));
    for (const auto& detection : scan.detections()) {
        FSRL_FUZZ_CHECK(Finite(detection.snr()) && Finite(detection.rcs()) &&
                        Finite(detection.azimuth()) && Finite(detection.elevation()) &&
                        Finite(detection.range()) && Finite(detection.range_rate()));
        FSRL_FUZZ_CHECK(Within(detection.mode(), radar_service::Mode::kLongRange));
        FSRL_FUZZ_CHECK(
            Within(detection.quality_aggregated(), radar_service::QualityAggregated::kUnknown));
    }
}

void CheckStatus(const radar_service::RadarStatus& status) {
    FSRL_FUZZ_CHECK(Finite(status.azimuth_alignment_error()) &&
                    Finite(status.elevation_alignment_error()) && Finite(status.flr_temperature()));
    FSRL_FUZZ_CHECK(Within(status.blockage(), radar_service::SensorBlockage::kNoBlockage));
    FSRL_FUZZ_CHECK(Within(status.interference(), radar_service::Interference::kNoInterference));
    FSRL_FUZZ_CHECK(
        Within(status.calibration_status(), radar_service::CalibrationStatus::kComplete));
}

// The application, its clocks, the radar's senders and the HAL, for one input.
class Harness {
  public:
    Harness() {
        orx::testing::ResetDeviceSupervisor();
        for (std::size_t i = 0; i < kReadGroups; ++i) {
            auto sender = orx::e2e::Profile5Sender::Create(sim::GroupContext(GroupOf(i)));
            FSRL_FUZZ_CHECK(sender.ok());
            senders_.push_back(std::move(sender).value());
            payloads_[i].resize(sim::GroupPayloadLength(GroupOf(i)));
        }
        FSRL_FUZZ_CHECK(app_.Start(orx::afw::core::ExecutionMode::kStepping) ==
                        ErrorCode::kSuccess);
        RunOnQueue([this] {
            auto hal = FrontSideRadarLeftHal::Create(&app_, "Initial");
            FSRL_FUZZ_CHECK(hal.ok());
            hal_ = std::move(hal).value();
            detections_subscription_ = hal_.SubscribeToFsrlDetections([this] { ++scans_; });
        });
    }

    ~Harness() {
        RunOnQueue([this] {
            detections_subscription_.Reset();
            hal_ = FrontSideRadarLeftHal{};
        });
        app_.Stop();
        orx::signal_comm::SignalBus::Instance().Reset();
        orx::testing::ResetDeviceSupervisor();
    }

    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    void Call(fsrl_fuzz::Input& input) {
        const std::uint8_t header = input.Byte();
        const bool statuses = (header & 1U) != 0U;
        const bool detections = (header & 2U) != 0U;
        const bool previous = (header & 4U) != 0U;
        std::optional<std::size_t> unprotected;
        if ((header & 0x40U) != 0U) {
            unprotected = input.Byte() % kReadGroups;
        }
        std::uint8_t scan_id = 0;
        std::uint64_t time_step = 0;
        if (previous) {
            scan_id = input.Byte();
            time_step = input.Byte() * 1000ULL;
        }
        for (std::size_t i = 0; i < kReadGroups; ++i) {
            const bool status_group = i >= sim::kFirstObjectGroup;
            if (status_group ? !statuses : !detections) {
                continue;
            }
            auto& payload = payloads_[i];
            if (previous) {
                Patch(i, payload, scan_id, time_step);
            } else {
                input.Bytes(payload.data(), payload.size());
            }
            if (!status_group) {
                sent_scan_ids_[payload[kDetectionScanIdByte]] = true;
            }
            if (unprotected != i) {
                FSRL_FUZZ_CHECK(senders_[i].Protect({payload.data(), payload.size()}).ok());
            }
            FSRL_FUZZ_CHECK(orx::signal_comm::SignalBus::Instance().Publish(
                                sim::kDomain, sim::GroupName(GroupOf(i)), payload) ==
                            orx::signal_comm::BusResult::kOk);
        }
        if ((header & 8U) != 0U) {
            wall_clock_->Advance(std::chrono::milliseconds{1000});
        }
        if ((header & 0x10U) != 0U) {
            radar_lost_ = !radar_lost_;
            if (radar_lost_) {
                orx::testing::SetDeviceError(
                    "FSRL", device_activator::DeviceErrorCode::kAliveTimeoutExceeded);
            } else {
                orx::testing::ClearDeviceErrors("FSRL");
            }
        }
        if ((header & 0x20U) != 0U) {
            mono_clock_.Advance(std::chrono::milliseconds{1000});
        }
        // The layer's notifications post tasks to the queue; run them, then the
        // call as a task of its own.
        app_.context()->dispatch_queue().RunPending();
        ModelCommunicationCheck();
        RunOnQueue([this] { Process(); });
    }

  private:
    template <typename F>
    void RunOnQueue(F&& function) {
        auto& queue = app_.context()->dispatch_queue();
        FSRL_FUZZ_CHECK(orx::afw::core::PostFunction(queue, std::forward<F>(function)) ==
                        ErrorCode::kSuccess);
        queue.RunPending();
    }

    static void Patch(std::size_t i, std::vector<std::uint8_t>& payload, std::uint8_t scan_id,
                      std::uint64_t time_step) {
        if (i < sim::kFirstObjectGroup) {
            payload[kDetectionScanIdByte] = scan_id;
        } else if (GroupOf(i) == sim::kStatus1Group) {
            payload[kStatus1ScanIdByte] = scan_id;
            for (const std::size_t byte : kStatus1TimeStampBytes) {
                AddToField(payload.data() + byte, time_step);
            }
        } else {
            payload[kStatus2ScanIdByte] = scan_id;
            AddToField(payload.data() + kStatus2TimeStampByte, time_step);
        }
    }

    void Process() {
        const std::uint64_t scans_before = scans_;
        const auto result = hal_.ProcessFsrlInput();
        FSRL_FUZZ_CHECK(result.code() == ErrorCode::kSuccess ||
                        result.code() == ErrorCode::kFailure);
        const auto detections = hal_.GetFsrlDetections();
        const auto status = hal_.GetFsrlStatus();
        FSRL_FUZZ_CHECK(detections.ok() && status.ok());
        CheckDetections(*detections, sent_scan_ids_);
        CheckStatus(*status);
        if (lost_at_last_check_) {
            FSRL_FUZZ_CHECK(status->fault_reason().is_communication_faulty());
            FSRL_FUZZ_CHECK(scans_ == scans_before);
        }
    }

    // Whether this call checks communication: the first call does, then one
    // at least 1000 ms after the previous check, and every call while the
    // radar is lost.
    void ModelCommunicationCheck() {
        const auto now = wall_clock_->now();
        if (now - last_check_ >= std::chrono::milliseconds{1000} || lost_at_last_check_) {
            lost_at_last_check_ = radar_lost_;
            last_check_ = now;
        }
    }

    std::shared_ptr<orx::testing::ManualWallClock> wall_clock_{
        std::make_shared<orx::testing::ManualWallClock>(
            orx::afw::core::WallClock::TimePoint{std::chrono::seconds{1'000'000}})};
    orx::testing::ManualMonoClock mono_clock_{orx::MonoClock::time_point{std::chrono::hours{1}}};
    sim::BusSink sink_;  // declares the groups
    std::vector<orx::e2e::Profile5Sender> senders_;
    std::array<std::vector<std::uint8_t>, kReadGroups> payloads_;
    std::array<bool, 256> sent_scan_ids_{};
    orx::afw::core::Executable app_{"fuzz_hal", wall_clock_};
    FrontSideRadarLeftHal hal_;
    orx::afw::core::Subscription detections_subscription_;
    std::uint64_t scans_{0U};
    bool radar_lost_{false};
    bool lost_at_last_check_{false};
    orx::afw::core::WallClock::TimePoint last_check_{};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fsrl_fuzz::Input input{data, size};
    Harness harness;
    for (std::size_t call = 0; call < kMaxCalls && !input.empty(); ++call) {
        harness.Call(input);
    }
    return 0;
}
