// McapRecorder: a session of `fsrl run` or `fsrl replay` as an MCAP file for
// a visualiser (McapWriter; all messages JSON, each channel with a JSON
// Schema), and as a capture at the same time.
//
// Channels (topic: schema, one message per ...):
//   /fsrl/detections        foxglove.PointCloud: published scan, its
//                           populated detections as points in frame "fsrl"
//   /fsrl/transform         foxglove.FrameTransform: "vehicle" to "fsrl"
//                           from the scan's mounting information, whenever
//                           it differs from the one sent before
//   /fsrl/status            fsrl.RadarStatus: published status, the JSON
//                           event of `--format jsonl`
//   /fsrl/e2e               fsrl.E2eRead: group read by the HAL, its E2E
//                           verdict
//   /fsrl/communication_loss fsrl.CommunicationLoss: start and end of a
//                           period in which the published status is marked
//                           communication faulty
//   /fsrl/publications      fsrl.GroupPublication: group publication fed
//                           in (name, length, bytes as hex), at its own time
// Every other message is stamped with the session time of the processing
// call that published it (log and publish time, and the message's own
// time stamp).
//
// The E2E verdicts are those the host E2E library reported for the HAL's
// reads (HalEvents::OnCheck): one message per check, in the order of the
// checks, written at the end of the processing call that made them (after
// the call's status and scans, with its time). A read that fails before its
// check (the signal layer refuses the bytes) has no verdict and no message.
//
// Threads: every member may be called from any thread (publications come
// from the radar's thread in a live run). Ownership: borrows its stream.
#ifndef FSRL_TOOL_MCAP_RECORDING_H
#define FSRL_TOOL_MCAP_RECORDING_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "fsrl/radar_sim/signal_database.h"
#include "fsrl/tool/hal_driver.h"
#include "fsrl/tool/mcap_format.h"
#include "fsrl/tool/mcap_writer.h"
#include "radarservice_types.h"

namespace fsrl::tool {

struct McapRecordingOptions {
    McapCompression compression{McapCompression::kZstd};
    std::size_t chunk_size{1048576U};  // 1 MiB
};

// "zstd" or "none"; nullopt for other text.
[[nodiscard]] std::optional<McapCompression> ParseMcapCompression(std::string_view text);

class McapRecorder final : public HalEvents {
  public:
    // `now_us` gives the session time (it may be replaced before the session
    // starts with SetClock).
    McapRecorder(std::ostream& out, const McapRecordingOptions& options,
                 std::function<std::int64_t()> now_us);
    ~McapRecorder() override;
    McapRecorder(const McapRecorder&) = delete;
    McapRecorder& operator=(const McapRecorder&) = delete;

    void SetClock(std::function<std::int64_t()> now_us);

    // A publication of group `group` handed to the signal bus, now.
    void OnPublication(std::size_t group, const std::uint8_t* bytes, std::size_t length);

    void OnDetections(const radar_service::CornerRadarDetections& detections) override;
    void OnStatus(const radar_service::RadarStatus& status) override;
    void OnCheck(const GroupCheck& check) override;
    void OnProcessingCall(bool succeeded) override;

    // Ends the file (summary and footer). False when it could not be
    // written; nothing is recorded after it.
    [[nodiscard]] bool Finish();

  private:
    void Write(std::uint16_t channel, std::int64_t t_us, const std::string& json);

    std::mutex mutex_;
    McapWriter writer_;
    std::function<std::int64_t()> now_us_;
    std::uint16_t detections_{0U}, transform_{0U}, status_{0U}, e2e_{0U}, loss_{0U},
        publications_{0U};
    std::optional<std::array<std::uint32_t, 3>> mounting_;  // the last one sent, as bits
    std::optional<std::int64_t> loss_start_;
    // The checks of the call now running, each with its verdict.
    std::vector<GroupCheck> call_checks_;
    bool finished_{false};
    std::string json_;
};

// A recording into a file, or none for an empty path: opens the file,
// owns the recorder while the session runs and ends the file. Messages go
// to `errors`.
class McapFile {
  public:
    McapFile(std::string path, McapCompression compression, std::function<std::int64_t()> now_us);

    // False, with a message, when the file cannot be created.
    [[nodiscard]] bool Open(std::ostream& errors);
    // Null without a path.
    [[nodiscard]] McapRecorder* recorder() noexcept { return recorder_.get(); }
    // Ends the file; false, with a message, when it could not be written.
    // True without a path.
    [[nodiscard]] bool Finish(std::ostream& errors);

  private:
    std::string path_;
    McapCompression compression_;
    std::function<std::int64_t()> now_us_;
    std::unique_ptr<std::ofstream> file_;
    std::unique_ptr<McapRecorder> recorder_;
};

// Hands every event to both.
class TeeEvents final : public HalEvents {
  public:
    TeeEvents(HalEvents& first, HalEvents& second) : first_{first}, second_{second} {}
    void OnDetections(const radar_service::CornerRadarDetections& detections) override {
        first_.OnDetections(detections);
        second_.OnDetections(detections);
    }
    void OnStatus(const radar_service::RadarStatus& status) override {
        first_.OnStatus(status);
        second_.OnStatus(status);
    }
    void OnCallBegin() override {
        first_.OnCallBegin();
        second_.OnCallBegin();
    }
    void OnCheck(const GroupCheck& check) override {
        first_.OnCheck(check);
        second_.OnCheck(check);
    }
    void OnProcessingCall(bool succeeded) override {
        first_.OnProcessingCall(succeeded);
        second_.OnProcessingCall(succeeded);
    }

  private:
    HalEvents& first_;
    HalEvents& second_;
};

}  // namespace fsrl::tool

#endif  // FSRL_TOOL_MCAP_RECORDING_H
