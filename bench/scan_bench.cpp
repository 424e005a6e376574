// Benchmarks of the scan assembly alone: the scan data manager's share of a
// processing call that brings a whole new scan, and one client read of the
// published detections. No signal adapter, no E2E: the decoded group records
// are made once and only their scan ids change.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <tuple>
#include <type_traits>

#include "initialfrontsideradarlefthal_signal_groups.h"
#include "radarScanDataManager.h"

namespace {

namespace types = initialfrontsideradarlefthal::types;

// A detection group whose detections differ from each other, with every
// enumeration in range.
template <typename Record>
Record MakeDetectionGroup() {
    using Traits = types::DetectionGroupTraits<Record>;
    Record record{};
    int number = Traits::kFirstDetectionNumber;
    std::apply(
        [&](const auto&... slots) {
            const auto fill = [&](const auto& slot) {
                const double n = number;
                record.*slot.snr = 0.5 * n;
                record.*slot.rcs = -40.0 + 0.25 * n;
                record.*slot.azi_ang = -2.0 + n / 64.0;
                record.*slot.ele_ang = 0.5 - n / 256.0;
                record.*slot.range = 300.0 - 1.25 * n;
                record.*slot.rng_rt = -106.0 + n;
                record.*slot.dyn_pr_pty =
                    static_cast<std::remove_reference_t<decltype(record.*slot.dyn_pr_pty)>>(number %
                                                                                            2);
                record.*slot.mode =
                    static_cast<std::remove_reference_t<decltype(record.*slot.mode)>>(number % 4);
                record.*slot.quality =
                    static_cast<std::remove_reference_t<decltype(record.*slot.quality)>>(number %
                                                                                         3);
                ++number;
            };
            (fill(slots), ...);
        },
        Traits::kSlots);
    return record;
}

// The 42 decoded records of one scan, as the processing cycle holds them.
struct ScanRecords {
    types::RSDS4SigSts1 status1{};
    types::RSDS4SigSts2 status2{};
#define SCAN_BENCH_RECORD_(Range, range) \
    types::RSDS4Detn##Range detections_##range{MakeDetectionGroup<types::RSDS4Detn##Range>()};
    INITIALFRONTSIDERADARLEFTHAL_DETECTION_GROUPS(SCAN_BENCH_RECORD_)
#undef SCAN_BENCH_RECORD_

    // Makes the records those of scan `scan_id` with mid-range time stamp
    // `time_stamp`.
    void SetScan(std::uint8_t scan_id, std::uint64_t time_stamp) {
        status1.rsds4sig_sts1scan_id = scan_id;
        status1.rsds4sig_sts1time_stamp0 = time_stamp - 2U;
        status1.rsds4sig_sts1time_stamp1 = time_stamp - 1U;
        status1.rsds4sig_sts1time_stamp2 = time_stamp;
        status1.rsds4sig_sts1time_stamp3 = time_stamp + 1U;
        status1.rsds4sig_sts1zorient_ang = 90.0;
        status2.rsds4sig_sts2scan_id = scan_id;
#define SCAN_BENCH_SET_SCAN_(Range, range) detections_##range.rsds4detn##range##scan_id = scan_id;
        INITIALFRONTSIDERADARLEFTHAL_DETECTION_GROUPS(SCAN_BENCH_SET_SCAN_)
#undef SCAN_BENCH_SET_SCAN_
    }
};

// What a processing call that reads a whole new scan asks of the manager, in
// its order. Returns whether both the status and the detections were
// published.
// Not inlined, so that a profiler can count it alone.
[[gnu::noinline]] bool AssembleScan(RadarScanDataManager& manager, const ScanRecords& scan) {
    const std::uint8_t scan_id = scan.status1.rsds4sig_sts1scan_id;
    manager.InitializeStatusData(scan_id);
    manager.InitializeDetectionsData(scan_id);
    manager.TranslateAndStoreStatus(scan.status1);
    manager.TranslateAndStoreStatus(scan.status2);
    const bool status = manager.UpdateLatestCompleteStatus(scan_id);
    manager.InitializeDetectionsData(scan_id);
#define SCAN_BENCH_TRANSLATE_(Range, range) \
    manager.TranslateAndStoreDetection##Range(scan.detections_##range);
    INITIALFRONTSIDERADARLEFTHAL_DETECTION_GROUPS(SCAN_BENCH_TRANSLATE_)
#undef SCAN_BENCH_TRANSLATE_
    const bool detections = manager.UpdateLatestCompleteDetections(scan_id);
    return status && detections;
}

// One new scan per iteration: scan ids in turn, time stamps rising, so that
// every scan is published.
void BM_AssembleScan(benchmark::State& state) {
    const auto manager = std::make_unique<RadarScanDataManager>();
    const auto scan = std::make_unique<ScanRecords>();
    std::uint64_t time_stamp = 100U;
    for (auto _ : state) {
        scan->SetScan(static_cast<std::uint8_t>(time_stamp), time_stamp);
        ++time_stamp;
        if (!AssembleScan(*manager, *scan)) {
            state.SkipWithError("a complete newer scan was not published");
            break;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AssembleScan)->Name("BM_ScanAssembly/full_scan");

// One client read of the published detections.
void BM_GetRadarScanDetections(benchmark::State& state) {
    const auto manager = std::make_unique<RadarScanDataManager>();
    const auto scan = std::make_unique<ScanRecords>();
    scan->SetScan(7U, 300U);
    if (!AssembleScan(*manager, *scan)) {
        state.SkipWithError("the scan was not published");
        return;
    }
    for (auto _ : state) {
        const radar_service::CornerRadarDetections detections = manager->GetRadarScanDetections();
        benchmark::DoNotOptimize(&detections);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetRadarScanDetections)->Name("BM_ScanAssembly/get_detections");

}  // namespace
