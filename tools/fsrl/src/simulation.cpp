// Simulated radar publications written as a capture.
#include "fsrl/tool/simulation.h"

#include "fsrl/radar_sim/radar_scene.h"
#include "fsrl/radar_sim/scan_publisher.h"
#include "fsrl/tool/capture.h"

namespace fsrl::tool {
namespace {

// Writes each publication as a capture line at its time in the burst.
class CaptureSink final : public radar_sim::GroupSink {
  public:
    explicit CaptureSink(CaptureWriter& writer) : writer_{writer} {}

    void StartScan(std::int64_t t_us) noexcept { scan_t_us_ = t_us; }

    orx::afw::core::Status Publish(std::size_t group,
                                   orx::memory::span<const std::uint8_t> payload) override {
        const std::int64_t t_us =
            scan_t_us_ + static_cast<std::int64_t>(group) * kGroupSpacing.count();
        return writer_.Write(t_us, radar_sim::GroupName(group), payload.data(), payload.size())
                   ? orx::afw::core::ErrorCode::kSuccess
                   : orx::afw::core::ErrorCode::kFailure;
    }

  private:
    CaptureWriter& writer_;
    std::int64_t scan_t_us_{0};
};

}  // namespace

bool Simulate(const SimulateOptions& options, std::ostream& out, SimulateCounts& counts) {
    CaptureWriter writer{out};
    CaptureSink sink{writer};
    radar_sim::ScanPublisher publisher{sink};
    const radar_sim::RadarScene scene{options.seed};
    const FaultPlan plan{options.faults, options.seed};
    bool ok = true;
    for (std::uint64_t n = 0U; n < options.scans && ok; ++n) {
        if (plan.IsSilent(n)) {
            ++counts.silent_scans;
            continue;
        }
        sink.StartScan(static_cast<std::int64_t>(n) * radar_sim::RadarScene::kScanPeriod.count());
        plan.Arm(n, publisher);
        ok = publisher.PublishScan(scene.Scan(n)).ok() && out.good();
    }
    counts.publications = publisher.counts().published;
    counts.dropped = publisher.counts().skipped;
    counts.corrupted = publisher.counts().corrupted;
    return ok && out.good();
}

}  // namespace fsrl::tool
