// ScanTracker: which scans reached the HAL complete and intact, and what
// became of them.
//
// It follows the 42 groups that make up a scan (the 40 detection groups and
// the two status groups) from their publication to the E2E check of the
// HAL's read that took them in, as the processing call's stream shows it
// (HalEvents: call begin, checks, publications, call end):
// - a check with new data took in the publication whose bytes it checked;
//   the publications of that group before it were overwritten before read;
// - a publication is intact when that check accepted it, or, overwritten
//   before read, when its length and CRC are right. Only an intact
//   publication is taken for a piece of the scan its bytes name: the scan id
//   of a rejected one may be the corrupted byte.
// A scan is the 42 publications with one scan id (a new one begins when a
// group comes again, or more than 5 s after the first publication). It
// arrived complete when all 42 are intact. It was published when the HAL
// published detections whose scan id and mid-range time stamp are its own,
// in whichever call. Otherwise the reason is the first of: overwritten
// before read; restart (a call that read a piece of it, or came between its
// pieces, was one the HAL takes for a radar restart and so used nothing: a
// group in it was rejected for its counter, repeated or out of sequence, or
// status group 1 in it lay more than 1 s behind the newest one); before a
// loss (such a call was the one that found the radar lost: its published
// status marked the loss before it read the groups, which it then dropped);
// expired (its groups were read over more than 1 s, longer than the HAL
// keeps a scan open); not newer (its mid-range time stamp is not above that
// of the scan published last when it completed, no restart or loss coming
// between); unexplained (none of these: the HAL should have published it).
//
// Memory: a scan's record is kept while it can still change: while pieces
// may still join it (it is the newest scan of its id, within 5 s of its
// first publication, or publications of that time are still unread), and
// while the HAL may still publish it (until 10 s of call time and 100 calls
// after its last piece came or was read: far longer than the 1 s the HAL
// keeps a scan). Then it leaves only its count and, when it was complete
// and not published, its entry in the list. Publications are taken to come
// in time order, as every source gives them.
//
// Threads: every member may be called from any thread (in `fsrl run` the
// radar's thread publishes while the HAL's thread processes).
#ifndef FSRL_TOOL_SCAN_TRACKER_H
#define FSRL_TOOL_SCAN_TRACKER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "fsrl/tool/hal_driver.h"

namespace fsrl::tool {

enum class ScanLoss {
    kOverwrittenBeforeRead,
    kExpired,
    kNotNewer,
    kUnexplained,
    kRestart,
    kBeforeLoss,
};

// "overwritten before read", "expired", "not newer", "unexplained",
// "restart", "before a loss".
[[nodiscard]] std::string_view ToText(ScanLoss loss) noexcept;
// The same with underscores, for JSON.
[[nodiscard]] std::string_view ToName(ScanLoss loss) noexcept;

// A scan that arrived complete and was not published.
struct LostScan {
    std::uint8_t scan_id{0U};
    std::int64_t t_us{0};  // its last publication
    ScanLoss reason{ScanLoss::kUnexplained};
    bool operator==(const LostScan& other) const noexcept {
        return scan_id == other.scan_id && t_us == other.t_us && reason == other.reason;
    }
};

struct ScanCounts {
    std::uint64_t complete{0U};
    std::uint64_t published{0U};          // of the complete ones
    std::vector<LostScan> not_published;  // in the order the scans began
};

class ScanTracker {
  public:
    // A publication of group `group` (the group index) at `t_us`, `length`
    // bytes at `bytes`. Groups other than the 42 are ignored.
    void OnPublication(std::size_t group, const std::uint8_t* bytes, std::size_t length,
                       std::int64_t t_us);
    // A processing call begins at `t_us`.
    void OnCallBegin(std::int64_t t_us);
    // The E2E check of a read in the call now running.
    void OnCheck(const GroupCheck& check);
    // The HAL published a status in the call now running; `lost`: marked
    // communication faulty.
    void OnStatus(bool lost);
    // The HAL published a scan in the call now running.
    void OnPublished(std::uint8_t scan_id, std::int64_t mid_range_time_stamp);
    // The processing call has ended.
    void OnCallEnd();

    [[nodiscard]] ScanCounts Counts() const;

  private:
    static constexpr std::size_t kTracked = 42U;
    static constexpr std::uint64_t kAllGroups = (std::uint64_t{1} << kTracked) - 1U;

    struct Scan {
        std::uint8_t scan_id{0U};
        std::int64_t first_publication_us{0};
        std::int64_t last_publication_us{0};
        std::uint64_t claimed{0U};  // groups with a publication of this scan
        std::uint64_t intact{0U};
        bool overwritten{false};
        // The calls (by number) and times of its first and last read.
        std::optional<std::uint64_t> first_read_call;
        std::uint64_t last_read_call{0U};
        std::int64_t first_read_us{0};
        std::int64_t last_read_us{0};
        std::optional<std::int64_t> mid_range;  // from status group 1
        bool complete{false};
        bool published{false};
        // The mid-range time stamp published last when it completed.
        std::optional<std::int64_t> published_mid_range;
    };
    struct Pending {
        std::vector<std::uint8_t> bytes;
        std::int64_t t_us{0};
    };
    // A call that used none of its groups and emptied the scans in collection.
    struct Discard {
        std::uint64_t call;
        ScanLoss reason;  // kRestart or kBeforeLoss
    };

    // Takes `pending` as a piece of its scan: read by the call now running,
    // or overwritten before read.
    void Take(std::size_t tracked, std::size_t group, const Pending& pending, bool read);
    // Why a complete scan that was not published was not.
    [[nodiscard]] ScanLoss ReasonOf(const Scan& scan) const;
    // Whether the oldest scan kept can no longer change the counts.
    [[nodiscard]] bool Settled(const Scan& scan) const;
    // Counts the settled scans and lets their records go.
    void Retire();
    [[nodiscard]] Scan& At(std::size_t index) { return scans_[index - retired_]; }

    mutable std::mutex mutex_;
    // The scans kept, in the order they began; the first is scan number retired_.
    std::deque<Scan> scans_;
    std::size_t retired_{0U};
    ScanCounts retired_counts_;
    // The newest publication seen.
    std::optional<std::int64_t> newest_publication_us_;
    std::array<std::optional<std::size_t>, 256> current_{};
    std::array<std::vector<Pending>, kTracked> pending_{};
    std::vector<Discard> discards_;
    std::optional<std::int64_t> last_published_mid_range_;
    std::optional<std::int64_t> newest_status1_;
    // The call now running.
    std::uint64_t call_{0U};
    std::int64_t call_us_{0};
    bool call_checked_{false};
    bool call_loss_marked_{false};
    bool call_restart_{false};
    std::optional<std::int64_t> call_status1_;
    std::vector<std::size_t> touched_;
};

}  // namespace fsrl::tool

#endif  // FSRL_TOOL_SCAN_TRACKER_H
