// The end-of-session summary and the recorder of published events.
#include "fsrl/tool/summary.h"

#include <array>
#include <cstdio>
#include <utility>

#include "orx/afw/core/signal_property_status.h"

namespace fsrl::tool {
namespace {

// The text names this many scans that were not published; the JSON all.
constexpr std::size_t kLostScansInText = 20U;

// Integer division splits the microseconds into whole seconds and truncated, zero-padded
// milliseconds, so 12034999 gives "12.034 s". No floating point is involved, so long captures lose
// no precision.
std::string Seconds(std::int64_t t_us) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%lld.%03lld s", static_cast<long long>(t_us / 1000000),
                  static_cast<long long>((t_us % 1000000) / 1000));
    return text.data();
}

}  // namespace

// Builds the text from front to back. The parts that end in a list leave their line open, and the
// next part starts with the newline that closes it, so moving or removing a part means moving its
// newline too. The first parts are there in every summary, with "none" or a zero count; the ones
// after the publications line appear only when they apply.
std::string SummaryText(const Summary& s) {
    std::string text = "summary: " + std::to_string(s.scans_published) + " scans and " +
                       std::to_string(s.statuses_published) + " statuses published in " +
                       std::to_string(s.processing_calls) + " processing calls (" +
                       std::to_string(s.failed_calls) + " failed)\n";
    text += "summary: " + std::to_string(s.scans_complete) +
            " scans arrived complete (all 42 groups intact), " +
            std::to_string(s.complete_scans_published) + " of them published\n";
    text += "summary: arrived complete but not published:";
    if (s.complete_scans_not_published.empty()) {
        text += " none";
    }
    for (std::size_t n = 0U; n < s.complete_scans_not_published.size(); ++n) {
        // The check comes before the scan is appended: with 23 lost scans, n runs from 0 to 19 for
        // the named ones, and at n = 20 the text ends with ", and 3 more". With exactly 20 the
        // loop ends by itself and nothing is added.
        if (n == kLostScansInText) {
            text += ", and " + std::to_string(s.complete_scans_not_published.size() - n) + " more";
            break;
        }
        const LostScan& lost = s.complete_scans_not_published[n];
        text += std::string{n == 0U ? " " : ", "} + "scan " + std::to_string(lost.scan_id) +
                " at " + Seconds(lost.t_us) + " (" + std::string{ToText(lost.reason)} + ")";
    }
    text += "\nsummary: E2E rejections:";
    if (s.e2e_rejections.empty()) {
        text += " none";
    }
    // The map iterates in key order, so the same rejections come out in the same order in each
    // run.
    bool first = true;
    for (const auto& [outcome, count] : s.e2e_rejections) {
        text += first ? " " : ", ";
        text += outcome + " " + std::to_string(count);
        first = false;
    }
    text += "\nsummary: values outside limits: " + std::to_string(s.values_outside_limits) + "\n";
    text += "summary: communication-loss periods: " + std::to_string(s.loss_periods.size());
    for (const LossPeriod& period : s.loss_periods) {
        text += period.end_us
                    ? " [" + Seconds(period.start_us) + " to " + Seconds(*period.end_us) + "]"
                    : " [" + Seconds(period.start_us) + " to the end]";
    }
    text += "\nsummary: " + std::to_string(s.publications) + " publications";
    // A malformed line that stopped the replay was not skipped.
    const bool stopped_at_bad_line = s.stopped_at_line && !s.stopped_by_read_error;
    // bad_lines includes the malformed line that ended a replay, so that one is taken off: 3 bad
    // lines with a stop at the third give 2 skipped. A read error is not counted in bad_lines by
    // the replay, so nothing is taken off then. The test for zero keeps the unsigned subtraction
    // from wrapping.
    const std::uint64_t skipped = s.bad_lines - (stopped_at_bad_line && s.bad_lines > 0U ? 1U : 0U);
    if (skipped > 0U) {
        text += ", " + std::to_string(skipped) + " malformed capture lines skipped";
    }
    if (s.stopped_at_line) {
        text += std::string{"; the replay stopped at "} +
                (s.stopped_by_read_error ? "the unreadable" : "the malformed") + " capture line " +
                std::to_string(*s.stopped_at_line) + ", nothing after it was replayed";
    }
    text += '\n';
    if (s.skipped_calls > 0U) {
        text += "summary: " + std::to_string(s.skipped_calls) +
                " processing calls skipped during communication loss (" +
                Seconds(static_cast<std::int64_t>(s.skipped_us)) +
                " of capture time without publications)\n";
    }
    if (s.capture_incomplete) {
        text += "summary: the capture is incomplete: it has no closing line\n";
    }
    if (s.interrupted) {
        text += "summary: interrupted by a stop signal before the end\n";
    }
    if (s.can_log) {
        text += "summary: CAN log: " + CanLogText(*s.can_log) + "\n";
    }
    return text;
}

// ordered_json keeps the fields in the order they are inserted, so the order of the statements
// here is the order in the document.
nlohmann::ordered_json SummaryJson(const Summary& s) {
    // Starts as an explicit array, because a default-constructed value would be written as null
    // rather than [] when there was no loss. The rejections object and the lost scans below start
    // out empty for the same reason.
    nlohmann::ordered_json periods = nlohmann::ordered_json::array();
    for (const LossPeriod& period : s.loss_periods) {
        // A loss still open at the end of the session keeps its end_us field, with the value null,
        // so readers find both fields in each period.
        periods.push_back({{"start_us", period.start_us},
                           {"end_us", period.end_us ? nlohmann::ordered_json(*period.end_us)
                                                    : nlohmann::ordered_json(nullptr)}});
    }
    nlohmann::ordered_json rejections = nlohmann::ordered_json::object();
    for (const auto& [outcome, count] : s.e2e_rejections) {
        rejections[outcome] = count;
    }
    nlohmann::ordered_json lost_scans = nlohmann::ordered_json::array();
    for (const LostScan& lost : s.complete_scans_not_published) {
        lost_scans.push_back(
            {{"scan_id", lost.scan_id}, {"t_us", lost.t_us}, {"reason", ToName(lost.reason)}});
    }
    nlohmann::ordered_json json = {{"schema_version", kSummarySchemaVersion},
                                   {"scans_published", s.scans_published},
                                   {"scans_complete", s.scans_complete},
                                   {"complete_scans_published", s.complete_scans_published},
                                   {"complete_scans_not_published", lost_scans},
                                   {"statuses_published", s.statuses_published},
                                   {"processing_calls", s.processing_calls},
                                   {"failed_calls", s.failed_calls},
                                   {"e2e_rejections", rejections},
                                   {"values_outside_limits", s.values_outside_limits},
                                   {"communication_loss_periods", periods},
                                   {"publications", s.publications},
                                   {"bad_lines", s.bad_lines}};
    // Only for a replay that stopped early, so that a complete one gives the
    // same document as before these fields.
    if (s.stopped_at_line) {
        // The two fields are written together: stopped_by_read_error being false here marks the
        // line as malformed, not unreadable.
        json["stopped_at_line"] = *s.stopped_at_line;
        json["stopped_by_read_error"] = s.stopped_by_read_error;
    }
    // These too only when they happened.
    if (s.interrupted) {
        json["interrupted"] = true;
    }
    if (s.capture_incomplete) {
        json["capture_incomplete"] = true;
    }
    if (s.skipped_calls > 0U) {
        json["skipped_calls"] = s.skipped_calls;
        json["skipped_us"] = s.skipped_us;
    }
    // Only for a candump log, so that a capture gives the same document as before.
    if (s.can_log) {
        json["can_log"] = {{"frames", s.can_log->frames},
                           {"not_in_map", s.can_log->not_in_map},
                           {"remote_or_error", s.can_log->remote_or_error},
                           {"short_frames", s.can_log->short_frames}};
    }
    return json;
}

// The writer is borrowed, not owned, and must stay alive as long as callbacks can arrive; each use
// checks it for null. now_us must hold a callable, since the callbacks invoke it without a check.
EventRecorder::EventRecorder(EventWriter* writer, std::function<std::int64_t()> now_us)
    : writer_{writer}, now_us_{std::move(now_us)} {}

EventRecorder::~EventRecorder() = default;

// Only the address is kept, so the counter must outlive the processing calls; a second call
// replaces the first counter.
void EventRecorder::ListenTo(LogCounter& log) {
    log_ = &log;
}

// Touches nothing but the tracker. In a live run this is called on the radar's side while the
// HAL's thread updates the counts and loss periods, which have no lock here. The time is the
// caller's, not now_us_.
void EventRecorder::OnPublication(std::size_t group, const std::uint8_t* bytes, std::size_t length,
                                  std::int64_t t_us) {
    tracker_.OnPublication(group, bytes, length, t_us);
}

void EventRecorder::OnCallBegin() {
    tracker_.OnCallBegin(now_us_());
}

// Rejections are counted by the name of their extended status; a value without a name is counted
// under its number, so that different unnamed values stay apart. The tracker gets accepted checks
// as well.
void EventRecorder::OnCheck(const GroupCheck& check) {
    if (!check.accepted()) {
        const std::string_view name = orx::afw::core::ToString(check.extended);
        ++rejections_[name.empty() ? std::to_string(static_cast<int>(check.extended))
                                   : std::string{name}];
    }
    tracker_.OnCheck(check);
}

// The result is ignored here: the sessions take the number of failed calls from the driver.
void EventRecorder::OnProcessingCall(bool /*succeeded*/) {
    tracker_.OnCallEnd();
    if (log_ != nullptr) {
        log_->CallEnded();
    }
}

void EventRecorder::OnDetections(const radar_service::CornerRadarDetections& detections) {
    const std::int64_t t_us = now_us_();
    ++scans_;
    tracker_.OnPublished(detections.info().scan_id(), detections.info().time_stamps().mid_range());
    if (writer_ != nullptr) {
        writer_->WriteDetections(t_us, detections);
    }
    // Without an id each scan replaces the one before, so the last remains. With id 7 only scans
    // numbered 7 are taken, and a later 7 replaces an earlier one. The detections are copied, so
    // the plot can use them after the callback has returned.
    if (keep_ && (!keep_id_ || *keep_id_ == detections.info().scan_id())) {
        kept_ = KeptScan{t_us, detections};
    }
}

void EventRecorder::OnStatus(const radar_service::RadarStatus& status) {
    const std::int64_t t_us = now_us_();
    ++statuses_;
    const bool lost = status.fault_reason().is_communication_faulty();
    // Set on each status, not just on a change: the replay reads it after a call to decide whether
    // the following calls can be skipped.
    last_status_lost_ = lost;
    tracker_.OnStatus(lost);
    // Only the last period can be open, so it alone tells whether a loss is running. Lost statuses
    // at 100000 and 150000 and a good one at 200000 give a single period from 100000 to 200000:
    // the second lost status changes nothing, and the good one closes it.
    const bool in_loss = !losses_.empty() && !losses_.back().end_us;
    if (lost && !in_loss) {
        losses_.push_back(LossPeriod{t_us, std::nullopt});
    } else if (!lost && in_loss) {
        losses_.back().end_us = t_us;
    }
    if (writer_ != nullptr) {
        writer_->WriteStatus(t_us, status);
    }
}

// Adds to what the summary holds and resets nothing in the recorder, so a second call with the
// same summary would count everything twice. Processing calls, publications and limit violations
// are not known here; the session functions add those.
void EventRecorder::AddTo(Summary& summary) const {
    summary.scans_published += scans_;
    summary.statuses_published += statuses_;
    summary.loss_periods.insert(summary.loss_periods.end(), losses_.begin(), losses_.end());
    for (const auto& [outcome, count] : rejections_) {
        summary.e2e_rejections[outcome] += count;
    }
    // Taken once, so that the three figures below come from the same state of the tracker.
    const ScanCounts counts = tracker_.Counts();
    summary.scans_complete += counts.complete;
    summary.complete_scans_published += counts.published;
    summary.complete_scans_not_published.insert(summary.complete_scans_not_published.end(),
                                                counts.not_published.begin(),
                                                counts.not_published.end());
}

}  // namespace fsrl::tool
