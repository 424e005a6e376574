// ScanTracker: the scans that reached the HAL complete, and their fate.
#include "fsrl/tool/scan_tracker.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "fsrl/radar_sim/signal_database.h"
#include "orx/e2e/profile5.h"

namespace fsrl::tool {
namespace {

// A new scan begins for a scan id seen longer ago than this.
constexpr std::int64_t kScanWindowUs = 5000000;
// How long the HAL keeps a scan open.
constexpr std::int64_t kScanOpenUs = 1000000;
// A scan's record is kept this long in call time, and for this many calls,
// after its last piece came or was read: the HAL may still publish it.
constexpr std::int64_t kKeepUs = 10000000;
constexpr std::uint64_t kKeepCalls = 100U;

// The tracked index of a group: detection groups 0 to 39, then the two status groups.
std::optional<std::size_t> Tracked(std::size_t group) noexcept {
    if (group < radar_sim::kFirstObjectGroup) {
        return group;
    }
    if (group == radar_sim::kStatus1Group || group == radar_sim::kStatus2Group) {
        return radar_sim::kFirstObjectGroup + (group - radar_sim::kStatus1Group);
    }
    return std::nullopt;
}

// Where a signal lies in its group's payload: little-endian bits, from bit 0 of the payload.
struct Field {
    std::size_t offset{0U};
    std::size_t bits{0U};
};

Field FindField(std::size_t group, std::string_view role) {
    const SignalAdapter_Signal* signals = radar_sim::GroupSignals(group);
    const std::string name = std::string{radar_sim::GroupName(group)} + std::string{role};
    for (std::size_t s = 0U; s < radar_sim::GroupEntry(group).nbr_of_signals; ++s) {
        if (radar_sim::SignalName(signals[s]) == name) {
            return {static_cast<std::size_t>(signals[s].value_relative_bit_offset),
                    signals[s].value_bit_length};
        }
    }
    return {};
}

// The field's raw value; none when the payload is too short for it.
std::optional<std::uint64_t> Read(const Field& field, const std::uint8_t* bytes,
                                  std::size_t length) noexcept {
    if (field.bits == 0U || field.bits > 64U || field.offset + field.bits > 8U * length) {
        return std::nullopt;
    }
    std::uint64_t value = 0U;
    for (std::size_t b = 0U; b < field.bits; ++b) {
        const std::size_t bit = field.offset + b;
        value |= static_cast<std::uint64_t>((bytes[bit / 8U] >> (bit % 8U)) & 1U) << b;
    }
    return value;
}

// The fields the tracker reads, found once in the signal database.
struct Layout {
    std::array<Field, radar_sim::kGroupCount> scan_id{};
    Field mid_range;
    std::array<std::optional<orx::e2e::Profile5Config>, radar_sim::kGroupCount> e2e{};

    Layout() : mid_range{FindField(radar_sim::kStatus1Group, "TimeStamp2")} {
        for (std::size_t group = 0U; group < radar_sim::kGroupCount; ++group) {
            scan_id[group] = FindField(group, "ScanID");
            e2e[group] = orx::e2e::Profile5ConfigOf(radar_sim::GroupEntry(group));
        }
    }
};

const Layout& TheLayout() {
    static const Layout layout;
    return layout;
}

bool CrcRight(std::size_t group, const std::uint8_t* bytes, std::size_t length) noexcept {
    const std::optional<orx::e2e::Profile5Config>& config = TheLayout().e2e[group];
    if (!config || length != config->length) {
        return false;
    }
    const std::size_t at = config->header_offset;
    const auto received = static_cast<std::uint16_t>(bytes[at] | bytes[at + 1U] << 8U);
    return received == orx::e2e::Profile5Crc(*config, bytes);
}

// The text and the JSON name of each ScanLoss, in the enumeration's order.
struct LossNames {
    std::string_view text;
    std::string_view name;
};
constexpr LossNames kLossNames[] = {
    {"overwritten before read", "overwritten_before_read"},
    {"expired", "expired"},
    {"not newer", "not_newer"},
    {"unexplained", "unexplained"},
    {"restart", "restart"},
    {"before a loss", "before_loss"},
};

LossNames NamesOf(ScanLoss loss) noexcept {
    const auto index = static_cast<std::size_t>(loss);
    return index < std::size(kLossNames) ? kLossNames[index] : kLossNames[3];
}

// Status group 1 this far behind the newest one is a radar restart to the HAL.
constexpr std::int64_t kFallBackUs = 1000000;

}  // namespace

std::string_view ToText(ScanLoss loss) noexcept {
    return NamesOf(loss).text;
}

std::string_view ToName(ScanLoss loss) noexcept {
    return NamesOf(loss).name;
}

void ScanTracker::OnPublication(std::size_t group, const std::uint8_t* bytes, std::size_t length,
                                std::int64_t t_us) {
    const std::optional<std::size_t> tracked = Tracked(group);
    if (!tracked) {
        return;
    }
    Pending pending{std::vector<std::uint8_t>(bytes, bytes + length), t_us};
    const std::lock_guard<std::mutex> lock{mutex_};
    if (!newest_publication_us_ || t_us > *newest_publication_us_) {
        newest_publication_us_ = t_us;
    }
    pending_[*tracked].push_back(std::move(pending));
}

void ScanTracker::OnCallBegin(std::int64_t t_us) {
    const std::lock_guard<std::mutex> lock{mutex_};
    ++call_;
    call_us_ = t_us;
    call_checked_ = false;
    call_loss_marked_ = false;
    call_restart_ = false;
    call_status1_.reset();
    touched_.clear();
}

void ScanTracker::Take(std::size_t tracked, std::size_t group, const Pending& pending, bool read) {
    const Layout& layout = TheLayout();
    const std::uint64_t bit = std::uint64_t{1} << tracked;
    const std::optional<std::uint64_t> scan_id =
        Read(layout.scan_id[group], pending.bytes.data(), pending.bytes.size());
    if (!scan_id) {
        return;
    }
    std::optional<std::size_t>& current = current_[*scan_id & 0xFFU];
    if (!current || (At(*current).claimed & bit) != 0U ||
        pending.t_us - At(*current).first_publication_us > kScanWindowUs) {
        Scan scan;
        scan.scan_id = static_cast<std::uint8_t>(*scan_id);
        scan.first_publication_us = pending.t_us;
        current = retired_ + scans_.size();
        scans_.push_back(scan);
    }
    Scan& scan = At(*current);
    scan.claimed |= bit;
    scan.intact |= bit;
    scan.last_publication_us = std::max(scan.last_publication_us, pending.t_us);
    if (group == radar_sim::kStatus1Group) {
        if (const auto mid = Read(layout.mid_range, pending.bytes.data(), pending.bytes.size())) {
            scan.mid_range = static_cast<std::int64_t>(*mid);
        }
    }
    if (read) {
        if (!scan.first_read_call) {
            scan.first_read_call = call_;
            scan.first_read_us = call_us_;
        }
        scan.last_read_call = call_;
        scan.last_read_us = call_us_;
    } else {
        scan.overwritten = true;
    }
    touched_.push_back(*current);
}

void ScanTracker::OnCheck(const GroupCheck& check) {
    const std::optional<std::size_t> tracked = Tracked(check.group);
    if (!tracked) {
        return;
    }
    const std::lock_guard<std::mutex> lock{mutex_};
    call_checked_ = true;
    if (check.status == orx::e2e::Profile5Status::kRepeated ||
        check.status == orx::e2e::Profile5Status::kWrongSequence) {
        call_restart_ = true;
    }
    if (check.status == orx::e2e::Profile5Status::kNoNewData) {
        return;  // nothing taken in
    }
    // The publication checked: the last one with the bytes checked.
    std::vector<Pending>& pending = pending_[*tracked];
    std::size_t taken = pending.size();
    for (std::size_t p = pending.size(); p > 0U; --p) {
        const std::vector<std::uint8_t>& bytes = pending[p - 1U].bytes;
        if (bytes.size() == check.length &&
            (check.length == 0U || std::equal(bytes.begin(), bytes.end(), check.payload))) {
            taken = p - 1U;
            break;
        }
    }
    if (taken == pending.size()) {
        return;  // not a publication the tracker was shown
    }
    for (std::size_t p = 0U; p < taken; ++p) {
        if (CrcRight(check.group, pending[p].bytes.data(), pending[p].bytes.size())) {
            Take(*tracked, check.group, pending[p], false);
        }
    }
    if (check.fresh()) {
        Take(*tracked, check.group, pending[taken], true);
        if (check.group == radar_sim::kStatus1Group) {
            const auto mid = Read(TheLayout().mid_range, pending[taken].bytes.data(),
                                  pending[taken].bytes.size());
            if (mid) {
                const auto stamp = static_cast<std::int64_t>(*mid);
                call_status1_ = stamp;
                if (newest_status1_ && *newest_status1_ > stamp &&
                    static_cast<std::uint64_t>(*newest_status1_) -
                            static_cast<std::uint64_t>(stamp) >
                        static_cast<std::uint64_t>(kFallBackUs)) {
                    call_restart_ = true;
                }
            }
        }
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(taken) + 1);
}

void ScanTracker::OnStatus(bool lost) {
    const std::lock_guard<std::mutex> lock{mutex_};
    // The status that marks a loss comes before the call reads anything; a
    // radar that reports the fault itself does so in a status read in the call.
    if (lost && !call_checked_) {
        call_loss_marked_ = true;
    }
}

void ScanTracker::OnPublished(std::uint8_t scan_id, std::int64_t mid_range_time_stamp) {
    const std::lock_guard<std::mutex> lock{mutex_};
    last_published_mid_range_ = mid_range_time_stamp;
    // The latest scan that the published record is: its id and time stamp.
    for (std::size_t index = scans_.size(); index > 0U; --index) {
        Scan& scan = scans_[index - 1U];
        if (scan.scan_id == scan_id && scan.mid_range == mid_range_time_stamp) {
            scan.published = true;
            break;
        }
    }
}

void ScanTracker::OnCallEnd() {
    const std::lock_guard<std::mutex> lock{mutex_};
    const bool drained = call_loss_marked_ && call_checked_;
    if (call_restart_ || drained) {
        discards_.push_back({call_, call_restart_ ? ScanLoss::kRestart : ScanLoss::kBeforeLoss});
        newest_status1_.reset();
    } else if (call_status1_ && (!newest_status1_ || *call_status1_ > *newest_status1_)) {
        newest_status1_ = call_status1_;
    }
    if (call_restart_ || call_loss_marked_) {
        last_published_mid_range_.reset();  // the next scan is a new time base
    }
    for (const std::size_t index : touched_) {
        Scan& scan = At(index);
        if (scan.complete || scan.claimed != kAllGroups || scan.intact != kAllGroups) {
            continue;
        }
        scan.complete = true;
        scan.published_mid_range = last_published_mid_range_;
    }
    touched_.clear();
    call_checked_ = false;
    call_loss_marked_ = false;
    call_restart_ = false;
    call_status1_.reset();
    Retire();
}

bool ScanTracker::Settled(const Scan& scan) const {
    // The HAL may still publish it.
    const std::int64_t last_seen = std::max(scan.last_publication_us, scan.last_read_us);
    if (call_us_ - last_seen <= kKeepUs || call_ - scan.last_read_call <= kKeepCalls) {
        return false;
    }
    // Pieces may still join it: it is the newest scan of its id, and a
    // publication within its window is unread or may still come.
    const std::optional<std::size_t>& current = current_[scan.scan_id];
    if (current && *current == retired_) {
        const std::int64_t window_end = scan.first_publication_us + kScanWindowUs;
        if (!newest_publication_us_ || *newest_publication_us_ <= window_end) {
            return false;
        }
        for (const std::vector<Pending>& pending : pending_) {
            if (!pending.empty() && pending.front().t_us <= window_end) {
                return false;
            }
        }
    }
    return true;
}

void ScanTracker::Retire() {
    bool retired_any = false;
    while (!scans_.empty() && Settled(scans_.front())) {
        const Scan& scan = scans_.front();
        if (scan.complete) {
            ++retired_counts_.complete;
            if (scan.published) {
                ++retired_counts_.published;
            } else {
                retired_counts_.not_published.push_back(
                    {scan.scan_id, scan.last_publication_us, ReasonOf(scan)});
            }
        }
        std::optional<std::size_t>& current = current_[scan.scan_id];
        if (current && *current == retired_) {
            current.reset();
        }
        scans_.pop_front();
        ++retired_;
        retired_any = true;
    }
    if (!retired_any || discards_.empty()) {
        return;
    }
    // The discarded calls before every kept scan's first read explain none.
    std::uint64_t first_call = call_;
    for (const Scan& scan : scans_) {
        if (scan.first_read_call) {
            first_call = std::min(first_call, *scan.first_read_call);
        }
    }
    discards_.erase(std::remove_if(discards_.begin(), discards_.end(),
                                   [first_call](const Discard& d) { return d.call < first_call; }),
                    discards_.end());
}

ScanLoss ScanTracker::ReasonOf(const Scan& scan) const {
    const auto discard =
        std::find_if(discards_.begin(), discards_.end(), [&scan](const Discard& d) {
            return scan.first_read_call && *scan.first_read_call <= d.call &&
                   d.call <= scan.last_read_call;
        });
    if (scan.overwritten) {
        return ScanLoss::kOverwrittenBeforeRead;
    }
    if (discard != discards_.end()) {
        return discard->reason;
    }
    if (scan.first_read_call && scan.last_read_us - scan.first_read_us > kScanOpenUs) {
        return ScanLoss::kExpired;
    }
    if (scan.mid_range && scan.published_mid_range &&
        *scan.mid_range <= *scan.published_mid_range) {
        return ScanLoss::kNotNewer;
    }
    return ScanLoss::kUnexplained;
}

ScanCounts ScanTracker::Counts() const {
    const std::lock_guard<std::mutex> lock{mutex_};
    ScanCounts counts = retired_counts_;
    for (const Scan& scan : scans_) {
        if (!scan.complete) {
            continue;
        }
        ++counts.complete;
        if (scan.published) {
            ++counts.published;
            continue;
        }
        counts.not_published.push_back({scan.scan_id, scan.last_publication_us, ReasonOf(scan)});
    }
    return counts;
}

}  // namespace fsrl::tool
