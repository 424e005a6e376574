// Tests of the scan tracker behind the summary's count of complete scans: the
// radar's own payloads (scan id, mid-range time stamp and CRC encoded by the
// signal database) fed as publications, processing calls with the HAL's
// rejections and publications, and the scans it counts complete, published
// and lost, with the reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fsrl/radar_sim/scan_encoder.h"
#include "fsrl/radar_sim/signal_database.h"
#include "fsrl/tool/scan_tracker.h"

namespace {

using fsrl::radar_sim::kFirstObjectGroup;
using fsrl::radar_sim::kGroupCount;
using fsrl::radar_sim::kStatus1Group;
using fsrl::radar_sim::kStatus2Group;
using fsrl::tool::LostScan;
using fsrl::tool::ScanLoss;
using fsrl::tool::ScanTracker;
using orx::afw::core::ErrorCode;
using orx::afw::core::SignalPropertyStatusCode;

constexpr std::int64_t kMs = 1000;

// The 42 groups of a scan, in the radar's order.
std::vector<std::size_t> ScanGroups() {
    std::vector<std::size_t> groups;
    for (std::size_t g = 0U; g < kFirstObjectGroup; ++g) {
        groups.push_back(g);
    }
    groups.push_back(kStatus1Group);
    groups.push_back(kStatus2Group);
    return groups;
}

// A tracker and the radar's encoder, which protects every group it encodes,
// and the stream of a processing call as the HAL's reads would give it: each
// of the 42 groups checked once, a group published since the last call with
// new data (accepted unless the call rejects it), the others without.
class Session {
  public:
    // Publishes `groups` of scan `scan_id` with mid-range time stamp `mid` at `t_us`;
    // `corrupt` gets a flipped bit.
    void Publish(std::uint8_t scan_id, std::uint64_t mid, std::int64_t t_us,
                 const std::vector<std::size_t>& groups = ScanGroups(),
                 std::optional<std::size_t> corrupt = std::nullopt) {
        fsrl::radar_sim::RadarScanValues values{};
        values.scan_id = scan_id;
        values.status1.time_stamp_mid = mid;
        for (const std::size_t group : groups) {
            std::vector<std::uint8_t> payload(fsrl::radar_sim::GroupPayloadLength(group));
            ASSERT_FALSE(
                encoder_.ProtectGroup(group, values, {payload.data(), payload.size()}).IsError());
            if (corrupt == group) {
                payload[5] ^= 0x10U;
            }
            Deliver(group, payload, t_us);
        }
    }
    void Deliver(std::size_t group, const std::vector<std::uint8_t>& payload, std::int64_t t_us) {
        sut_.OnPublication(group, payload.data(), payload.size(), t_us);
        if (group < bus_.size()) {
            bus_[group] = payload;
            fresh_[group] = true;
        }
    }
    // A processing call that reads the bus, with the groups the HAL rejected in it (for
    // their CRC, or, `restart`, for their counter) and the scans it published; `radar_fault`:
    // it published a status in which the radar reports a communication fault.
    void Call(std::int64_t t_us, std::initializer_list<std::size_t> rejected = {},
              std::initializer_list<std::pair<std::uint8_t, std::int64_t>> published = {},
              bool restart = false, bool radar_fault = false) {
        sut_.OnCallBegin(t_us);
        Checks(rejected, restart);
        if (radar_fault) {
            sut_.OnStatus(true);  // the radar's own status, read in the call
        }
        for (const auto& [scan_id, mid] : published) {
            sut_.OnPublished(scan_id, mid);
        }
        sut_.OnCallEnd();
    }
    // A call during a loss: it marks the status and reads nothing; `drain`: it is the one
    // that found the loss and reads every group once.
    void LossCall(std::int64_t t_us, bool drain = false) {
        sut_.OnCallBegin(t_us);
        sut_.OnStatus(true);
        if (drain) {
            Checks({}, false);
        }
        sut_.OnCallEnd();
    }

    [[nodiscard]] fsrl::tool::ScanCounts Counts() const { return sut_.Counts(); }
    ScanTracker& sut() { return sut_; }

  private:
    void Checks(std::initializer_list<std::size_t> rejected, bool restart) {
        std::vector<std::size_t> order{kStatus1Group, kStatus2Group};
        for (std::size_t g = 0U; g < kFirstObjectGroup; ++g) {
            order.push_back(g);
        }
        for (const std::size_t group : order) {
            fsrl::tool::GroupCheck check;
            check.group = group;
            if (fresh_[group]) {
                const bool bad =
                    std::find(rejected.begin(), rejected.end(), group) != rejected.end();
                check.status = !bad      ? orx::e2e::Profile5Status::kOk
                               : restart ? orx::e2e::Profile5Status::kWrongSequence
                                         : orx::e2e::Profile5Status::kError;
                check.code = bad ? ErrorCode::kFailure : ErrorCode::kSuccess;
                check.extended = !bad      ? SignalPropertyStatusCode::kE2eOk
                                 : restart ? SignalPropertyStatusCode::kE2eWrongSequence
                                           : SignalPropertyStatusCode::kE2eWrongCRC;
                check.payload = bus_[group].data();
                check.length = bus_[group].size();
            } else {
                check.status = orx::e2e::Profile5Status::kNoNewData;
                check.extended = SignalPropertyStatusCode::kE2eNoNewData;
            }
            fresh_[group] = false;
            sut_.OnCheck(check);
        }
    }

    fsrl::radar_sim::ScanEncoder encoder_;
    ScanTracker sut_;
    std::array<std::vector<std::uint8_t>, kGroupCount> bus_{};
    std::array<bool, kGroupCount> fresh_{};
};

class ScanTrackerTest : public ::testing::Test, public Session {};

TEST_F(ScanTrackerTest, CountsEachCompleteScanAndWhatBecameOfIt) {
    struct Case {
        const char* label;
        std::function<void(Session&)> run;
        std::uint64_t complete;
        std::uint64_t published;
        std::vector<LostScan> lost;
    };
    const std::vector<Case> cases = {
        {"read and published",
         [](Session& t) {
             t.Publish(1, 100, 0);
             t.Call(10 * kMs, {}, {{1, 100}});
         },
         1U,
         1U,
         {}},
        {"published in a later call than the one that read its last group",
         [](Session& t) {
             t.Publish(1, 100, 0);
             t.Call(10 * kMs);
             t.Call(20 * kMs, {}, {{1, 100}});
         },
         1U,
         1U,
         {}},
        {"the detections of another scan with the same id are not it",
         [](Session& t) {
             t.Publish(1, 100, 0);
             t.Call(10 * kMs, {}, {{1, 99}});
         },
         1U,
         0U,
         {{1, 0, ScanLoss::kUnexplained}}},
        {"split over calls, published when the status groups complete it",
         [](Session& t) {
             t.Publish(1, 100, 0, {0, 1, 2});
             t.Call(10 * kMs);
             std::vector<std::size_t> rest = ScanGroups();
             rest.erase(rest.begin(), rest.begin() + 3);
             t.Publish(1, 100, 15 * kMs, rest);
             t.Call(20 * kMs, {}, {{1, 100}});
         },
         1U,
         1U,
         {}},
        {"a group rejected by the HAL: not complete",
         [](Session& t) {
             t.Publish(1, 100, 0);
             t.Call(10 * kMs, {7});
         },
         0U,
         0U,
         {}},
        {"a rejection of a group with nothing new costs nothing",
         [](Session& t) {
             t.Publish(1, 100, 0);
             t.Call(10 * kMs, {}, {{1, 100}});
             t.Call(20 * kMs, {7, kStatus2Group});
         },
         1U,
         1U,
         {}},
        {"a group missing: not complete",
         [](Session& t) {
             std::vector<std::size_t> groups = ScanGroups();
             groups.erase(groups.begin() + 12);
             t.Publish(1, 100, 0, groups);
             t.Call(10 * kMs);
         },
         0U,
         0U,
         {}},
        {"the older of two completed in one call",
         [](Session& t) {
             std::vector<std::size_t> detections = ScanGroups();
             detections.resize(kFirstObjectGroup);
             t.Publish(1, 200, 0, detections);
             t.Publish(2, 100, 1 * kMs, {kStatus1Group, kStatus2Group});
             t.Call(10 * kMs);
             t.Publish(1, 200, 15 * kMs, {kStatus1Group, kStatus2Group});
             t.Publish(2, 100, 16 * kMs, detections);
             t.Call(20 * kMs, {}, {{1, 200}});
         },
         2U,
         1U,
         {{2, 16 * kMs, ScanLoss::kNotNewer}}},
        {"older than the published scan",
         [](Session& t) {
             t.Publish(1, 200, 0);
             t.Call(10 * kMs, {}, {{1, 200}});
             t.Publish(2, 150, 50 * kMs);
             t.Call(60 * kMs);
         },
         2U,
         1U,
         {{2, 50 * kMs, ScanLoss::kNotNewer}}},
        {"its groups read more than a second apart",
         [](Session& t) {
             t.Publish(1, 100, 0, {0});
             t.Call(10 * kMs);
             std::vector<std::size_t> rest = ScanGroups();
             rest.erase(rest.begin());
             t.Publish(1, 100, 1100 * kMs, rest);
             t.Call(1110 * kMs);
         },
         1U,
         0U,
         {{1, 1100 * kMs, ScanLoss::kExpired}}},
        {"never published, for no reason the tracker knows",
         [](Session& t) {
             t.Publish(1, 100, 0);
             t.Call(10 * kMs);
         },
         1U,
         0U,
         {{1, 0, ScanLoss::kUnexplained}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Session session;
        c.run(session);
        const fsrl::tool::ScanCounts counts = session.Counts();
        EXPECT_EQ(counts.complete, c.complete);
        EXPECT_EQ(counts.published, c.published);
        EXPECT_EQ(counts.not_published, c.lost);
    }
}

TEST_F(ScanTrackerTest, APublicationReplacedBeforeACallReadItWasOverwrittenBeforeRead) {
    // Scan 1 is whole on the bus, but scan 2 replaces every group before the first call.
    Publish(1, 100, 0);
    Publish(2, 200, 50 * kMs);
    Call(60 * kMs, {}, {{2, 200}});
    fsrl::tool::ScanCounts counts = Counts();
    EXPECT_EQ(counts.complete, 2U);
    EXPECT_EQ(counts.published, 1U);
    EXPECT_EQ(counts.not_published,
              (std::vector<LostScan>{{1, 0, ScanLoss::kOverwrittenBeforeRead}}));

    // A replaced publication with a wrong CRC did not arrive intact: its scan is not complete.
    Publish(3, 300, 100 * kMs, ScanGroups(), 4U);
    Publish(4, 400, 150 * kMs);
    Call(160 * kMs, {}, {{4, 400}});
    counts = Counts();
    EXPECT_EQ(counts.complete, 3U);
    EXPECT_EQ(counts.published, 2U);
}

TEST_F(ScanTrackerTest, CallsThatReadNothingLeaveThePublicationsForTheNextThatReads) {
    Publish(1, 100, 0);
    LossCall(10 * kMs);
    LossCall(20 * kMs);
    Call(30 * kMs, {}, {{1, 100}});
    const fsrl::tool::ScanCounts counts = Counts();
    EXPECT_EQ(counts.complete, 1U);
    EXPECT_EQ(counts.published, 1U);
}

TEST_F(ScanTrackerTest, AScanIdComingAgainBeginsANewScan) {
    // The same id at once, from a radar that restarted.
    Publish(7, 100, 0);
    Call(10 * kMs, {}, {{7, 100}});
    Publish(7, 50, 20 * kMs);
    Call(30 * kMs);
    // A scan without group 0, and group 0 with its id more than 5 s later: a scan of its own,
    // which does not complete the old one.
    std::vector<std::size_t> without_first = ScanGroups();
    without_first.erase(without_first.begin());
    Publish(9, 300, 100 * kMs, without_first);
    Call(110 * kMs);
    Publish(9, 300, 5200 * kMs, {0});
    Call(5210 * kMs);
    const fsrl::tool::ScanCounts counts = Counts();
    EXPECT_EQ(counts.complete, 2U);
    EXPECT_EQ(counts.published, 1U);
    EXPECT_EQ(counts.not_published, (std::vector<LostScan>{{7, 20 * kMs, ScanLoss::kNotNewer}}));
}

TEST_F(ScanTrackerTest, OtherGroupsAndDeliveriesTooShortForAScanIdCountForNothing) {
    // Object groups are no part of a scan.
    std::vector<std::uint8_t> object(fsrl::radar_sim::GroupPayloadLength(kFirstObjectGroup));
    sut().OnPublication(kFirstObjectGroup, object.data(), object.size(), 0);
    sut().OnPublication(kGroupCount, object.data(), object.size(), 0);
    // A delivery of two bytes carries no scan id, but it replaces the group's last publication.
    Publish(1, 100, 0);
    const std::uint8_t two[2] = {1U, 2U};
    Deliver(0U, {two, two + sizeof two}, 1 * kMs);
    Call(10 * kMs, {0U}, {});
    const fsrl::tool::ScanCounts counts = Counts();
    EXPECT_EQ(counts.complete, 1U);
    EXPECT_EQ(counts.not_published,
              (std::vector<LostScan>{{1, 0, ScanLoss::kOverwrittenBeforeRead}}));
}

// What the stream shows decides: the scans a publication names by its
// record, a rejected publication's scan id counts for nothing, and the calls
// that used none of their groups explain the scans they cost.
TEST_F(ScanTrackerTest, FollowsTheStreamOfEachCall) {
    std::vector<std::size_t> detections_and_status1 = ScanGroups();
    detections_and_status1.pop_back();
    struct Case {
        const char* label;
        std::function<void(Session&)> run;
        std::uint64_t complete;
        std::uint64_t published;
        std::vector<LostScan> lost;
    };
    const std::vector<Case> cases = {
        {"detections published one call before status group 2 completes the scan",
         [&](Session& t) {
             t.Publish(1, 100, 0, detections_and_status1);
             t.Call(1 * kMs, {}, {{1, 100}});
             t.Publish(1, 100, 2 * kMs, {kStatus2Group});
             t.Call(3 * kMs);
         },
         1U,
         1U,
         {}},
        {"a rejected publication whose scan id reads 2 does not split scan 2",
         [](Session& t) {
             t.Publish(2, 100, 0, {0U}, 0U);
             t.Call(10 * kMs, {0U});
             t.Publish(2, 200, 50 * kMs);
             t.Call(60 * kMs, {}, {{2, 200}});
         },
         1U,
         1U,
         {}},
        {"completed in a call that a counter rejection makes a restart",
         [&](Session& t) {
             t.Publish(1, 100, 0, detections_and_status1);
             t.Call(10 * kMs);
             t.Publish(1, 100, 20 * kMs, {kStatus2Group});
             t.Publish(9, 900, 30 * kMs, {5U});
             t.Call(40 * kMs, {5U}, {}, true);
         },
         1U,
         0U,
         {{1, 20 * kMs, ScanLoss::kRestart}}},
        {"status group 1 more than 1 s behind the newest one is a restart",
         [&](Session& t) {
             t.Publish(1, 5000000, 0);
             t.Call(10 * kMs, {}, {{1, 5000000}});
             t.Publish(2, 3000000, 50 * kMs, detections_and_status1);
             t.Call(60 * kMs);
             t.Publish(2, 3000000, 70 * kMs, {kStatus2Group});
             t.Call(80 * kMs);
         },
         2U,
         1U,
         {{2, 70 * kMs, ScanLoss::kRestart}}},
        {"pieces read before the call that found a loss and dropped the rest",
         [&](Session& t) {
             t.Publish(1, 100, 0, detections_and_status1);
             t.Call(10 * kMs);
             t.Publish(1, 100, 20 * kMs, {kStatus2Group});
             t.LossCall(300 * kMs, true);
         },
         1U,
         0U,
         {{1, 20 * kMs, ScanLoss::kBeforeLoss}}},
        {"a communication fault that the radar reports is no loss",
         [&](Session& t) {
             t.Publish(1, 200, 0);
             t.Call(10 * kMs, {}, {{1, 200}});
             t.Publish(2, 100, 20 * kMs, detections_and_status1);
             t.Call(30 * kMs, {}, {}, false, true);
             t.Publish(2, 100, 40 * kMs, {kStatus2Group});
             t.Call(50 * kMs, {}, {}, false, true);
         },
         2U,
         1U,
         {{2, 40 * kMs, ScanLoss::kNotNewer}}},
        {"after a loss the first complete scan is a new time base, not older",
         [&](Session& t) {
             t.Publish(1, 200, 0);
             t.Call(10 * kMs, {}, {{1, 200}});
             t.LossCall(300 * kMs);
             t.Publish(2, 100, 400 * kMs);
             t.Call(410 * kMs);
         },
         2U,
         1U,
         {{2, 400 * kMs, ScanLoss::kUnexplained}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Session session;
        c.run(session);
        const fsrl::tool::ScanCounts counts = session.Counts();
        EXPECT_EQ(counts.complete, c.complete);
        EXPECT_EQ(counts.published, c.published);
        EXPECT_EQ(counts.not_published, c.lost);
    }
}

// A long run, far beyond the time the tracker keeps a scan's record, with
// scan ids reused every 4 scans (as after restarts) and publications that
// come 6 scans late, when the id already names a newer scan: the counts and
// the list of lost scans are those of a model of the schedule kept apart
// from the tracker, every scan's fate decided up front.
TEST_F(ScanTrackerTest, ALongRunKeepsEveryLostScanAndEveryCount) {
    constexpr int kScans = 1500;  // 75 s
    constexpr int kLateBy = 6;
    enum class Fate { kPublished, kPublishedLate, kUnpublished, kNotNewer, kIncomplete };
    const auto fate_of = [](int n) {
        if (n % 53 == 7) {
            return Fate::kIncomplete;
        }
        if (n % 37 == 5) {
            return Fate::kUnpublished;
        }
        if (n % 41 == 3) {
            return Fate::kNotNewer;
        }
        return n % 5 == 1 ? Fate::kPublishedLate : Fate::kPublished;
    };
    std::uint64_t complete = 0U;
    std::uint64_t published = 0U;
    std::vector<LostScan> lost;
    std::uint64_t last_mid = 0U;
    // Late publications by the scan whose second call makes them.
    std::vector<std::vector<std::pair<std::uint8_t, std::int64_t>>> due(kScans + kLateBy + 1);
    for (int n = 0; n < kScans + kLateBy; ++n) {
        const std::int64_t t_us = std::int64_t{n} * 50 * kMs;
        std::vector<std::pair<std::uint8_t, std::int64_t>> now = due[static_cast<std::size_t>(n)];
        if (n < kScans) {
            const Fate fate = fate_of(n);
            const auto id = static_cast<std::uint8_t>(n % 4);
            // A scan not newer repeats the time stamp of the scan published last.
            const std::uint64_t mid =
                fate == Fate::kNotNewer ? last_mid : 1000000U + 50000U * static_cast<unsigned>(n);
            Publish(id, mid, t_us, ScanGroups(),
                    fate == Fate::kIncomplete ? std::optional<std::size_t>{3U} : std::nullopt);
            Call(t_us + 10 * kMs, fate == Fate::kIncomplete ? std::initializer_list<std::size_t>{3U}
                                                            : std::initializer_list<std::size_t>{});
            if (fate == Fate::kPublished) {
                now.emplace_back(id, static_cast<std::int64_t>(mid));
            } else if (fate == Fate::kPublishedLate) {
                due[static_cast<std::size_t>(n) + static_cast<std::size_t>(kLateBy)].emplace_back(
                    id, static_cast<std::int64_t>(mid));
            }
            if (fate != Fate::kIncomplete) {
                ++complete;
            }
            if (fate == Fate::kUnpublished) {
                lost.push_back({id, t_us, ScanLoss::kUnexplained});
            } else if (fate == Fate::kNotNewer) {
                lost.push_back({id, t_us, ScanLoss::kNotNewer});
            }
        }
        // The publications come in a call with nothing new, after the scan's own.
        sut().OnCallBegin(t_us + 20 * kMs);
        for (const auto& [published_id, published_mid] : now) {
            sut().OnPublished(published_id, published_mid);
            last_mid = static_cast<std::uint64_t>(published_mid);
            ++published;
        }
        sut().OnCallEnd();
    }
    const fsrl::tool::ScanCounts counts = Counts();
    EXPECT_EQ(counts.complete, complete);
    EXPECT_EQ(counts.published, published);
    EXPECT_EQ(counts.not_published, lost);
}

TEST(ScanLossNames, TextAndJsonNames) {
    const struct {
        ScanLoss loss;
        const char* text;
        const char* name;
    } cases[] = {
        {ScanLoss::kOverwrittenBeforeRead, "overwritten before read", "overwritten_before_read"},
        {ScanLoss::kExpired, "expired", "expired"},
        {ScanLoss::kNotNewer, "not newer", "not_newer"},
        {ScanLoss::kUnexplained, "unexplained", "unexplained"},
        {ScanLoss::kRestart, "restart", "restart"},
        {ScanLoss::kBeforeLoss, "before a loss", "before_loss"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fsrl::tool::ToText(c.loss), c.text);
        EXPECT_EQ(fsrl::tool::ToName(c.loss), c.name);
    }
}

}  // namespace
