// Simulated radar publications written as a capture.
#include "fsrl/tool/simulation.h"

#include "fsrl/radar_sim/radar_feed.h"
#include "fsrl/radar_sim/radar_scene.h"
#include "fsrl/tool/capture.h"

namespace fsrl::tool {
namespace {

// Writes each publication at its time in the burst.
class RecordingSink final : public radar_sim::RadarSink {
  public:
    explicit RecordingSink(PublicationWriter& writer) : writer_{writer} {}

    orx::afw::core::Status Publish(std::chrono::microseconds scan_time, std::size_t group,
                                   orx::memory::span<const std::uint8_t> payload) override {
        const std::int64_t t_us =
            scan_time.count() + static_cast<std::int64_t>(group) * kGroupSpacing.count();
        return writer_.Write(t_us, group, payload.data(), payload.size())
                   ? orx::afw::core::ErrorCode::kSuccess
                   : orx::afw::core::ErrorCode::kFailure;
    }

  private:
    PublicationWriter& writer_;
};

}  // namespace

bool Simulate(const SimulateOptions& options, std::ostream& out, SimulateCounts& counts) {
    const std::unique_ptr<PublicationWriter> writer = MakeCaptureWriter(out);
    return Simulate(options, *writer, out, counts);
}

bool Simulate(const SimulateOptions& options, PublicationWriter& writer, std::ostream& out,
              SimulateCounts& counts) {
    RecordingSink sink{writer};
    radar_sim::SimulatedRadar radar{options.seed, options.scans,
                                    radar_sim::FaultPlan{options.faults, options.seed}, sink};
    bool ok = true;
    std::uint64_t& n = counts.scans;
    // One scan per step, so that a stop or a failed stream ends it after
    // the scan it is writing.
    for (n = 0U; n < options.scans && ok && (options.stop == nullptr || !options.stop->load());
         ++n) {
        ok = radar.PublishUntil(static_cast<std::int64_t>(n) * radar_sim::RadarScene::kScanPeriod)
                 .ok() &&
             out.good();
    }
    const radar_sim::SimulatedRadar::Counts done = radar.counts();
    counts.publications = done.published;
    counts.dropped = done.dropped;
    counts.corrupted = done.corrupted;
    counts.silent_scans = done.silent_scans;
    if (ok && n == options.scans) {
        writer.Finish();  // a stop leaves the recording without its closing line
    }
    return ok && out.good();
}

}  // namespace fsrl::tool
