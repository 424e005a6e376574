// Delivery of the whole HAL against a reference model (delivery_model.h):
// seeded random schedules of a simulated radar on the host signal bus, with
// faults, restarts, silences and a stalling application, and processing calls
// at random periods and phases on a stepping queue. Every call must return,
// warn and notify exactly what the model says, and every published record must
// hold, member by member, the pieces the model names. Apart from the model,
// the promise itself is checked: a record holds one scan only, nothing from
// before a loss or from an older run, and after a restart publication resumes
// within two intact scans.
//
// One case cannot be told apart and is counted, not failed: a restart whose
// first status group 1 passes its E2E check (counters that land within
// MaxDeltaCounter of the old ones), so that only its time stamps show it; when
// they fall back by 1000 ms or less nothing shows it. Each block prints how
// many schedules had one and how many of them broke the promise.
//
// Every clock (the queue's, the monotonic clock, the bus's publication time
// stamps and the supervisor's) reads one simulated time, so a seed replays
// exactly. Seeds: FSRL_DELIVERY_SEED=N runs schedule N alone,
// FSRL_DELIVERY_SEEDS=A-B a range (default 1-2000, fewer in slow builds;
// spread over the blocks of the test); FSRL_DELIVERY_VERBOSE=1 prints each
// schedule's events and the HAL's log; FSRL_DELIVERY_ID_CLASHES=0 keeps the
// scan ids before a restart away from those the radar starts again with.
//
// Built a second time with FSRL_DELIVERY_SHORTCUT_EQUIVALENCE (from the HAL's
// objects, so that the test reaches the signal adapter), it runs every
// schedule twice, with the adapter's answer for groups that have nothing new
// switched off and on, and requires each call's whole outcome to be the same:
// return code, every log line, notifications, published records and every E2E
// check the observer saw.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "delivery_model.h"
#include "device_activator/device_supervisor.h"
#include "frontsideradarlefthal.h"
#include "fsrl/radar_sim/radar_scan_values.h"
#include "fsrl/radar_sim/scan_publisher.h"
#include "fsrl/radar_sim/signal_database.h"
#include "orx/afw/core/executable.h"
#include "orx/afw/core/task.h"
#include "orx/log/sink.h"
#include "orx/testing/device_supervisor_controls.h"
#include "orx/testing/log_capture.h"
#include "orx/testing/manual_wall_clock.h"
#include "orx/testing/test_clocks.h"
#include "signal_comm/signal_bus.h"
#if defined(FSRL_DELIVERY_SHORTCUT_EQUIVALENCE)
#include "initialfrontsideradarlefthal_signal_adapter.h"
#include "orx/e2e/check_observer.h"
#endif

namespace fsrl_test {
namespace {

using delivery::CallExpectation;
using delivery::DeliveryModel;
using delivery::DetectionDelivery;
using delivery::DetectionPieces;
using delivery::Micros;
using delivery::ScanFacts;
using delivery::StatusDelivery;
using delivery::StatusPieces;
using front_side_radar_left_hal::FrontSideRadarLeftHal;
using fsrl::radar_sim::RadarScanValues;
using orx::afw::core::ErrorCode;
using orx::signal_comm::BusResult;
using orx::signal_comm::SignalBus;

constexpr std::chrono::milliseconds kAliveTimeout =
    device_activator::supervisor::kDefaultAliveTimeout;
// A silence shows in the status within this time (plus one call period):
// the alive timeout and the HAL's 1000 ms between checks.
constexpr Micros kLossShownWithinUs = 1'250'000;
constexpr Micros kRadarPeriodUs = 50'000;
constexpr std::size_t kGroups = fsrl::radar_sim::kGroupCount;
constexpr std::size_t kStatus1 = fsrl::radar_sim::kStatus1Group;
constexpr std::size_t kStatus2 = fsrl::radar_sim::kStatus2Group;
constexpr std::uint64_t kDefaultFirstSeed = 1U;
#if defined(__has_feature)
#define FSRL_DELIVERY_HAS_FEATURE(feature) __has_feature(feature)
#else
#define FSRL_DELIVERY_HAS_FEATURE(feature) 0
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || \
    FSRL_DELIVERY_HAS_FEATURE(address_sanitizer) || FSRL_DELIVERY_HAS_FEATURE(thread_sanitizer)
constexpr std::uint64_t kDefaultLastSeed = 120U;
#elif defined(__aarch64__)
constexpr std::uint64_t kDefaultLastSeed = 240U;
#else
constexpr std::uint64_t kDefaultLastSeed = 2000U;
#endif
#undef FSRL_DELIVERY_HAS_FEATURE
constexpr std::uint64_t kBlocks = 8U;

// splitmix64: the same numbers on every platform and standard library.
class Rng {
  public:
    explicit Rng(std::uint64_t seed) : state_{seed * 0x9E3779B97F4A7C15ULL + 1U} {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31U);
    }
    // Uniform in [low, high].
    std::int64_t Between(std::int64_t low, std::int64_t high) {
        return low + static_cast<std::int64_t>(Next() % static_cast<std::uint64_t>(high - low + 1));
    }
    bool Percent(int percent) { return Between(0, 99) < percent; }

  private:
    std::uint64_t state_;
};

// ---------------------------------------------------------------- schedules

struct RadarAction {
    enum class Kind { kPublish, kJumpCounter, kRestart, kServiceMode };
    enum class Fault { kNone, kDrop, kCorrupt };
    enum class Counters { kZero, kRandom, kNear };  // where a restarted radar's counters start
    Micros t_us{0};
    Kind kind{Kind::kPublish};
    std::size_t group{0U};
    std::uint32_t serial{0U};
    Fault fault{Fault::kNone};
    std::size_t byte{0U};
    std::uint8_t value{0U};  // the corruption's mask, the counter jump, the mode
    Counters counters{Counters::kZero};
};

struct CallPlan {
    Micros t_us{0};
    bool twice{false};  // two processing calls in one task
};

struct Schedule {
    std::uint64_t seed{0U};
    Micros call_period_us{0};
    std::optional<std::size_t> wrong_length_group;
    std::size_t wrong_length{0U};
    std::uint64_t counter_seed{0U};    // the radar's counters at the start
    std::vector<RadarAction> actions;  // in time order
    std::vector<CallPlan> calls;       // in time order
    std::vector<ScanFacts> scans;      // by serial
    std::string faults;                // one line, for the failure message
};

// Publication times are even, call times odd: nothing happens at once.
Micros Even(Micros t) {
    return t - (t % 2);
}

Micros Silence(Rng& rng) {
    switch (rng.Between(0, 2)) {
        case 0:
            return rng.Between(0, 250'000);
        case 1:
            return rng.Between(250'000, 1'000'000);
        default:
            return rng.Between(1'000'000, 3'000'000);
    }
}

Schedule Generate(std::uint64_t seed, bool id_clashes) {
    Rng rng{seed};
    Schedule schedule;
    schedule.seed = seed;
    schedule.call_period_us = rng.Between(500, 30'000) * 2;
    const Micros first_call =
        (rng.Percent(50) ? rng.Between(0, schedule.call_period_us) : rng.Between(0, 1'000'000)) | 1;
    const auto scan_count = static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(150 * schedule.call_period_us / kRadarPeriodUs, 6, 28));
    std::ostringstream faults;
    schedule.counter_seed = rng.Next();
    if (rng.Percent(5)) {
        schedule.wrong_length_group =
            static_cast<std::size_t>(rng.Percent(80) ? rng.Between(0, 39) : rng.Between(50, 51));
        const std::size_t length =
            fsrl::radar_sim::GroupPayloadLength(*schedule.wrong_length_group);
        schedule.wrong_length = rng.Percent(50) ? length - 1U : length + 1U;
        faults << " length(g" << *schedule.wrong_length_group << "=" << schedule.wrong_length
               << ")";
    }

    enum class Before { kNothing, kSilence, kRestart, kJump };
    struct Plan {
        Before before{Before::kNothing};
        int drops{0};
        int corruptions{0};
    };
    std::vector<Plan> plans(scan_count);
    const auto fault_count = rng.Between(0, 5);
    int restarts = 0;
    for (std::int64_t f = 0; f < fault_count; ++f) {
        Plan& plan = plans.at(static_cast<std::size_t>(rng.Between(1, scan_count - 1)));
        switch (rng.Between(0, 5)) {
            case 0:
                ++plan.drops;
                break;
            case 1:
                ++plan.corruptions;
                break;
            case 2:
                plan.before = Before::kSilence;
                break;
            case 3:
            case 4:
                plan.before = restarts++ == 0 || id_clashes ? Before::kRestart : Before::kSilence;
                break;
            default:
                plan.before = Before::kJump;
                break;
        }
    }

    Micros start = Even(rng.Percent(30) ? rng.Between(0, 1'500'000) : rng.Between(0, 50'000));
    std::uint64_t time_base =
        rng.Percent(30) ? static_cast<std::uint64_t>(rng.Between(0, 2'000'000))
                        : static_cast<std::uint64_t>(rng.Between(30'000'000, 1'000'000'000));
    Micros base_start = start;
    Micros previous_start = start;
    std::uint32_t run = 0U;
    const auto first_id = [&rng]() {
        const auto pick = rng.Between(0, 9);
        return static_cast<std::uint8_t>(pick < 4   ? rng.Between(0, 40)
                                         : pick < 6 ? rng.Between(216, 255)
                                                    : rng.Between(0, 255));
    };
    auto scan_id =
        restarts == 0 || id_clashes ? first_id() : static_cast<std::uint8_t>(rng.Between(41, 215));
    std::set<std::uint64_t> stamps;
    for (std::uint32_t serial = 0; serial < scan_count; ++serial) {
        const Plan& plan = plans[serial];
        if (plan.before == Before::kSilence) {
            const Micros gap = Silence(rng);
            start += gap;
            faults << " silence(s" << serial << "," << gap / 1000 << "ms)";
        } else if (plan.before == Before::kJump) {
            const bool all = rng.Percent(50);
            const auto delta = static_cast<std::uint8_t>(rng.Percent(50) ? rng.Between(1, 8)
                                                                         : rng.Between(20, 200));
            const auto group = static_cast<std::size_t>(rng.Between(0, kGroups - 1));
            for (std::size_t g = 0; g < kGroups; ++g) {
                if (all || g == group) {
                    RadarAction jump;
                    jump.t_us = start;
                    jump.kind = RadarAction::Kind::kJumpCounter;
                    jump.group = g;
                    jump.value = delta;
                    schedule.actions.push_back(jump);
                }
            }
            faults << " jump(s" << serial << "," << (all ? "all" : "g" + std::to_string(group))
                   << ",+" << static_cast<int>(delta) << ")";
        } else if (plan.before == Before::kRestart) {
            // The scan before is cut off at a random group half of the time;
            // the radar is back after a pause (none, short, or a silence), with
            // scan ids again, counters from zero, anywhere, or near the old
            // ones, and time stamps that fall back.
            const bool cut = rng.Percent(50);
            if (cut) {
                const Micros cut_at = previous_start + rng.Between(0, 45'000);
                auto& actions = schedule.actions;
                actions.erase(std::remove_if(actions.begin(), actions.end(),
                                             [&](const RadarAction& a) {
                                                 return a.kind == RadarAction::Kind::kPublish &&
                                                        a.serial + 1U == serial && a.t_us > cut_at;
                                             }),
                              actions.end());
            }
            const Micros pause = rng.Percent(30) ? 0 : Silence(rng);
            start += pause;
            const std::uint64_t last = schedule.scans.back().time_stamp;
            const bool near = rng.Percent(40);
            const std::uint64_t fallback =
                near ? static_cast<std::uint64_t>(rng.Between(60'000, 1'000'000))
                     : static_cast<std::uint64_t>(rng.Between(1'000'001, 9'000'000));
            time_base = last > fallback + 1'000U
                            ? last - fallback + static_cast<std::uint64_t>(rng.Between(1, 999))
                            : static_cast<std::uint64_t>(rng.Between(0, 50'000));
            base_start = start;
            scan_id = rng.Percent(70) ? 0U : first_id();
            ++run;
            RadarAction restart;
            restart.t_us = start - 1;  // before the first publication of the new run
            restart.kind = RadarAction::Kind::kRestart;
            const auto counters = rng.Between(0, 2);
            restart.counters = counters == 0   ? RadarAction::Counters::kZero
                               : counters == 1 ? RadarAction::Counters::kRandom
                                               : RadarAction::Counters::kNear;
            schedule.actions.push_back(restart);
            faults << " restart(s" << serial << (cut ? ",cut" : "") << "," << pause / 1000 << "ms,"
                   << (near ? "-" : "--") << fallback / 1000 << "ms,id" << static_cast<int>(scan_id)
                   << ",counters " << counters << ")";
        }
        std::uint64_t stamp = time_base + static_cast<std::uint64_t>(start - base_start);
        while (!stamps.insert(stamp).second) {
            ++stamp;
        }
        schedule.scans.push_back(ScanFacts{serial, run, scan_id, stamp});
        ++scan_id;

        // The scan's 52 groups: an order and a spread within the period.
        std::vector<std::size_t> order(kGroups);
        for (std::size_t g = 0; g < kGroups; ++g) {
            order[g] = g;
        }
        for (std::size_t g = kGroups - 1U; g > 0U; --g) {
            std::swap(order[g], order[static_cast<std::size_t>(rng.Between(0, g))]);
        }
        std::vector<Micros> offsets(kGroups);
        const auto style = rng.Between(0, 5);
        const auto chunks = rng.Between(2, 4);
        std::vector<Micros> chunk_at(static_cast<std::size_t>(chunks));
        for (auto& at : chunk_at) {
            at = rng.Between(0, 44'000);
        }
        for (std::size_t i = 0; i < kGroups; ++i) {
            const std::size_t g = order[i];
            const bool status = g == kStatus1 || g == kStatus2;
            Micros offset = 0;
            switch (style) {
                case 0:
                    offset = static_cast<Micros>(i) * 20;
                    break;  // one burst
                case 1:
                    offset = rng.Between(0, 45'000);
                    break;  // spread
                case 2:
                    offset = status ? rng.Between(0, 500) : rng.Between(1'000, 45'000);
                    break;
                case 3:
                    offset = status ? rng.Between(44'000, 45'000) : rng.Between(0, 43'000);
                    break;
                case 4:  // detections in a few bursts, status anywhere
                    offset = chunk_at[static_cast<std::size_t>(rng.Between(0, chunks - 1))] +
                             static_cast<Micros>(i) * 10;
                    break;
                default:  // spread, one group late into the next period
                    offset = rng.Between(0, 45'000) + (i == 0U ? rng.Between(5'000, 60'000) : 0);
                    break;
            }
            offsets[g] = offset;
        }
        const auto drop_group = static_cast<std::size_t>(rng.Between(0, kGroups - 1));
        const auto corrupt_group = static_cast<std::size_t>(rng.Between(0, kGroups - 1));
        for (std::size_t g = 0; g < kGroups; ++g) {
            RadarAction publish;
            publish.t_us = Even(start + offsets[g]);
            publish.group = g;
            publish.serial = serial;
            if (plan.drops > 0 && g == drop_group) {
                publish.fault = RadarAction::Fault::kDrop;
                faults << " drop(s" << serial << ",g" << g << ")";
            } else if (plan.corruptions > 0 && g == corrupt_group) {
                publish.fault = RadarAction::Fault::kCorrupt;
                publish.byte = static_cast<std::size_t>(rng.Between(0, 63));
                publish.value = static_cast<std::uint8_t>(rng.Between(1, 255));
                faults << " corrupt(s" << serial << ",g" << g << ",b" << publish.byte << ")";
            }
            schedule.actions.push_back(publish);
        }
        previous_start = start;
        start += kRadarPeriodUs;
    }
    std::stable_sort(schedule.actions.begin(), schedule.actions.end(),
                     [](const RadarAction& a, const RadarAction& b) { return a.t_us < b.t_us; });
    const Micros radar_end = schedule.actions.back().t_us;
    const Micros end = radar_end + rng.Between(100'000, 2'000'000);

    // Service-mode requests now and then, between calls.
    const auto requests = rng.Percent(40) ? rng.Between(1, 3) : 0;
    for (std::int64_t r = 0; r < requests; ++r) {
        RadarAction request;
        request.t_us = Even(rng.Between(0, end));
        request.kind = RadarAction::Kind::kServiceMode;
        request.value = static_cast<std::uint8_t>(rng.Between(0, 1));
        schedule.actions.push_back(request);
        faults << " mode(" << request.t_us / 1000 << "ms," << static_cast<int>(request.value)
               << ")";
    }
    std::stable_sort(schedule.actions.begin(), schedule.actions.end(),
                     [](const RadarAction& a, const RadarAction& b) { return a.t_us < b.t_us; });

    // The application stalls now and then (no call for longer than the alive
    // timeout while the radar goes on), and sometimes calls twice in a task.
    std::vector<std::pair<Micros, Micros>> stalls;
    if (rng.Percent(35)) {
        const auto count = rng.Between(1, 2);
        for (std::int64_t s = 0; s < count; ++s) {
            const Micros from = rng.Between(first_call, std::max(first_call, radar_end));
            const Micros length = rng.Between(300'000, 3'000'000);
            stalls.emplace_back(from, from + length);
            faults << " stall(" << from / 1000 << "ms," << length / 1000 << "ms)";
        }
    }
    const int twice_percent = rng.Percent(30) ? 8 : 0;
    if (twice_percent > 0) {
        faults << " twice";
    }
    for (Micros t = first_call; t <= end; t += schedule.call_period_us) {
        if (std::any_of(stalls.begin(), stalls.end(),
                        [t](const auto& stall) { return t >= stall.first && t < stall.second; })) {
            continue;
        }
        schedule.calls.push_back(CallPlan{t, rng.Percent(twice_percent)});
    }
    schedule.faults = faults.str().empty() ? " none" : faults.str();
    return schedule;
}

// ------------------------------------------------------------ scan contents

// Raw values that tell scans apart in every member, inside every limit.
struct DetectionRaw {
    std::uint32_t snr, rcs, azimuth, elevation, range, range_rate, dynamic, mode, quality;
};
DetectionRaw RawDetection(std::uint32_t serial, std::size_t i) {
    const auto n = static_cast<std::uint32_t>(i);
    return DetectionRaw{(serial * 7U + n) % 127U,
                        (serial * 3U + n * 5U) % 256U,
                        (serial * 17U + n * 11U) % 4001U,
                        (serial * 5U + n * 3U) % 251U,
                        (serial * 211U + n * 13U) % 29'000U + 100U,
                        (serial * 29U + n * 7U) % 8481U,
                        (serial + n) & 1U,
                        (serial + n) % 4U,
                        (serial * 3U + n) % 4U};
}
struct StatusRaw {
    std::uint32_t x, y, z, blockage, interference, fault_reason, safety, sensor, emitting, sync;
    std::uint32_t azimuth, elevation, calibration, calibration_result;
};
StatusRaw RawStatus(std::uint32_t serial) {
    return StatusRaw{(serial * 37U) % 34'433U,
                     (serial * 53U) % 34'482U,
                     (serial * 41U) % 3601U,
                     serial % 4U,
                     (serial / 2U + 1U) % 4U,
                     (serial * 5U) % 32U,
                     (serial / 3U) & 1U,
                     (serial / 5U) % 3U,
                     (serial / 7U) & 1U,
                     (serial / 11U) & 1U,
                     serial % 251U,
                     (serial * 7U) % 251U,
                     serial % 4U,
                     (serial / 4U) & 1U};
}

// The physical value the database gives a raw value, in double precision
// without a fused multiply-add, as the E2E library computes it.
double Decode(std::uint32_t raw, double scale, double offset) {
    volatile double product = static_cast<double>(raw) * scale;
    return product + offset;
}
float Radians(float degrees) {
    volatile float product = degrees * 3.14159274F;
    return product / 180.0F;
}

RadarScanValues ValuesOf(const ScanFacts& facts) {
    RadarScanValues scan;
    scan.scan_id = facts.scan_id;
    scan.status1.time_stamp_short = facts.time_stamp + 11U;
    scan.status1.time_stamp_near = facts.time_stamp + 22U;
    scan.status1.time_stamp_mid = facts.time_stamp;
    scan.status1.time_stamp_long = facts.time_stamp + 33U;
    const StatusRaw s = RawStatus(facts.serial);
    scan.status1.x_axis_offset = Decode(s.x, 0.00145204372, -25.0);
    scan.status1.y_axis_offset = Decode(s.y, 0.00145, -25.0);
    scan.status1.z_orientation = Decode(s.z, 0.1, -180.0);
    scan.status1.blockage = static_cast<std::uint8_t>(s.blockage);
    scan.status1.interference = static_cast<std::uint8_t>(s.interference);
    scan.status1.fault_reason = static_cast<std::uint8_t>(s.fault_reason);
    scan.status1.safety_failure = static_cast<std::uint8_t>(s.safety);
    scan.status1.sensor_state = static_cast<std::uint8_t>(s.sensor);
    scan.status1.emitting = static_cast<std::uint8_t>(s.emitting);
    scan.status1.time_stamp_status = static_cast<std::uint8_t>(s.sync);
    scan.status2.azimuth_misalignment = Decode(s.azimuth, 0.1, -12.5);
    scan.status2.elevation_misalignment = Decode(s.elevation, 0.1, -12.5);
    scan.status2.calibration_state = static_cast<std::uint8_t>(s.calibration);
    scan.status2.calibration_result = static_cast<std::uint8_t>(s.calibration_result);
    for (std::size_t i = 0; i < scan.detections.size(); ++i) {
        const DetectionRaw d = RawDetection(facts.serial, i);
        auto& detection = scan.detections[i];
        detection.snr = Decode(d.snr, 0.5, 0.0);
        detection.rcs = Decode(d.rcs, 0.315, -40.005);
        detection.azimuth = Decode(d.azimuth, 0.001, -2.0);
        detection.elevation = Decode(d.elevation, 0.004, -0.5);
        detection.range = Decode(d.range, 0.01, 0.0);
        detection.range_rate = Decode(d.range_rate, 0.025, -106.0);
        detection.dynamic = d.dynamic != 0U;
        detection.mode = static_cast<fsrl::radar_sim::DetectionMode>(d.mode);
        detection.quality = static_cast<fsrl::radar_sim::DetectionQuality>(d.quality);
    }
    return scan;
}

// What the HAL must publish for the pieces of a record: the translation of
// each piece's values.
radar_service::RadarDetection ExpectedDetection(std::uint32_t serial, std::size_t i) {
    const DetectionRaw d = RawDetection(serial, i);
    static constexpr radar_service::QualityAggregated kQuality[] = {
        radar_service::QualityAggregated::kLow, radar_service::QualityAggregated::kMid,
        radar_service::QualityAggregated::kHigh, radar_service::QualityAggregated::kUnknown};
    return radar_service::RadarDetection{static_cast<float>(Decode(d.snr, 0.5, 0.0)),
                                         static_cast<float>(Decode(d.rcs, 0.315, -40.005)),
                                         static_cast<float>(Decode(d.azimuth, 0.001, -2.0)),
                                         static_cast<float>(Decode(d.elevation, 0.004, -0.5)),
                                         static_cast<float>(Decode(d.range, 0.01, 0.0)),
                                         static_cast<float>(Decode(d.range_rate, 0.025, -106.0)),
                                         d.dynamic == 1U,
                                         static_cast<radar_service::Mode>(d.mode),
                                         kQuality[d.quality]};
}

radar_service::CornerRadarDetections ExpectedDetections(const DetectionPieces& pieces,
                                                        std::uint8_t scan_id,
                                                        const std::vector<ScanFacts>& scans) {
    radar_service::CornerRadarDetections record;
    const auto stamp = static_cast<std::int64_t>(scans.at(pieces.status1).time_stamp);
    const StatusRaw s = RawStatus(pieces.status1);
    record.info_ = radar_service::RadarDetectionsInfo{
        radar_service::ScanTimeStamp{stamp + 11, stamp + 22, stamp, stamp + 33}, scan_id, true,
        radar_service::RadarMountingInformation{
            static_cast<float>(Decode(s.x, 0.00145204372, -25.0)),
            static_cast<float>(Decode(s.y, 0.00145, -25.0)),
            Radians(static_cast<float>(Decode(s.z, 0.1, -180.0)))}};
    for (std::size_t i = 0; i < record.detections_.size(); ++i) {
        record.detections_[i] = ExpectedDetection(pieces.groups.at(i / 5U), i);
    }
    return record;
}

radar_service::RadarStatus ExpectedStatus(const StatusPieces& pieces, std::uint8_t scan_id) {
    using radar_service::CalibrationStatus;
    using radar_service::Interference;
    using radar_service::SensorBlockage;
    const StatusRaw one = RawStatus(pieces.status1);
    const StatusRaw two = RawStatus(pieces.status2);
    static constexpr SensorBlockage kBlockage[] = {
        SensorBlockage::kBlockageUnknown, SensorBlockage::kFullBlockage,
        SensorBlockage::kNoBlockage, SensorBlockage::kBlockageUnknown};
    static constexpr Interference kInterference[] = {
        Interference::kInterferenceUnknown, Interference::kFullInterference,
        Interference::kNoInterference, Interference::kInterferenceUnknown};
    static constexpr CalibrationStatus kCalibration[] = {
        CalibrationStatus::kNotStarted, CalibrationStatus::kComplete,
        CalibrationStatus::kNotComplete, CalibrationStatus::kNotStarted};
    return radar_service::RadarStatus{
        scan_id,
        Radians(static_cast<float>(Decode(two.azimuth, 0.1, -12.5))),
        Radians(static_cast<float>(Decode(two.elevation, 0.1, -12.5))),
        kBlockage[one.blockage],
        kInterference[one.interference],
        kCalibration[two.calibration],
        radar_service::FaultReason{(one.fault_reason & 1U) != 0U, (one.fault_reason & 4U) != 0U,
                                   (one.fault_reason & 2U) != 0U, false,
                                   (one.fault_reason & 8U) != 0U, two.calibration_result == 1U},
        one.sensor == 1U,
        one.emitting != 0U,
        one.safety != 0U,
        one.sync != 0U,
        0.0F};
}

// The published status marked with the communication fault.
radar_service::RadarStatus Marked(const std::optional<StatusDelivery>& published) {
    radar_service::RadarStatus status;
    if (published) {
        status = ExpectedStatus(published->pieces, published->scan_id);
    }
    status.blockage_ = radar_service::SensorBlockage::kBlockageUnknown;
    status.interference_ = radar_service::Interference::kInterferenceUnknown;
    status.flr_temperature_ = 0.0F;
    status.is_sensor_status_on_ = false;
    status.is_transmission_activated_ = false;
    status.is_system_failing_ = false;
    status.is_time_sync_ok_ = false;
    const bool calibration = status.fault_reason_.is_calibration_faulty_;
    status.fault_reason_ =
        radar_service::FaultReason{true, false, false, false, false, calibration};
    return status;
}

template <typename T>
std::string Text(T value) {
    if constexpr (std::is_enum_v<T>) {
        return std::to_string(static_cast<long long>(value));
    } else if constexpr (std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else {
        std::ostringstream out;
        out.precision(9);
        out << +value;
        return out.str();
    }
}

// The first member that differs, "" when none does.
#define FSRL_DIFF(name, got, want)                                                  \
    if (!((got) == (want))) {                                                       \
        return std::string{name} + " is " + Text(got) + ", expected " + Text(want); \
    }

std::string Differs(const radar_service::CornerRadarDetections& got,
                    const radar_service::CornerRadarDetections& want) {
    const auto& a = got.info_;
    const auto& b = want.info_;
    FSRL_DIFF("scan_id", a.scan_id_, b.scan_id_);
    FSRL_DIFF("is_valid", a.is_valid_, b.is_valid_);
    FSRL_DIFF("short_range", a.time_stamps_.short_range_, b.time_stamps_.short_range_);
    FSRL_DIFF("near_range", a.time_stamps_.near_range_, b.time_stamps_.near_range_);
    FSRL_DIFF("mid_range", a.time_stamps_.mid_range_, b.time_stamps_.mid_range_);
    FSRL_DIFF("long_range", a.time_stamps_.long_range_, b.time_stamps_.long_range_);
    FSRL_DIFF("x_offset", a.mounting_information_.x_offset_, b.mounting_information_.x_offset_);
    FSRL_DIFF("y_offset", a.mounting_information_.y_offset_, b.mounting_information_.y_offset_);
    FSRL_DIFF("phi_offset", a.mounting_information_.phi_offset_,
              b.mounting_information_.phi_offset_);
    for (std::size_t i = 0; i < got.detections_.size(); ++i) {
        const auto& x = got.detections_[i];
        const auto& y = want.detections_[i];
        const std::string n = "detection " + std::to_string(i) + " ";
        FSRL_DIFF(n + "snr", x.snr_, y.snr_);
        FSRL_DIFF(n + "rcs", x.rcs_, y.rcs_);
        FSRL_DIFF(n + "azimuth", x.azimuth_, y.azimuth_);
        FSRL_DIFF(n + "elevation", x.elevation_, y.elevation_);
        FSRL_DIFF(n + "range", x.range_, y.range_);
        FSRL_DIFF(n + "range_rate", x.range_rate_, y.range_rate_);
        FSRL_DIFF(n + "is_dynamic", x.is_dynamic_, y.is_dynamic_);
        FSRL_DIFF(n + "mode", x.mode_, y.mode_);
        FSRL_DIFF(n + "quality_aggregated", x.quality_aggregated_, y.quality_aggregated_);
    }
    return {};
}

std::string Differs(const radar_service::RadarStatus& a, const radar_service::RadarStatus& b) {
    FSRL_DIFF("scan_id", a.scan_id_, b.scan_id_);
    FSRL_DIFF("azimuth_alignment_error", a.azimuth_alignment_error_, b.azimuth_alignment_error_);
    FSRL_DIFF("elevation_alignment_error", a.elevation_alignment_error_,
              b.elevation_alignment_error_);
    FSRL_DIFF("blockage", a.blockage_, b.blockage_);
    FSRL_DIFF("interference", a.interference_, b.interference_);
    FSRL_DIFF("calibration_status", a.calibration_status_, b.calibration_status_);
    const auto& f = a.fault_reason_;
    const auto& g = b.fault_reason_;
    FSRL_DIFF("is_communication_faulty", f.is_communication_faulty_, g.is_communication_faulty_);
    FSRL_DIFF("is_hardware_faulty", f.is_hardware_faulty_, g.is_hardware_faulty_);
    FSRL_DIFF("is_software_faulty", f.is_software_faulty_, g.is_software_faulty_);
    FSRL_DIFF("is_car_config_faulty", f.is_car_config_faulty_, g.is_car_config_faulty_);
    FSRL_DIFF("is_system_safety_faulty", f.is_system_safety_faulty_, g.is_system_safety_faulty_);
    FSRL_DIFF("is_calibration_faulty", f.is_calibration_faulty_, g.is_calibration_faulty_);
    FSRL_DIFF("is_sensor_status_on", a.is_sensor_status_on_, b.is_sensor_status_on_);
    FSRL_DIFF("is_transmission_activated", a.is_transmission_activated_,
              b.is_transmission_activated_);
    FSRL_DIFF("is_system_failing", a.is_system_failing_, b.is_system_failing_);
    FSRL_DIFF("is_time_sync_ok", a.is_time_sync_ok_, b.is_time_sync_ok_);
    FSRL_DIFF("flr_temperature", a.flr_temperature_, b.flr_temperature_);
    return {};
}
#undef FSRL_DIFF

// Delivers each payload to the bus at the group's declared length (the one
// wrong-length group gets its payload cut or padded with a zero) and tells
// the model what was delivered.
class ModelledBusSink final : public fsrl::radar_sim::GroupSink {
  public:
    ModelledBusSink(DeliveryModel& model, const Schedule& schedule) : model_{model} {
        for (std::size_t g = 0; g < kGroups; ++g) {
            lengths_[g] = schedule.wrong_length_group == g ? schedule.wrong_length
                                                           : fsrl::radar_sim::GroupPayloadLength(g);
            if (SignalBus::Instance().DeclareGroup(fsrl::radar_sim::kDomain,
                                                   fsrl::radar_sim::GroupName(g),
                                                   lengths_[g]) != BusResult::kOk) {
                throw std::runtime_error("the bus refuses a group");
            }
        }
    }
    void Next(Micros t_us, const ScanFacts& facts) {
        t_us_ = t_us;
        facts_ = facts;
    }
    orx::afw::core::Status Publish(std::size_t group,
                                   orx::memory::span<const std::uint8_t> payload) override {
        std::vector<std::uint8_t> bytes(payload.begin(), payload.end());
        bytes.resize(lengths_.at(group), 0U);
        if (SignalBus::Instance().Publish(fsrl::radar_sim::kDomain,
                                          fsrl::radar_sim::GroupName(group),
                                          bytes) != BusResult::kOk) {
            return ErrorCode::kFailure;
        }
        model_.Publish(t_us_, group, facts_, std::move(bytes));
        return ErrorCode::kSuccess;
    }

  private:
    DeliveryModel& model_;
    std::array<std::size_t, kGroups> lengths_{};
    Micros t_us_{0};
    ScanFacts facts_{};
};

std::string Seconds(Micros t_us) {
    std::ostringstream out;
    out << t_us / 1'000'000 << '.';
    const auto fraction = std::to_string(1'000'000 + t_us % 1'000'000);
    out << fraction.substr(1) << " s";
    return out.str();
}

constexpr const char* kReadWarning = "Failed to read at least one property from signal database";

// When the HAL's read warning is due, by the calls that read their groups
// (a call during a communication loss reads nothing and says nothing): the
// first failed call after one that read everything, then the next failed call
// once a second of the queue's clock has passed since the last warning (with
// the failed calls in between counted), and the first call that reads
// everything again.
class ReadWarningModel {
  public:
    // The warning lines (context and text) that a call at `t_us` logs.
    std::vector<std::string> Call(Micros t_us, bool all_read) {
        if (all_read) {
            if (failed_ == 0U) {
                return {};
            }
            const std::string line = "FLH: Read every property from signal database again after " +
                                     std::to_string(failed_) + " failed calls";
            failed_ = 0U;
            return {line};
        }
        ++failed_;
        if (failed_ > 1U && t_us - warned_us_ < 1'000'000) {
            ++unlogged_;
            return {};
        }
        std::string line = std::string{"FLH: "} + kReadWarning;
        if (failed_ > 1U && unlogged_ > 0U) {
            line += " (" + std::to_string(unlogged_) + " more since the last report)";
        }
        warned_us_ = t_us;
        unlogged_ = 0U;
        return {line};
    }

  private:
    std::uint64_t failed_{0U};
    Micros warned_us_{0};
    std::uint64_t unlogged_{0U};
};

// What one schedule gave.
struct Outcome {
    std::string failure;     // the first disagreement or broken promise, or empty
    bool invisible{false};   // a restart whose first status group 1 passed E2E
    bool unnoticed{false};   // ... and whose time stamps fell back by 1000 ms or less
    std::size_t merged{0U};  // records mixing runs across such a restart
    std::size_t late{0U};    // such restarts whose publication resumed late
};

// What a call published, as the subscribers saw it.
struct Observed {
    ErrorCode result{ErrorCode::kSuccess};
    std::vector<radar_service::CornerRadarDetections> detections;
    std::vector<radar_service::RadarStatus> statuses;
    std::size_t service_mode_notifications{0U};
    std::vector<orx::testing::CapturedLine> log;
    // The E2E checks of the call, as the check observer saw them (only when
    // one records them).
    std::vector<std::string> checks;
};

#if defined(FSRL_DELIVERY_SHORTCUT_EQUIVALENCE)
// Writes every E2E check into the call's observed outcome.
class CheckRecorder final : public orx::e2e::CheckObserver {
  public:
    explicit CheckRecorder(Observed& observed) : observed_{&observed} {}
    void OnCheck(const orx::e2e::CheckReport& report) noexcept override {
        std::ostringstream out;
        out << report.group->name << ' ' << static_cast<int>(report.status) << ' '
            << static_cast<int>(report.code) << ' ' << static_cast<int>(report.extended) << ' ';
        for (std::size_t i = 0; i < report.length; ++i) {
            out << std::hex << static_cast<int>(report.payload[i]) << '.';
        }
        observed_->checks.push_back(out.str());
    }

  private:
    Observed* observed_;
};
#endif

class ScheduleRun {
  public:
    explicit ScheduleRun(const Schedule& schedule, bool verbose)
        : schedule_{schedule}, verbose_{verbose}, model_{Rules()} {}

    // Each call's outcome is appended to `transcript`, with every log line.
    void RecordInto(std::vector<Observed>& transcript) { transcript_ = &transcript; }

    Outcome Run() {
        orx::testing::ResetDeviceSupervisor();
        SignalBus::Instance().Reset();
        orx::testing::LogCapture log{verbose_ || transcript_ != nullptr
                                         ? orx::log::LoggingLevel::kDebug
                                         : orx::log::LoggingLevel::kWarn};
        log_ = &log;
#if defined(FSRL_DELIVERY_SHORTCUT_EQUIVALENCE)
        CheckRecorder checks{observed_};
        orx::e2e::CheckObserver* const previous_observer =
            orx::e2e::SetCheckObserver(transcript_ != nullptr ? &checks : nullptr);
#endif
        ModelledBusSink sink{model_, schedule_};
        auto publisher = NewPublisher(sink, RadarAction::Counters::kRandom, nullptr);
        SignalBus::Instance().SetTimeSource([clock = clock_] {
            return SignalBus::Clock::time_point{clock->now().time_since_epoch()};
        });
        device_activator::supervisor::Watch(
            "FSRL", [] { return SignalBus::Instance().LastPublication(fsrl::radar_sim::kDomain); },
            kAliveTimeout,
            [clock = clock_] {
                return device_activator::supervisor::Clock::time_point{
                    clock->now().time_since_epoch()};
            });
        model_.StartWatch(0);
        orx::afw::core::Executable app{"delivery", clock_};
        if (app.Start(orx::afw::core::ExecutionMode::kStepping) != ErrorCode::kSuccess) {
            return Outcome{"the application did not start"};
        }
        std::string failure = Start(app);
        std::size_t next = 0U;
        std::size_t call = 0U;
        while (failure.empty() &&
               (next < schedule_.actions.size() || call < schedule_.calls.size())) {
            if (next < schedule_.actions.size() &&
                (call == schedule_.calls.size() ||
                 schedule_.actions[next].t_us < schedule_.calls[call].t_us)) {
                const RadarAction& action = schedule_.actions[next++];
                SetTime(action.t_us);
                Act(app, action, sink, publisher);
            } else {
                const CallPlan& plan = schedule_.calls[call++];
                SetTime(plan.t_us);
                failure = Call(app, plan);
            }
        }
        RunOn(app, [this] {
            subscriptions_.clear();
            hal_ = FrontSideRadarLeftHal{};
        });
        app.Stop();
        device_activator::supervisor::Unwatch("FSRL");
        SignalBus::Instance().Reset();
        orx::testing::ResetDeviceSupervisor();
#if defined(FSRL_DELIVERY_SHORTCUT_EQUIVALENCE)
        orx::e2e::SetCheckObserver(previous_observer);
#endif
        log_ = nullptr;
        return Finish(std::move(failure));
    }

  private:
    // A promise broken; `runs` the radar runs involved.
    struct Broken {
        enum class Kind { kMerged, kStale, kOlderRun, kLate };
        Kind kind;
        std::string text;
        std::vector<std::uint32_t> runs;
    };

    static delivery::ModelRules Rules() {
        delivery::ModelRules rules;
        rules.alive_timeout_us = std::chrono::microseconds{kAliveTimeout}.count();
        return rules;
    }

    template <typename F>
    static void RunOn(orx::afw::core::Executable& app, F&& function) {
        auto& queue = app.context()->dispatch_queue();
        if (orx::afw::core::PostFunction(queue, std::forward<F>(function)) != ErrorCode::kSuccess) {
            throw std::runtime_error("the queue refuses a task");
        }
        queue.RunPending();
    }

    std::string Start(orx::afw::core::Executable& app) {
        std::string failure;
        RunOn(app, [&] {
            auto hal = FrontSideRadarLeftHal::Create(&app, "Initial");
            if (!hal.ok()) {
                failure = "Create(parent, \"Initial\") failed";
                return;
            }
            hal_ = std::move(hal).value();
            subscriptions_.push_back(hal_.SubscribeToFsrlDetections(
                [this] { observed_.detections.push_back(hal_.GetFsrlDetections().value()); }));
            subscriptions_.push_back(hal_.SubscribeToFsrlStatus(
                [this] { observed_.statuses.push_back(hal_.GetFsrlStatus().value()); }));
            subscriptions_.push_back(
                hal_.SubscribeToServiceMode([this] { ++observed_.service_mode_notifications; }));
        });
        log_->Clear();  // the start-up's lines
        return failure;
    }

    void SetTime(Micros t_us) {
        clock_->Set(orx::afw::core::WallClock::TimePoint{std::chrono::microseconds{t_us}});
        mono_.Set(
            orx::MonoClock::time_point{std::chrono::hours{1} + std::chrono::microseconds{t_us}});
    }

    // A radar whose counters start from zero, anywhere (a radar already
    // running), or just after those of the radar before (a restart that the
    // counters do not show).
    std::unique_ptr<fsrl::radar_sim::ScanPublisher> NewPublisher(
        ModelledBusSink& sink, RadarAction::Counters counters,
        const fsrl::radar_sim::ScanPublisher* before) {
        auto publisher = std::make_unique<fsrl::radar_sim::ScanPublisher>(sink);
        Rng rng{schedule_.counter_seed + restarts_++};
        for (std::size_t g = 0; g < kGroups; ++g) {
            std::uint8_t start = 0U;
            if (counters == RadarAction::Counters::kRandom) {
                start = static_cast<std::uint8_t>(rng.Between(0, 255));
            } else if (counters == RadarAction::Counters::kNear && before != nullptr) {
                start =
                    static_cast<std::uint8_t>(const_cast<fsrl::radar_sim::ScanPublisher*>(before)
                                                  ->encoder()
                                                  .sender(g)
                                                  .counter() +
                                              rng.Between(0, 10));
            }
            publisher->JumpCounter(g, start);
        }
        return publisher;
    }

    void Act(orx::afw::core::Executable& app, const RadarAction& action, ModelledBusSink& sink,
             std::unique_ptr<fsrl::radar_sim::ScanPublisher>& publisher) {
        if (verbose_) {
            std::cerr << Seconds(action.t_us) << " radar: " << static_cast<int>(action.kind) << " g"
                      << action.group << " s" << action.serial << " fault "
                      << static_cast<int>(action.fault) << '\n';
        }
        switch (action.kind) {
            case RadarAction::Kind::kRestart:
                publisher = NewPublisher(sink, action.counters, publisher.get());
                return;
            case RadarAction::Kind::kJumpCounter:
                publisher->JumpCounter(action.group, action.value);
                return;
            case RadarAction::Kind::kServiceMode: {
                const bool active = action.value != 0U;
                RunOn(app, [this, active] {
                    (void)hal_.RequestServiceMode(
                        active ? front_side_radar_left_hal::ServiceMode::kActive
                               : front_side_radar_left_hal::ServiceMode::kInactive);
                });
                model_.RequestServiceMode(active ? delivery::ServiceMode::kActive
                                                 : delivery::ServiceMode::kInactive);
                log_->Clear();  // the request's debug line
                return;
            }
            case RadarAction::Kind::kPublish:
                break;
        }
        if (action.fault == RadarAction::Fault::kDrop) {
            publisher->SkipNext(action.group);
        } else if (action.fault == RadarAction::Fault::kCorrupt) {
            publisher->CorruptNext(action.group, action.byte, action.value);
        }
        const ScanFacts& facts = schedule_.scans.at(action.serial);
        if (values_serial_ != facts.serial) {
            values_ = ValuesOf(facts);
            values_serial_ = facts.serial;
        }
        sink.Next(action.t_us, facts);
        if (!publisher->PublishGroup(action.group, values_).ok()) {
            throw std::runtime_error("the radar could not publish");
        }
        first_published_.try_emplace(facts.serial, action.t_us);
        if (action.fault != RadarAction::Fault::kDrop) {
            last_publication_ = action.t_us;
            loss_shown_ = false;
        }
    }

    Observed TakeObserved() {
        Observed observed = std::move(observed_);
        observed_ = Observed{};
        observed.log = log_->lines();
        log_->Clear();
        if (transcript_ != nullptr) {
            transcript_->push_back(observed);
        }
        return observed;
    }

    std::string Call(orx::afw::core::Executable& app, const CallPlan& plan) {
        std::vector<Observed> observed;
        RunOn(app, [&] {
            observed_.result = hal_.ProcessFsrlInput().code();
            observed.push_back(TakeObserved());
            if (plan.twice) {
                observed_.result = hal_.ProcessFsrlInput().code();
                observed.push_back(TakeObserved());
            }
        });
        for (std::size_t i = 0; i < observed.size(); ++i) {
            const CallExpectation expected = model_.Call(plan.t_us, i > 0U);
            ++calls_;
            std::ostringstream where;
            where << "call " << calls_ << " at " << Seconds(plan.t_us)
                  << (i > 0U ? " (the second of its task)" : "") << ": ";
            if (verbose_) {
                std::cerr << where.str() << (expected.communication_lost ? "lost " : "")
                          << (expected.restart_sign ? "restart sign " : "")
                          << observed[i].detections.size() << " detections, "
                          << observed[i].statuses.size() << " statuses; the model: detections "
                          << Expected(expected.detections) << ", statuses "
                          << Expected(expected.statuses) << '\n';
                for (const auto& line : observed[i].log) {
                    std::cerr << "  " << line.context_id << ' ' << static_cast<int>(line.level)
                              << ' ' << line.text << '\n';
                }
            }
            if (std::string failure = Compare(plan.t_us, expected, observed[i]); !failure.empty()) {
                return where.str() + failure;
            }
        }
        return {};
    }

    std::string Compare(Micros t_us, const CallExpectation& expected, const Observed& got) {
        const bool success = expected.success || expected.communication_lost;
        if ((got.result == ErrorCode::kSuccess) != success) {
            return std::string{"returned "} + std::to_string(static_cast<int>(got.result)) +
                   ", expected " + (success ? "kSuccess" : "kFailure");
        }
        std::vector<std::string> warnings;
        for (const auto& line : got.log) {
            if (line.level == orx::log::LoggingLevel::kWarn) {
                warnings.push_back(line.context_id + ": " + line.text);
            }
        }
        const std::vector<std::string> due = expected.communication_lost
                                                 ? std::vector<std::string>{}
                                                 : read_warnings_.Call(t_us, success);
        if (warnings != due) {
            std::string text = "logged " + std::to_string(warnings.size()) + " warnings (";
            for (const std::string& warning : warnings) {
                text += "'" + warning + "' ";
            }
            return text + "), expected " + (due.empty() ? "none" : "'" + due[0] + "'");
        }
        if (got.service_mode_notifications != (expected.service_mode_notified ? 1U : 0U)) {
            return std::to_string(got.service_mode_notifications) +
                   " service-mode notifications, expected " +
                   (expected.service_mode_notified ? "one" : "none");
        }
        if (expected.communication_lost) {
            loss_shown_ = true;
            last_loss_call_ = t_us;
            if (!got.detections.empty() || got.statuses.size() != 1U) {
                return "the radar is lost: expected one status with the communication fault and "
                       "no detections, got " +
                       std::to_string(got.detections.size()) + " detections and " +
                       std::to_string(got.statuses.size()) + " statuses";
            }
            if (std::string differ = Differs(got.statuses[0], Marked(expected.marked));
                !differ.empty()) {
                return "the marked status: " + differ;
            }
            return {};
        }
        const Micros silence_from = last_publication_.value_or(0);  // or the watch's start
        if (!loss_shown_ && t_us - silence_from > kLossShownWithinUs + schedule_.call_period_us) {
            return "the radar has been silent since " + Seconds(silence_from) +
                   " and the status does not show it";
        }
        if (!Matches(got.detections, expected.detections,
                     [this](const auto& record, const DetectionDelivery& d) {
                         return Differs(record,
                                        ExpectedDetections(d.pieces, d.scan_id, schedule_.scans));
                     })) {
            return "detections: expected " + Expected(expected.detections) + "; published " +
                   Got(got.detections, expected.detections);
        }
        if (!Matches(got.statuses, expected.statuses,
                     [](const auto& status, const StatusDelivery& d) {
                         return Differs(status, ExpectedStatus(d.pieces, d.scan_id));
                     })) {
            return "statuses: expected " + Expected(expected.statuses) + "; published " +
                   Got(got.statuses, expected.statuses);
        }
        // The records agree with the model: the promise, on the pieces they hold.
        for (const DetectionDelivery& d : Published(got.detections.size(), expected.detections)) {
            std::vector<std::uint32_t> serials(d.pieces.groups.begin(), d.pieces.groups.end());
            serials.push_back(d.pieces.status1);
            Promise(t_us, "detections", serials, detection_runs_);
        }
        for (const StatusDelivery& d : Published(got.statuses.size(), expected.statuses)) {
            Promise(t_us, "status", {d.pieces.status1, d.pieces.status2}, status_runs_);
        }
        return {};
    }

    // The expected records that a call's `count` publications were: all of
    // them when the counts agree, else the required ones.
    template <typename D>
    static std::vector<D> Published(std::size_t count, const std::vector<D>& expected) {
        if (count == expected.size()) {
            return expected;
        }
        std::vector<D> required;
        std::copy_if(expected.begin(), expected.end(), std::back_inserter(required),
                     [](const D& d) { return d.required; });
        return required;
    }

    // One scan only, published after the last call that found a loss, of no
    // run older than one published before.
    void Promise(Micros t_us, const char* kind, const std::vector<std::uint32_t>& serials,
                 std::vector<std::pair<Micros, std::uint32_t>>& runs) {
        std::set<std::uint32_t> scans(serials.begin(), serials.end());
        std::set<std::uint32_t> scan_runs;
        for (const std::uint32_t serial : scans) {
            scan_runs.insert(schedule_.scans.at(serial).run);
        }
        const std::string at = std::string{kind} + " published at " + Seconds(t_us);
        if (scans.size() > 1U) {
            std::string names;
            for (const std::uint32_t serial : scans) {
                names += (names.empty() ? "#" : ", #") + std::to_string(serial);
            }
            broken_.push_back(Broken{Broken::Kind::kMerged,
                                     at + " merges scans " + names,
                                     {scan_runs.begin(), scan_runs.end()}});
        }
        for (const std::uint32_t serial : scans) {
            if (last_loss_call_ && first_published_.at(serial) < *last_loss_call_) {
                broken_.push_back(Broken{Broken::Kind::kStale,
                                         at + " holds scan #" + std::to_string(serial) +
                                             " published before the loss found at " +
                                             Seconds(*last_loss_call_),
                                         {}});
            }
        }
        const std::uint32_t run = *scan_runs.begin();
        if (!runs.empty() && run < runs.back().second) {
            broken_.push_back(Broken{Broken::Kind::kOlderRun,
                                     at + " is of radar run " + std::to_string(run) +
                                         " after one of run " + std::to_string(runs.back().second),
                                     {run, runs.back().second}});
        }
        runs.emplace_back(t_us, std::max(run, runs.empty() ? run : runs.back().second));
    }

    // After a restart, publication resumes within two intact scans (all 42
    // groups read once, accepted, within a slot's age).
    void Resumes() {
        const auto& reads = model_.scan_reads();
        std::map<std::uint32_t, std::vector<Micros>> intact;  // run: last reads
        for (const ScanFacts& facts : schedule_.scans) {
            const auto found = reads.find(facts.serial);
            if (facts.run == 0U || facts.time_stamp == 0U || found == reads.end()) {
                continue;
            }
            const auto& r = found->second;
            if (r.accepted == 42 && r.spoiled == 0 && r.last_read - r.first_read <= 1'000'999) {
                intact[facts.run].push_back(r.last_read);
            }
        }
        for (auto& entry : intact) {
            // Named copies: a lambda may not capture a structured binding in C++17.
            const auto run = entry.first;
            auto& last_reads = entry.second;
            if (last_reads.size() < 2U) {
                continue;
            }
            std::sort(last_reads.begin(), last_reads.end());
            const Micros deadline = last_reads[1];
            for (const auto* published : {&detection_runs_, &status_runs_}) {
                const bool resumed = std::any_of(
                    published->begin(), published->end(),
                    [&](const auto& p) { return p.first <= deadline && p.second >= run; });
                if (!resumed) {
                    broken_.push_back(Broken{
                        Broken::Kind::kLate,
                        std::string{published == &detection_runs_ ? "detections" : "status"} +
                            " of radar run " + std::to_string(run) +
                            " not published by its second intact scan, read at " +
                            Seconds(deadline),
                        {run}});
                }
            }
        }
    }

    Outcome Finish(std::string failure) {
        Outcome outcome;
        const auto& invisible = model_.invisible_runs();
        const auto& unnoticed = model_.unnoticed_runs();
        outcome.invisible = !invisible.empty();
        outcome.unnoticed = !unnoticed.empty();
        if (!failure.empty()) {
            outcome.failure = std::move(failure);
            return outcome;
        }
        Resumes();
        const auto any_in = [](const std::vector<std::uint32_t>& runs,
                               const std::vector<std::uint32_t>& set) {
            return std::any_of(runs.begin(), runs.end(), [&](std::uint32_t run) {
                return std::find(set.begin(), set.end(), run) != set.end();
            });
        };
        for (const Broken& broken : broken_) {
            // A restart the counters do not show: a record may mix its runs,
            // and one whose time stamps fall back by 1000 ms or less may
            // resume late. Everything else is a broken promise.
            const bool excused =
                ((broken.kind == Broken::Kind::kMerged || broken.kind == Broken::Kind::kOlderRun) &&
                 broken.runs.size() > 1U && any_in(broken.runs, invisible)) ||
                (broken.kind == Broken::Kind::kLate && any_in(broken.runs, unnoticed));
            if (!excused) {
                outcome.failure = "the promise: " + broken.text;
                return outcome;
            }
            if (broken.kind == Broken::Kind::kLate) {
                ++outcome.late;
            } else {
                ++outcome.merged;
            }
        }
        return outcome;
    }

    std::string Describe(std::uint32_t serial) const {
        const ScanFacts& facts = schedule_.scans.at(serial);
        return "scan #" + std::to_string(serial) + " (run " + std::to_string(facts.run) + ", id " +
               std::to_string(facts.scan_id) + ", time stamp " + std::to_string(facts.time_stamp) +
               ")";
    }
    std::string Describe(const DetectionDelivery& d) const {
        std::set<std::uint32_t> serials(d.pieces.groups.begin(), d.pieces.groups.end());
        serials.insert(d.pieces.status1);
        if (serials.size() == 1U) {
            return Describe(d.pieces.status1);
        }
        std::string out = "a merge (status 1 of " + Describe(d.pieces.status1) + ", groups of";
        for (const std::uint32_t serial : serials) {
            out += " #" + std::to_string(serial);
        }
        return out + ")";
    }
    std::string Describe(const StatusDelivery& d) const {
        return d.pieces.status1 == d.pieces.status2
                   ? Describe(d.pieces.status1)
                   : "a merge (status 1 of " + Describe(d.pieces.status1) + ", status 2 of " +
                         Describe(d.pieces.status2) + ")";
    }

    template <typename D>
    std::string Expected(const std::vector<D>& expected) const {
        std::string out;
        for (const D& d : expected) {
            out += (out.empty() ? "" : ", ") + Describe(d) + (d.required ? "" : " or none");
        }
        return out.empty() ? "nothing" : out;
    }

    // Each published record, with how it differs from the first expected one.
    template <typename Record, typename D>
    std::string Got(const std::vector<Record>& published, const std::vector<D>& expected) const {
        std::string got;
        for (const Record& record : published) {
            got += got.empty() ? "" : ", ";
            got += "id " + std::to_string(ScanIdOf(record));
            if (!expected.empty()) {
                got += " (" + Difference(record, expected.front()) + ")";
            }
        }
        return got.empty() ? "nothing" : got;
    }
    static int ScanIdOf(const radar_service::CornerRadarDetections& record) {
        return record.info_.scan_id_;
    }
    static int ScanIdOf(const radar_service::RadarStatus& status) {
        return status.scan_id_;
    }
    std::string Difference(const radar_service::CornerRadarDetections& record,
                           const DetectionDelivery& d) const {
        const std::string differ =
            Differs(record, ExpectedDetections(d.pieces, d.scan_id, schedule_.scans));
        return differ.empty() ? "as expected" : differ;
    }
    static std::string Difference(const radar_service::RadarStatus& status,
                                  const StatusDelivery& d) {
        const std::string differ = Differs(status, ExpectedStatus(d.pieces, d.scan_id));
        return differ.empty() ? "as expected" : differ;
    }

    // The records published must be the expected ones in order; an optional
    // one may be missing.
    template <typename Record, typename D, typename Differ>
    static bool Matches(const std::vector<Record>& published, const std::vector<D>& expected,
                        Differ differ) {
        std::size_t j = 0U;
        for (const Record& record : published) {
            while (j < expected.size() && !expected[j].required &&
                   !differ(record, expected[j]).empty()) {
                ++j;
            }
            if (j == expected.size() || !differ(record, expected[j]).empty()) {
                return false;
            }
            ++j;
        }
        return std::none_of(expected.begin() + static_cast<std::ptrdiff_t>(j), expected.end(),
                            [](const D& d) { return d.required; });
    }

    const Schedule& schedule_;
    bool verbose_;
    DeliveryModel model_;
    orx::testing::LogCapture* log_{nullptr};
    std::shared_ptr<orx::testing::ManualWallClock> clock_{
        std::make_shared<orx::testing::ManualWallClock>()};
    orx::testing::ManualMonoClock mono_;
    FrontSideRadarLeftHal hal_;
    std::vector<orx::afw::core::Subscription> subscriptions_;
    Observed observed_;
    RadarScanValues values_;
    std::optional<std::uint32_t> values_serial_;
    std::optional<Micros> last_publication_;
    std::optional<Micros> last_loss_call_;
    std::map<std::uint32_t, Micros> first_published_;
    std::vector<std::pair<Micros, std::uint32_t>> detection_runs_;  // call time, newest run
    std::vector<std::pair<Micros, std::uint32_t>> status_runs_;
    std::vector<Broken> broken_;
    bool loss_shown_{false};
    std::uint64_t calls_{0U};
    ReadWarningModel read_warnings_;
    std::uint64_t restarts_{0U};
    std::vector<Observed>* transcript_{nullptr};
};

// ------------------------------------------------------------------ seeds

struct SeedRange {
    std::uint64_t first;
    std::uint64_t last;
};

SeedRange Seeds() {
    if (const char* one = std::getenv("FSRL_DELIVERY_SEED")) {
        const std::uint64_t seed = std::strtoull(one, nullptr, 10);
        return {seed, seed};
    }
    if (const char* range = std::getenv("FSRL_DELIVERY_SEEDS")) {
        char* dash = nullptr;
        const std::uint64_t first = std::strtoull(range, &dash, 10);
        if (dash != nullptr && *dash == '-') {
            return {first, std::strtoull(dash + 1, nullptr, 10)};
        }
        return {first, first};
    }
    return {kDefaultFirstSeed, kDefaultLastSeed};
}

class DeliveryPropertyTest : public ::testing::TestWithParam<std::uint64_t> {};

#if defined(FSRL_DELIVERY_SHORTCUT_EQUIVALENCE)

using Adapter = initialfrontsideradarlefthal::SignalAdapter;

// Where two outcomes of one call differ, "" when they do not.
std::string OutcomeDiffers(const Observed& off, const Observed& on) {
    if (off.result != on.result) {
        return "returned " + std::to_string(static_cast<int>(on.result)) + ", without " +
               std::to_string(static_cast<int>(off.result));
    }
    if (off.service_mode_notifications != on.service_mode_notifications) {
        return "service-mode notifications differ";
    }
    const auto line = [](const orx::testing::CapturedLine& l) {
        return l.context_id + " " + std::to_string(static_cast<int>(l.level)) + " " + l.text;
    };
    for (std::size_t i = 0; i < std::max(off.log.size(), on.log.size()); ++i) {
        const std::string a = i < off.log.size() ? line(off.log[i]) : "(none)";
        const std::string b = i < on.log.size() ? line(on.log[i]) : "(none)";
        if (a != b) {
            return "log line " + std::to_string(i) + " is '" + b + "', without '" + a + "'";
        }
    }
    for (std::size_t i = 0; i < std::max(off.checks.size(), on.checks.size()); ++i) {
        const std::string a = i < off.checks.size() ? off.checks[i] : "(none)";
        const std::string b = i < on.checks.size() ? on.checks[i] : "(none)";
        if (a != b) {
            return "E2E check " + std::to_string(i) + " is '" + b + "', without '" + a + "'";
        }
    }
    if (off.detections.size() != on.detections.size() ||
        off.statuses.size() != on.statuses.size()) {
        return "published " + std::to_string(on.detections.size()) + " detections and " +
               std::to_string(on.statuses.size()) + " statuses, without " +
               std::to_string(off.detections.size()) + " and " +
               std::to_string(off.statuses.size());
    }
    for (std::size_t i = 0; i < on.detections.size(); ++i) {
        if (std::string d = Differs(on.detections[i], off.detections[i]); !d.empty()) {
            return "detections " + std::to_string(i) + ": " + d;
        }
    }
    for (std::size_t i = 0; i < on.statuses.size(); ++i) {
        if (std::string d = Differs(on.statuses[i], off.statuses[i]); !d.empty()) {
            return "status " + std::to_string(i) + ": " + d;
        }
    }
    return {};
}

// Every schedule of the block, run with the shortcut off and on: the same
// outcome, call by call.
TEST_P(DeliveryPropertyTest, ACallHasTheSameOutcomeWithAndWithoutTheNothingNewShortcut) {
    const SeedRange range = Seeds();
    const char* clashes = std::getenv("FSRL_DELIVERY_ID_CLASHES");
    const bool id_clashes = clashes == nullptr || std::strcmp(clashes, "0") != 0;
    std::size_t failed = 0U;
    std::size_t calls = 0U;
    std::size_t idle_calls = 0U;
    for (std::uint64_t seed = range.first + GetParam(); seed <= range.last; seed += kBlocks) {
        const Schedule schedule = Generate(seed, id_clashes);
        std::vector<Observed> off;
        std::vector<Observed> on;
        Adapter::Impl::SetNothingNewShortcutForTesting(false);
        ScheduleRun without{schedule, false};
        without.RecordInto(off);
        const Outcome outcome_off = without.Run();
        Adapter::Impl::SetNothingNewShortcutForTesting(true);
        ScheduleRun with{schedule, false};
        with.RecordInto(on);
        const Outcome outcome_on = with.Run();
        std::string failure;
        if (outcome_off.failure != outcome_on.failure) {
            failure = "the promise: '" + outcome_on.failure + "', without the shortcut '" +
                      outcome_off.failure + "'";
        }
        for (std::size_t i = 0; failure.empty() && i < std::max(off.size(), on.size()); ++i) {
            if (i >= off.size() || i >= on.size()) {
                failure = std::to_string(on.size()) + " calls, without the shortcut " +
                          std::to_string(off.size());
            } else if (std::string d = OutcomeDiffers(off[i], on[i]); !d.empty()) {
                failure = "call " + std::to_string(i + 1U) + ": " + d;
            }
        }
        calls += on.size();
        // A call that reads and publishes nothing: where the shortcut answers.
        idle_calls +=
            static_cast<std::size_t>(std::count_if(on.begin(), on.end(), [](const auto& o) {
                return o.detections.empty() && o.statuses.empty() &&
                       std::count_if(o.checks.begin(), o.checks.end(),
                                     [](const std::string& c) { return c.back() == ' '; }) == 42;
            }));
        if (!failure.empty() && ++failed <= 20U) {
            ADD_FAILURE() << "seed " << seed << ": " << failure
                          << "\n  replay: FSRL_DELIVERY_SEED=" << seed;
        }
    }
    std::cout << "shortcut equivalence: " << calls << " calls, " << idle_calls
              << " of them with nothing new in any group\n";
    EXPECT_EQ(failed, 0U) << "schedules whose outcome the shortcut changed";
}

#else

// Block b runs every kBlocks-th seed of the range, from the b-th on.
TEST_P(DeliveryPropertyTest, EveryIntactScanReachesTheClientsOnceAndInOrder) {
    const SeedRange range = Seeds();
    const bool verbose = std::getenv("FSRL_DELIVERY_VERBOSE") != nullptr;
    const char* clashes = std::getenv("FSRL_DELIVERY_ID_CLASHES");
    const bool id_clashes = clashes == nullptr || std::strcmp(clashes, "0") != 0;
    const std::vector<std::string> argv = ::testing::internal::GetArgvs();
    const std::string program = argv.empty() ? "delivery_property_test" : argv[0];
    std::size_t failed = 0U;
    std::size_t schedules = 0U;
    std::size_t invisible = 0U;
    std::size_t unnoticed = 0U;
    std::size_t broken = 0U;
    std::size_t merged = 0U;
    std::size_t late = 0U;
    std::string merged_seeds;
    for (std::uint64_t seed = range.first + GetParam(); seed <= range.last; seed += kBlocks) {
        const Schedule schedule = Generate(seed, id_clashes);
        const Outcome outcome = ScheduleRun{schedule, verbose}.Run();
        ++schedules;
        invisible += outcome.invisible ? 1U : 0U;
        unnoticed += outcome.unnoticed ? 1U : 0U;
        broken += outcome.merged + outcome.late > 0U ? 1U : 0U;
        merged += outcome.merged > 0U ? 1U : 0U;
        if (outcome.merged > 0U) {
            merged_seeds += " " + std::to_string(seed);
        }
        late += outcome.late > 0U ? 1U : 0U;
        if (outcome.failure.empty()) {
            continue;
        }
        if (++failed <= 20U) {
            ADD_FAILURE() << "seed " << seed << " (calls every " << schedule.call_period_us
                          << " us from "
                          << Seconds(schedule.calls.empty() ? 0 : schedule.calls[0].t_us) << ", "
                          << schedule.scans.size() << " scans; faults:" << schedule.faults
                          << "): " << outcome.failure << "\n  replay: FSRL_DELIVERY_SEED=" << seed
                          << ' ' << program << " --gtest_filter='*/0'";
        }
    }
    std::cout << "delivery: " << schedules << " schedules; " << invisible
              << " with a restart whose first status group 1 passed E2E, " << unnoticed
              << " of them with time stamps falling back by 1000 ms or less; " << broken
              << " broke the promise there (" << merged << " with a record mixing runs, " << late
              << " resuming late)" << (merged_seeds.empty() ? "" : "; mixing runs: seed")
              << merged_seeds << '\n';
    EXPECT_EQ(failed, 0U) << "schedules that broke the delivery promise";
}

#endif  // FSRL_DELIVERY_SHORTCUT_EQUIVALENCE

INSTANTIATE_TEST_SUITE_P(Seeds, DeliveryPropertyTest, ::testing::Range<std::uint64_t>(0U, kBlocks));

}  // namespace
}  // namespace fsrl_test
