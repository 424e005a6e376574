// A reference model of what the HAL publishes, written from the publication
// rules a client relies on and independent of the HAL's code:
//
// - Reads. Every call that is not in a communication loss reads status group
//   1, status group 2 and the 40 detection groups (bus groups 50, 51, 0..39).
//   A read is new (a publication that passed its E2E Profile 5 check), nothing
//   new (no publication since the last read: it fails when the group's last
//   new publication was rejected or none was ever accepted) or rejected. A
//   second call within one task reads every group as nothing new. Only new
//   reads are used; a call with a failed read returns kFailure and warns once.
// - Communication. The first call checks, later calls check once 1000 ms have
//   passed since the last check, and every call checks while the radar is
//   lost. The supervisor reports the radar lost once nothing of its domain
//   was published for its alive timeout. A call that finds it lost marks the
//   published status and notifies it once, and reads (drains) every group
//   without using any and closes every slot. Each check also notifies the
//   service-mode subscribers when the mode differs from the one of the check
//   before.
// - Restart signs. Any group read rejected for its counter (repeated or out
//   of sequence: after a restart the first publication read of every group
//   is), or status group 1 passing with a time stamp more than 1000 ms behind
//   the newest one used: the call uses none of its reads and closes every
//   slot. A counter break on a drained read is none.
// - Slots. A piece goes to the slot of the scan id it carries; the slot is
//   reopened empty when it is older than 1000 ms (whole milliseconds,
//   truncated) or already holds that piece.
// - Publication. A complete slot is taken over when its time stamp is above
//   0 and newer than the published one, more than 1000 ms behind it, or it is
//   the first complete one after a loss or restart sign; of the slots of one
//   kind that complete in one call only the newest may start a new time base.
//
// The model is fed the publications that reached the bus and the processing
// calls, in time order, and says for each call what the HAL must return and
// publish, record by record: which scan each piece of a record came from.
// Scans are named by a serial number of the test's own, since scan ids repeat.
//
// Plain value type, one thread.
#ifndef TESTS_HAL_DELIVERY_MODEL_H
#define TESTS_HAL_DELIVERY_MODEL_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace fsrl_test::delivery {

// Times of the test's simulated clock, in microseconds.
using Micros = std::int64_t;

struct ModelRules {
    Micros alive_timeout_us{250'000};
    Micros check_interval_us{1'000'000};
    // A complete record whose time stamp lies more than this behind the
    // published one starts a new time base; status group 1 that far behind
    // the newest one used is a restart sign (time stamps are microseconds).
    std::int64_t new_time_base_behind{1'000'000};
    // A slot whose first piece was stored longer ago than this is reopened:
    // elapsed milliseconds, truncated, above 1000.
    Micros slot_age_limit_us{1'000'999};
};

// What one publication carried, as the radar meant it.
struct ScanFacts {
    std::uint32_t serial{0U};
    std::uint32_t run{0U};  // the radar's run: counts its restarts
    std::uint8_t scan_id{0U};
    std::uint64_t time_stamp{0U};  // mid-range (status group 1's time stamp 2)
};

// Which scan each piece of a detection record came from.
struct DetectionPieces {
    std::array<std::uint32_t, 40> groups{};
    std::uint32_t status1{0U};
    bool operator==(const DetectionPieces& other) const {
        return groups == other.groups && status1 == other.status1;
    }
};
struct StatusPieces {
    std::uint32_t status1{0U};
    std::uint32_t status2{0U};
    bool operator==(const StatusPieces& other) const {
        return status1 == other.status1 && status2 == other.status2;
    }
};

// One record that a call publishes.
template <typename Pieces>
struct Delivery {
    Pieces pieces{};
    std::uint8_t scan_id{0U};
    bool required{true};  // false: an older record of the same call, may be left out
};
using DetectionDelivery = Delivery<DetectionPieces>;
using StatusDelivery = Delivery<StatusPieces>;

enum class ServiceMode { kInactive, kActive };

struct CallExpectation {
    bool checks{false};              // asks the supervisor
    bool communication_lost{false};  // marks the status, notifies once
    bool drains{false};              // a call of a loss: reads, uses nothing
    bool restart_sign{false};        // reads, uses nothing, closes the slots
    bool success{true};              // kSuccess, else kFailure (read warning rate-limited)
    bool service_mode_notified{false};
    std::vector<DetectionDelivery> detections;
    std::vector<StatusDelivery> statuses;
    // With communication_lost: the status that is marked (none before any).
    std::optional<StatusDelivery> marked;
};

// Profile 5 receiver of one group, from the profile's rules: the last
// accepted counter (0xFF at start), the CRC over the payload after the CRC
// field and then the Data ID, low byte first.
class Profile5Receiver {
  public:
    enum class Verdict { kOk, kError, kRepeated, kWrongSequence };

    Profile5Receiver(std::size_t length, std::uint16_t data_id, std::uint8_t max_delta_counter)
        : length_{length}, data_id_{data_id}, max_delta_counter_{max_delta_counter} {}

    // Checks one new message and moves the state.
    Verdict Check(const std::vector<std::uint8_t>& bytes);
    // True for OK and OKSOMELOST.
    bool Accept(const std::vector<std::uint8_t>& bytes) { return Check(bytes) == Verdict::kOk; }

    static std::uint16_t Crc16(const std::uint8_t* data, std::size_t length, std::uint16_t crc);

  private:
    std::size_t length_;
    std::uint16_t data_id_;
    std::uint8_t max_delta_counter_;
    std::uint8_t counter_{0xFFU};
};

class DeliveryModel {
  public:
    // Bus group indices of the groups the HAL reads: 0..39 detections,
    // 50 and 51 the status groups; 40..49 (objects) only keep the radar alive.
    static constexpr std::size_t kGroups = 52U;
    static constexpr std::size_t kDetectionGroups = 40U;
    static constexpr std::size_t kStatus1 = 50U;
    static constexpr std::size_t kStatus2 = 51U;

    explicit DeliveryModel(const ModelRules& rules);

    // The supervisor starts watching the radar.
    void StartWatch(Micros t_us);
    // A publication that reached the bus, with the bytes the bus delivers.
    void Publish(Micros t_us, std::size_t group, const ScanFacts& facts,
                 std::vector<std::uint8_t> bytes);
    void RequestServiceMode(ServiceMode mode) { requested_mode_ = mode; }
    // A processing call; `same_task` when the call before ran in the same task.
    CallExpectation Call(Micros t_us, bool same_task = false);

    // What each scan's pieces went through, for the promise's own checks.
    struct ScanReads {
        int accepted{0};  // pieces (of the 42 read groups) read new and accepted
        int spoiled{0};   // pieces rejected, drained, or overwritten before a read
        Micros first_read{0};
        Micros last_read{0};
    };
    [[nodiscard]] const std::map<std::uint32_t, ScanReads>& scan_reads() const noexcept {
        return reads_;
    }
    // Runs whose first status group 1 read passed its E2E check: restarts
    // that the counters do not show.
    [[nodiscard]] const std::vector<std::uint32_t>& invisible_runs() const noexcept {
        return invisible_runs_;
    }
    // Of those, runs whose status group 1 was used after one of an older run
    // without a restart sign (its time stamps fell back by 1000 ms or less):
    // restarts the HAL cannot tell from scans out of order.
    [[nodiscard]] const std::vector<std::uint32_t>& unnoticed_runs() const noexcept {
        return unnoticed_runs_;
    }

  private:
    struct Pending {
        ScanFacts facts;
        std::vector<std::uint8_t> bytes;
        bool read{false};
    };
    struct Receiver {
        Profile5Receiver e2e;
        bool last_accepted{false};  // the last new publication passed
    };
    template <std::size_t N>
    struct Slot {
        bool open{false};
        Micros opened{0};
        std::array<std::optional<ScanFacts>, N> pieces{};
    };
    using DetectionSlot = Slot<41>;  // 0..39 detection groups, 40 status 1
    using StatusSlot = Slot<2>;      // 0 status 1, 1 status 2
    template <typename Pieces>
    struct Published {
        std::optional<Delivery<Pieces>> record;
        std::int64_t time_stamp{0};
        bool new_time_base{false};  // the next complete one starts a new time base
    };
    enum class Read { kNew, kNothingNew, kFailedNothingNew, kRejectedContent, kRejectedCounter };

    Read ReadGroup(std::size_t group, bool same_task, Micros t_us);
    template <std::size_t N>
    void Store(Slot<N>& slot, std::size_t piece, const ScanFacts& facts, Micros t_us) const;
    void CloseSlots();
    void NewTimeBase();
    void Spoil(std::uint32_t serial);
    std::vector<DetectionDelivery> CompleteDetections();
    std::vector<StatusDelivery> CompleteStatuses();
    template <typename Pieces>
    std::vector<Delivery<Pieces>> TakeOver(
        std::vector<std::pair<std::int64_t, Delivery<Pieces>>> complete, Published<Pieces>& state);

    ModelRules rules_;
    std::vector<Receiver> receivers_;
    std::array<std::optional<Pending>, kGroups> pending_{};
    std::array<std::optional<ScanFacts>, kGroups> last_read_{};  // this call's new reads
    std::array<DetectionSlot, 256> detection_slots_{};
    std::array<StatusSlot, 256> status_slots_{};
    Published<DetectionPieces> detections_;
    Published<StatusPieces> status_;
    std::optional<std::int64_t> newest_status1_;
    std::optional<std::uint32_t> newest_status1_run_;
    std::map<std::uint32_t, ScanReads> reads_;
    std::vector<std::uint32_t> unnoticed_runs_;
    std::vector<std::uint32_t> invisible_runs_;
    std::uint32_t status1_run_read_{0U};

    std::optional<Micros> watch_start_;
    std::optional<Micros> last_publication_;
    std::optional<Micros> last_check_;
    bool lost_{false};
    ServiceMode requested_mode_{ServiceMode::kInactive};
    ServiceMode checked_mode_{ServiceMode::kInactive};
};

}  // namespace fsrl_test::delivery

#endif  // TESTS_HAL_DELIVERY_MODEL_H
