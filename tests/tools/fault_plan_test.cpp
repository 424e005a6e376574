// Tests of the fault plan: what it injects, where, and the same for a seed.
#include "fsrl/radar_sim/fault_plan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fsrl/radar_sim/radar_scan_values.h"
#include "fsrl/radar_sim/scan_publisher.h"

namespace {

using fsrl::radar_sim::FaultOptions;
using fsrl::radar_sim::FaultPlan;
using fsrl::radar_sim::ScanPublisher;

class CountingSink final : public fsrl::radar_sim::GroupSink {
  public:
    orx::afw::core::Status Publish(std::size_t group,
                                   orx::memory::span<const std::uint8_t> payload) override {
        payloads.emplace_back(group, std::vector<std::uint8_t>(payload.begin(), payload.end()));
        return orx::afw::core::ErrorCode::kSuccess;
    }
    std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> payloads;
};

// Publishes `scans` scans with `plan` and returns the publisher's counts.
ScanPublisher::Counts Publish(const FaultPlan& plan, std::uint64_t scans, CountingSink& sink) {
    ScanPublisher publisher{sink};
    const fsrl::radar_sim::RadarScanValues values{};
    for (std::uint64_t n = 0U; n < scans; ++n) {
        if (plan.IsSilent(n)) {
            continue;
        }
        plan.Arm(n, publisher);
        EXPECT_TRUE(publisher.PublishScan(values).ok());
    }
    return publisher.counts();
}

TEST(FaultPlan, RatesGiveAboutThatShareAndTheSameForASeed) {
    FaultOptions options;
    options.drop_rate = 0.1;
    options.corrupt_rate = 0.2;
    CountingSink first_sink;
    CountingSink second_sink;
    CountingSink other_sink;
    const auto first = Publish(FaultPlan{options, 5U}, 100U, first_sink);
    const auto second = Publish(FaultPlan{options, 5U}, 100U, second_sink);
    EXPECT_EQ(second.corrupted, first.corrupted);
    const auto other = Publish(FaultPlan{options, 6U}, 100U, other_sink);
    EXPECT_EQ(first_sink.payloads, second_sink.payloads);
    EXPECT_NE(first_sink.payloads, other_sink.payloads);
    // 5200 publications: 10 % dropped, 20 % of the rest corrupted, within a margin.
    EXPECT_NEAR(static_cast<double>(first.skipped), 520.0, 100.0);
    EXPECT_NEAR(static_cast<double>(first.corrupted), 936.0, 150.0);
    EXPECT_EQ(first.published + first.skipped, 5200U);
    EXPECT_GT(other.skipped, 0U);
}

TEST(FaultPlan, NoFaultsByDefaultAndEveryOneAtRateOne) {
    CountingSink none_sink;
    const auto none = Publish(FaultPlan{FaultOptions{}, 1U}, 20U, none_sink);
    EXPECT_EQ(none.skipped + none.corrupted, 0U);

    FaultOptions all;
    all.drop_rate = 1.0;
    CountingSink all_sink;
    EXPECT_EQ(Publish(FaultPlan{all, 1U}, 20U, all_sink).skipped, 20U * 52U);
    EXPECT_TRUE(all_sink.payloads.empty());
}

TEST(FaultPlan, SilenceCoversItsScans) {
    struct Case {
        const char* label;
        std::optional<std::uint64_t> from;
        std::optional<std::uint64_t> scans;
        std::vector<std::uint64_t> silent;
    };
    const Case cases[] = {
        {"no silence", std::nullopt, std::nullopt, {}},
        {"from scan 3 for good", 3U, std::nullopt, {3U, 4U, 5U, 6U, 7U}},
        {"from scan 2 for three scans", 2U, 3U, {2U, 3U, 4U}},
        {"for zero scans", 2U, 0U, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FaultOptions options;
        options.silence_from = c.from;
        options.silence_scans = c.scans;
        const FaultPlan sut{options, 1U};
        std::vector<std::uint64_t> silent;
        for (std::uint64_t n = 0U; n < 8U; ++n) {
            if (sut.IsSilent(n)) {
                silent.push_back(n);
            }
        }
        EXPECT_EQ(silent, c.silent);
    }
}

TEST(FaultPlan, CounterJumpMovesEveryGroupOnceAtItsScan) {
    FaultOptions options;
    options.counter_jump_scan = 2U;
    CountingSink sink;
    Publish(FaultPlan{options, 1U}, 4U, sink);
    ASSERT_EQ(sink.payloads.size(), 4U * 52U);
    for (std::size_t group = 0U; group < 52U; ++group) {
        std::vector<std::uint8_t> counters;
        for (const auto& [g, payload] : sink.payloads) {
            if (g == group) {
                counters.push_back(payload[2]);
            }
        }
        EXPECT_EQ(counters, (std::vector<std::uint8_t>{0U, 1U, 102U, 103U})) << "group " << group;
    }
}

}  // namespace
