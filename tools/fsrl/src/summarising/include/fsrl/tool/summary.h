// What a run or a replay reports at its end, and the recorder of published
// events that gathers most of it.
//
// EventRecorder is the HalEvents of a session: it writes every published
// scan and status (EventWriter, optional), counts them, follows the
// communication-loss periods as the published status shows them, and keeps
// one published scan for a plot, and counts the E2E rejections of the
// HAL's reads by extended status from the checks the stream reports. With the
// publications given to it as well, it tells which scans arrived complete and
// which of those the HAL did not publish (ScanTracker). Its callbacks run on
// the HAL's thread; read it after the HAL has stopped.
#ifndef FSRL_TOOL_SUMMARY_H
#define FSRL_TOOL_SUMMARY_H

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fsrl/tool/event_output.h"
#include "fsrl/tool/hal_driver.h"
#include "fsrl/tool/log_counter.h"
#include "fsrl/tool/publication_io.h"
#include "fsrl/tool/scan_tracker.h"
#include "radarservice_types.h"

namespace fsrl::tool {

// A stretch of time in which the published status was marked communication
// faulty; open (no end) when the session ended during it.
struct LossPeriod {
    std::int64_t start_us{0};
    std::optional<std::int64_t> end_us;
};

struct Summary {
    std::uint64_t scans_published{0U};
    std::uint64_t statuses_published{0U};
    std::uint64_t processing_calls{0U};
    std::uint64_t failed_calls{0U};
    std::map<std::string, std::uint64_t> e2e_rejections;  // by extended status
    std::uint64_t values_outside_limits{0U};
    std::vector<LossPeriod> loss_periods;
    // What went in: publications handed to the bus and, for a replay, the
    // malformed capture lines (those skipped and the one that stopped it).
    std::uint64_t publications{0U};
    std::uint64_t bad_lines{0U};
    // For a replay that ended before the end of its capture: the line it
    // stopped at, malformed (without --skip-bad) or unreadable. Nothing
    // after it was replayed.
    std::optional<std::uint64_t> stopped_at_line;
    bool stopped_by_read_error{false};
    // A stop signal ended the session before its end.
    bool interrupted{false};
    // For a replay: the capture is empty or ends without its closing line.
    bool capture_incomplete{false};
    // Processing calls a replay skipped in long communication losses, and
    // the capture time they span.
    std::uint64_t skipped_calls{0U};
    std::uint64_t skipped_us{0U};
    // For a replay of a candump log: its frames, and those that carried no group.
    std::optional<CanLogCounts> can_log;
    // Scans whose 42 groups all reached the HAL intact, how many of them it
    // published, and the others with the reason (ScanTracker).
    std::uint64_t scans_complete{0U};
    std::uint64_t complete_scans_published{0U};
    std::vector<LostScan> complete_scans_not_published;
};

// The version of the summary JSON's layout: its "schema_version" field. It
// grows when a field changes its meaning or goes; new fields keep it.
inline constexpr int kSummarySchemaVersion = 1;

// A few lines for a person, each starting with "summary".
[[nodiscard]] std::string SummaryText(const Summary& summary);
[[nodiscard]] nlohmann::ordered_json SummaryJson(const Summary& summary);

class EventRecorder final : public HalEvents {
  public:
    // `writer` may be null (a plot needs no event output); `now_us` gives the
    // session's time of the processing call that is running.
    EventRecorder(EventWriter* writer, std::function<std::int64_t()> now_us);
    ~EventRecorder() override;
    EventRecorder(const EventRecorder&) = delete;
    EventRecorder& operator=(const EventRecorder&) = delete;

    void OnDetections(const radar_service::CornerRadarDetections& detections) override;
    void OnStatus(const radar_service::RadarStatus& status) override;
    void OnCallBegin() override;
    void OnCheck(const GroupCheck& check) override;
    void OnProcessingCall(bool succeeded) override;
    // A publication handed to the bus at `t_us`, from any thread.
    void OnPublication(std::size_t group, const std::uint8_t* bytes, std::size_t length,
                       std::int64_t t_us);
    // Tells `log` where each processing call ends (for its repeated lines)
    // until the recorder goes.
    void ListenTo(LogCounter& log);

    // Keeps the last published scan, or the last one with `scan_id`.
    void KeepScan(std::optional<std::uint8_t> scan_id) {
        keep_ = true;
        keep_id_ = scan_id;
    }
    struct KeptScan {
        std::int64_t t_us;
        radar_service::CornerRadarDetections detections;
    };
    [[nodiscard]] const std::optional<KeptScan>& kept() const noexcept { return kept_; }

    [[nodiscard]] std::uint64_t scans() const noexcept { return scans_; }
    [[nodiscard]] std::uint64_t statuses() const noexcept { return statuses_; }
    // Whether the last status published was marked as a communication loss.
    [[nodiscard]] bool last_status_lost() const noexcept { return last_status_lost_; }

    // Adds the counts and periods recorded so far.
    void AddTo(Summary& summary) const;

  private:
    EventWriter* writer_;
    std::function<std::int64_t()> now_us_;
    std::uint64_t scans_{0U};
    std::uint64_t statuses_{0U};
    bool last_status_lost_{false};
    std::vector<LossPeriod> losses_;
    bool keep_{false};
    std::optional<std::uint8_t> keep_id_;
    std::optional<KeptScan> kept_;
    std::map<std::string, std::uint64_t> rejections_;
    ScanTracker tracker_;
    LogCounter* log_{nullptr};
};

}  // namespace fsrl::tool

#endif  // FSRL_TOOL_SUMMARY_H
