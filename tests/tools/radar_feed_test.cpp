// The radar feeds end to end: the simulated radar and the capture player
// publish on the host signal bus, the HAL (created by instance id through
// its public interface, on an application queue in stepping mode) turns the
// groups into scans, and each scan a client receives is compared with the
// scene it came from, by the rules of the records: every float is the
// decoded value as a float, except the mounting's yaw, converted from
// degrees to radians; enumerations keep their codes.
#include "fsrl/radar_sim/radar_feed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "frontsideradarlefthal.h"
#include "fsrl/radar_sim/radar_scene.h"
#include "fsrl/radar_sim/scan_publisher.h"
#include "fsrl/radar_sim/signal_database.h"
#include "fsrl/tool/mcap_format.h"
#include "fsrl/tool/mcap_writer.h"
#include "orx/afw/core/executable.h"
#include "orx/afw/core/task.h"
#include "orx/testing/device_supervisor_controls.h"
#include "signal_comm/signal_bus.h"

namespace {

using front_side_radar_left_hal::FrontSideRadarLeftHal;
using fsrl::radar_sim::CapturePlayer;
using fsrl::radar_sim::RadarScanValues;
using fsrl::radar_sim::RadarScene;
using fsrl::radar_sim::SimulatedRadar;
using orx::afw::core::ErrorCode;
using std::chrono::microseconds;

constexpr std::uint64_t kSeed = 7U;
constexpr std::uint64_t kGroups = fsrl::radar_sim::kGroupCount;
constexpr microseconds kScanPeriod = RadarScene::kScanPeriod;
constexpr double kPi = 3.14159265358979323846;

// What a client must receive for scan `sent`.
void ExpectScanOf(const radar_service::CornerRadarDetections& got, const RadarScanValues& sent) {
    EXPECT_EQ(got.info().scan_id(), sent.scan_id);
    EXPECT_TRUE(got.info().is_valid());
    EXPECT_EQ(got.info().time_stamps().mid_range(),
              static_cast<std::int64_t>(sent.status1.time_stamp_mid));
    const auto& mounting = got.info().mounting_information();
    EXPECT_EQ(mounting.x_offset(), static_cast<float>(sent.status1.x_axis_offset));
    EXPECT_EQ(mounting.y_offset(), static_cast<float>(sent.status1.y_axis_offset));
    EXPECT_NEAR(mounting.phi_offset(), sent.status1.z_orientation * kPi / 180.0, 1e-6);
    for (std::size_t i = 0U; i < sent.detections.size(); ++i) {
        SCOPED_TRACE("detection " + std::to_string(i));
        const auto& d = got.detections()[i];
        const auto& s = sent.detections[i];
        EXPECT_EQ(d.range(), static_cast<float>(s.range));
        EXPECT_EQ(d.azimuth(), static_cast<float>(s.azimuth));
        EXPECT_EQ(d.elevation(), static_cast<float>(s.elevation));
        EXPECT_EQ(d.range_rate(), static_cast<float>(s.range_rate));
        EXPECT_EQ(d.snr(), static_cast<float>(s.snr));
        EXPECT_EQ(d.rcs(), static_cast<float>(s.rcs));
        EXPECT_EQ(d.is_dynamic(), s.dynamic);
        EXPECT_EQ(static_cast<int>(d.mode()), static_cast<int>(s.mode));
        EXPECT_EQ(static_cast<int>(d.quality_aggregated()), static_cast<int>(s.quality));
        if (::testing::Test::HasFailure()) {
            return;  // one detection's report is enough
        }
    }
}

// An application in stepping mode with the HAL; every scan the detections
// subscriber is told of is kept.
class RadarFeedTest : public ::testing::Test {
  protected:
    void SetUp() override { orx::testing::ResetDeviceSupervisor(); }
    void TearDown() override {
        if (app_.IsStarted()) {
            RunOnQueue([this] {
                subscription_.Reset();
                hal_ = FrontSideRadarLeftHal{};
            });
            app_.Stop();
        }
        orx::testing::ResetDeviceSupervisor();
    }

    // After the feed: the HAL takes the groups declared when it is created.
    void StartHal() {
        ASSERT_EQ(app_.Start(orx::afw::core::ExecutionMode::kStepping), ErrorCode::kSuccess);
        RunOnQueue([this] {
            auto hal = FrontSideRadarLeftHal::Create(&app_, "Initial");
            ASSERT_TRUE(hal.ok());
            hal_ = std::move(hal).value();
            subscription_ = hal_.SubscribeToFsrlDetections(
                [this] { received_.push_back(hal_.GetFsrlDetections().value()); });
        });
    }

    template <typename F>
    void RunOnQueue(F&& function) {
        auto& queue = app_.context()->dispatch_queue();
        ASSERT_EQ(orx::afw::core::PostFunction(queue, std::forward<F>(function)),
                  ErrorCode::kSuccess);
        queue.RunPending();
    }

    void Cycle() {
        RunOnQueue([this] { static_cast<void>(hal_.ProcessFsrlInput()); });
    }

    orx::afw::core::Executable app_{"radar_feed_test"};
    FrontSideRadarLeftHal hal_;
    orx::afw::core::Subscription subscription_;
    std::vector<radar_service::CornerRadarDetections> received_;
};

TEST_F(RadarFeedTest, EverySteppedSimulatedScanReachesTheClientWithTheScenesValues) {
    constexpr std::uint64_t kScans = 4U;
    SimulatedRadar radar{kSeed, kScans};
    StartHal();
    const RadarScene scene{kSeed};
    for (std::uint64_t n = 0U; n < kScans; ++n) {
        SCOPED_TRACE("scan " + std::to_string(n));
        ASSERT_TRUE(radar.PublishUntil(static_cast<std::int64_t>(n) * kScanPeriod).ok());
        Cycle();
        ASSERT_EQ(received_.size(), n + 1U);
        ExpectScanOf(received_.back(), scene.Scan(n));
    }
    EXPECT_EQ(radar.scans_published(), kScans);
}

// Which scans a stepped call publishes: those due at or before its time.
TEST_F(RadarFeedTest, PublishUntilPublishesTheScansDueByItsTime) {
    struct Step {
        microseconds until;
        std::uint64_t scans;  // published after the call, in all
        bool finished;
    };
    SimulatedRadar radar{kSeed, 3U};
    for (const Step& step :
         {Step{microseconds{-1}, 0U, false}, Step{microseconds{0}, 1U, false},
          Step{kScanPeriod - microseconds{1}, 1U, false}, Step{kScanPeriod, 2U, false},
          Step{10 * kScanPeriod, 3U, true}, Step{20 * kScanPeriod, 3U, true}}) {
        SCOPED_TRACE("until " + std::to_string(step.until.count()) + " us");
        ASSERT_TRUE(radar.PublishUntil(step.until).ok());
        EXPECT_EQ(radar.scans_published(), step.scans);
        EXPECT_EQ(radar.publications(), step.scans * kGroups);
        EXPECT_EQ(radar.finished(), step.finished);
    }
    EXPECT_TRUE(radar.error().empty());
}

TEST_F(RadarFeedTest, TheThreadPublishesEveryScanAndOneWayAtATimeIsAllowed) {
    SimulatedRadar radar{kSeed, 3U};
    ASSERT_TRUE(radar.Start().ok());
    EXPECT_EQ(radar.Start().code(), ErrorCode::kBadState);
    EXPECT_EQ(radar.PublishUntil(kScanPeriod).code(), ErrorCode::kBadState);
    radar.Wait();
    EXPECT_TRUE(radar.finished());
    EXPECT_EQ(radar.scans_published(), 3U);
    EXPECT_EQ(radar.publications(), 3U * kGroups);
    EXPECT_TRUE(radar.error().empty());
}

TEST_F(RadarFeedTest, StopEndsTheThreadBeforeTheRestOfTheScans) {
    constexpr std::uint64_t kScans = 100000U;  // well over an hour of radar
    SimulatedRadar radar{kSeed, kScans};
    ASSERT_TRUE(radar.Start().ok());
    radar.Stop();
    EXPECT_FALSE(radar.finished());
    EXPECT_LT(radar.scans_published(), kScans);
    radar.Stop();  // again: nothing left to stop
}

// A capture of `scans` scans as the radar sends them: the groups of scan n
// 20 us apart from n * 50 ms on, one line each, written here from the
// capture format's description.
std::string CaptureOf(std::uint64_t scans) {
    struct Lines final : fsrl::radar_sim::GroupSink {
        orx::afw::core::Status Publish(std::size_t group,
                                       orx::memory::span<const std::uint8_t> payload) override {
            text += std::to_string(t_us + 20 * static_cast<std::int64_t>(group)) + ' ' +
                    std::string{fsrl::radar_sim::GroupName(group)} + ' ';
            for (const std::uint8_t byte : payload) {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02x", byte);
                text += hex;
            }
            text += '\n';
            return ErrorCode::kSuccess;
        }
        std::string text{"# fsrl-capture 1\n"};
        std::int64_t t_us{0};
    } lines;
    fsrl::radar_sim::ScanPublisher publisher{lines};
    const RadarScene scene{kSeed};
    for (std::uint64_t n = 0U; n < scans; ++n) {
        lines.t_us = static_cast<std::int64_t>(n) * kScanPeriod.count();
        EXPECT_TRUE(publisher.PublishScan(scene.Scan(n)).ok());
    }
    return lines.text;
}

TEST_F(RadarFeedTest, EveryCapturedScanReachesTheClientWithTheScenesValues) {
    constexpr std::uint64_t kScans = 3U;
    std::istringstream capture{CaptureOf(kScans) + "# fsrl-capture end\n"};
    CapturePlayer player{capture, "scene.capture"};
    StartHal();
    const RadarScene scene{kSeed};
    // Time 0 is the first publication: the first group alone.
    ASSERT_TRUE(player.PublishUntil(microseconds{0}).ok());
    EXPECT_EQ(player.publications(), 1U);
    for (std::uint64_t n = 0U; n < kScans; ++n) {
        SCOPED_TRACE("scan " + std::to_string(n));
        ASSERT_TRUE(
            player.PublishUntil(static_cast<std::int64_t>(n + 1U) * kScanPeriod - microseconds{1})
                .ok());
        EXPECT_EQ(player.publications(), (n + 1U) * kGroups);
        Cycle();
        ASSERT_EQ(received_.size(), n + 1U);
        ExpectScanOf(received_.back(), scene.Scan(n));
    }
    ASSERT_TRUE(player.PublishUntil(10 * kScanPeriod).ok());
    EXPECT_TRUE(player.finished());
    EXPECT_TRUE(player.error().empty()) << player.error();
    EXPECT_TRUE(player.warning().empty()) << player.warning();
}

// A capture cut short is played to its end; the player says it may be
// incomplete.
TEST_F(RadarFeedTest, ACaptureWithoutItsClosingLineIsPlayedWithAWarning) {
    std::istringstream capture{CaptureOf(2U)};
    CapturePlayer player{capture, "cut.capture"};
    ASSERT_TRUE(player.Start().ok());
    player.Wait();
    EXPECT_TRUE(player.finished());
    EXPECT_EQ(player.publications(), 2U * kGroups);
    EXPECT_TRUE(player.error().empty()) << player.error();
    EXPECT_EQ(player.warning().rfind("cut.capture:" + std::to_string(2U * kGroups + 1U) + ": ", 0U),
              0U)
        << player.warning();
}

// A malformed line ends the feed after the publications before it, with the
// capture's label and the line's number; the thread ends the same way.
TEST_F(RadarFeedTest, AMalformedLineEndsTheCaptureWhereItIs) {
    struct Case {
        const char* name;
        bool threaded;
    };
    for (const Case& c : {Case{"stepped", false}, Case{"threaded", true}}) {
        SCOPED_TRACE(c.name);
        std::istringstream capture{CaptureOf(1U) + "50000 RSDS4SigSts1 zz\n" + CaptureOf(1U)};
        CapturePlayer player{capture, "bad.capture"};
        if (c.threaded) {
            ASSERT_TRUE(player.Start().ok());
            player.Wait();
        } else {
            EXPECT_EQ(player.PublishUntil(10 * kScanPeriod).code(), ErrorCode::kFailure);
            EXPECT_EQ(player.PublishUntil(20 * kScanPeriod).code(), ErrorCode::kFailure);
        }
        EXPECT_TRUE(player.finished());
        EXPECT_EQ(player.publications(), kGroups);
        const std::string expected_prefix = "bad.capture:" + std::to_string(kGroups + 2U) + ": ";
        EXPECT_EQ(player.error().substr(0U, expected_prefix.size()), expected_prefix)
            << player.error();
    }
}

TEST_F(RadarFeedTest, AFileThatIsNoCaptureIsAnErrorAtItsFirstLine) {
    std::istringstream capture{"hello\n"};
    CapturePlayer player{capture, "hello.txt"};
    EXPECT_EQ(player.PublishUntil(kScanPeriod).code(), ErrorCode::kFailure);
    EXPECT_EQ(player.publications(), 0U);
    EXPECT_EQ(player.error().rfind("hello.txt:1: ", 0U), 0U) << player.error();
}

// The same scans as a candump log and as an MCAP recording, written here
// from the formats' descriptions: each group in a CAN FD frame of the
// smallest FD length that holds it, its identifier 0x600 plus its index
// unless `ids` names another; or as a message {"group","length","bytes"} on
// the publications channel of an MCAP file, at its time in nanoseconds.
std::size_t FdLength(std::size_t bytes) {
    for (const std::size_t length : {8U, 12U, 16U, 20U, 24U, 32U, 48U, 64U}) {
        if (bytes <= length) {
            return length;
        }
    }
    ADD_FAILURE() << bytes << " bytes fit no CAN FD frame";
    return 64U;
}

enum class Format { kCapture, kCandump, kMcap };

struct Published {
    std::int64_t t_us;
    std::size_t group;
    std::vector<std::uint8_t> payload;
};

std::vector<Published> ScansOf(std::uint64_t scans) {
    struct Sink final : fsrl::radar_sim::GroupSink {
        orx::afw::core::Status Publish(std::size_t group,
                                       orx::memory::span<const std::uint8_t> payload) override {
            out.push_back({t_us + 20 * static_cast<std::int64_t>(group), group,
                           std::vector<std::uint8_t>(payload.begin(), payload.end())});
            return ErrorCode::kSuccess;
        }
        std::vector<Published> out;
        std::int64_t t_us{0};
    } sink;
    fsrl::radar_sim::ScanPublisher publisher{sink};
    const RadarScene scene{kSeed};
    for (std::uint64_t n = 0U; n < scans; ++n) {
        sink.t_us = static_cast<std::int64_t>(n) * kScanPeriod.count();
        EXPECT_TRUE(publisher.PublishScan(scene.Scan(n)).ok());
    }
    return sink.out;
}

std::string Hex(const std::vector<std::uint8_t>& bytes, bool upper) {
    std::string text;
    for (const std::uint8_t byte : bytes) {
        char hex[3];
        std::snprintf(hex, sizeof hex, upper ? "%02X" : "%02x", byte);
        text += hex;
    }
    return text;
}

std::string CandumpOf(const std::vector<Published>& publications,
                      const std::map<std::size_t, std::uint32_t>& ids = {}) {
    // A frame of an identifier that carries no group comes first; it is passed over.
    std::string text = "(1700000000.000000) can0 7FF#0102\n";
    for (const Published& p : publications) {
        const auto id = ids.count(p.group) != 0U ? ids.at(p.group)
                                                 : 0x600U + static_cast<std::uint32_t>(p.group);
        std::vector<std::uint8_t> frame = p.payload;
        frame.resize(FdLength(frame.size()), 0U);
        char head[64];
        std::snprintf(head, sizeof head, "(%lld.%06lld) can0 %03X##1",
                      static_cast<long long>(1700000000 + p.t_us / 1000000),
                      static_cast<long long>(p.t_us % 1000000), static_cast<unsigned>(id));
        text += head + Hex(frame, true) + '\n';
    }
    return text;
}

std::string McapOf(const std::vector<Published>& publications) {
    std::ostringstream out;
    fsrl::tool::McapWriter writer{out, {fsrl::tool::McapCompression::kZstd, 4096U, "fsrl", "test"}};
    const auto schema = writer.AddSchema("fsrl.GroupPublication", "jsonschema", "{}");
    // A channel of another topic, whose messages the player passes over.
    const auto other = writer.AddChannel(schema, "/fsrl/status", "json");
    writer.Write(other, 0U, "{}");
    const auto channel = writer.AddChannel(schema, fsrl::tool::kMcapPublicationsTopic, "json");
    for (const Published& p : publications) {
        writer.Write(channel, static_cast<std::uint64_t>(p.t_us) * 1000U,
                     R"({"group":")" + std::string{fsrl::radar_sim::GroupName(p.group)} +
                         R"(","length":)" + std::to_string(p.payload.size()) + R"(,"bytes":")" +
                         Hex(p.payload, false) + R"("})");
    }
    EXPECT_TRUE(writer.Finish());
    return out.str();
}

// Every format the player plays gives the client the scans the capture
// gives: the scene's values, one scan per period.
class RecordingFormatTest : public RadarFeedTest, public ::testing::WithParamInterface<Format> {};

TEST_P(RecordingFormatTest, EveryRecordedScanReachesTheClientWithTheScenesValues) {
    constexpr std::uint64_t kScans = 3U;
    std::string text;
    switch (GetParam()) {
        case Format::kCapture:
            text = CaptureOf(kScans) + "# fsrl-capture end\n";
            break;
        case Format::kCandump:
            text = CandumpOf(ScansOf(kScans));
            break;
        case Format::kMcap:
            text = McapOf(ScansOf(kScans));
            break;
    }
    std::istringstream recording{text};
    CapturePlayer player{recording, "scene.recording"};
    StartHal();
    const RadarScene scene{kSeed};
    for (std::uint64_t n = 0U; n < kScans; ++n) {
        SCOPED_TRACE("scan " + std::to_string(n));
        ASSERT_TRUE(
            player.PublishUntil(static_cast<std::int64_t>(n + 1U) * kScanPeriod - microseconds{1})
                .ok())
            << player.error();
        EXPECT_EQ(player.publications(), (n + 1U) * kGroups);
        Cycle();
        ASSERT_EQ(received_.size(), n + 1U);
        ExpectScanOf(received_.back(), scene.Scan(n));
    }
    ASSERT_TRUE(player.PublishUntil(10 * kScanPeriod).ok());
    EXPECT_TRUE(player.finished());
    EXPECT_TRUE(player.error().empty()) << player.error();
    EXPECT_TRUE(player.warning().empty()) << player.warning();
}

std::string FormatName(const ::testing::TestParamInfo<Format>& format) {
    switch (format.param) {
        case Format::kCapture:
            return "Capture";
        case Format::kCandump:
            return "Candump";
        case Format::kMcap:
            break;
    }
    return "Mcap";
}

INSTANTIATE_TEST_SUITE_P(Formats, RecordingFormatTest,
                         ::testing::Values(Format::kCapture, Format::kCandump, Format::kMcap),
                         FormatName);

// With a frame map, a candump log's group comes from the map's identifier;
// the default identifier of that group then carries nothing.
TEST_F(RadarFeedTest, ACandumpLogIsPlayedWithItsFrameMap) {
    const std::size_t status1 = *fsrl::radar_sim::FindGroup("RSDS4SigSts1");
    const std::string map_path = ::testing::TempDir() + "radar_feed_test_frames.txt";
    {
        std::ofstream map{map_path};
        map << "# the first status group on another frame\nRSDS4SigSts1 0x123\n";
    }
    const std::vector<Published> publications = ScansOf(1U);
    std::istringstream mapped{CandumpOf(publications, {{status1, 0x123U}})};
    CapturePlayer player{mapped, "mapped.log", map_path};
    StartHal();
    ASSERT_TRUE(player.PublishUntil(kScanPeriod - microseconds{1}).ok()) << player.error();
    EXPECT_EQ(player.publications(), kGroups);
    Cycle();
    ASSERT_EQ(received_.size(), 1U);
    ExpectScanOf(received_.back(), RadarScene{kSeed}.Scan(0U));

    // Without the map, the frame 0x123 carries no group: the scan lacks its status.
    std::istringstream unmapped{CandumpOf(publications, {{status1, 0x123U}})};
    CapturePlayer without_map{unmapped, "mapped.log"};
    ASSERT_TRUE(without_map.PublishUntil(kScanPeriod).ok()) << without_map.error();
    EXPECT_EQ(without_map.publications(), kGroups - 1U);
    std::remove(map_path.c_str());
}

TEST_F(RadarFeedTest, AMalformedFrameMapIsRefusedWithItsLine) {
    const std::string map_path = ::testing::TempDir() + "radar_feed_test_bad_frames.txt";
    {
        std::ofstream map{map_path};
        map << "NoSuchGroup 0x123\n";
    }
    std::istringstream log{"(1.000000) can0 600##100\n"};
    EXPECT_THROW(CapturePlayer(log, "log", map_path), std::runtime_error);
    std::remove(map_path.c_str());
}

// A damaged MCAP recording ends the feed with an error after the
// publications before the damage.
TEST_F(RadarFeedTest, AnMcapRecordingCutShortEndsWithAnError) {
    std::string mcap = McapOf(ScansOf(2U));
    mcap.resize(mcap.size() / 2U);
    std::istringstream recording{mcap};
    CapturePlayer player{recording, "cut.mcap"};
    EXPECT_EQ(player.PublishUntil(10 * kScanPeriod).code(), ErrorCode::kFailure);
    EXPECT_TRUE(player.finished());
    EXPECT_EQ(player.error().rfind("cut.mcap:", 0U), 0U) << player.error();
}

// What a SimulatedRadar hands to its sink, in order.
struct Publication {
    microseconds scan_time;
    std::size_t group;
    std::vector<std::uint8_t> payload;
};

class RecordingRadarSink final : public fsrl::radar_sim::RadarSink {
  public:
    // Fails the publication number `fail_at` (counted from 0), if any.
    explicit RecordingRadarSink(std::optional<std::size_t> fail_at = std::nullopt)
        : fail_at_{fail_at} {}
    orx::afw::core::Status Publish(microseconds scan_time, std::size_t group,
                                   orx::memory::span<const std::uint8_t> payload) override {
        if (fail_at_ && seen_.size() == *fail_at_) {
            return ErrorCode::kFailure;
        }
        seen_.push_back({scan_time, group, {payload.begin(), payload.end()}});
        return ErrorCode::kSuccess;
    }
    [[nodiscard]] const std::vector<Publication>& seen() const noexcept { return seen_; }

  private:
    std::optional<std::size_t> fail_at_;
    std::vector<Publication> seen_;
};

int BitsBetween(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    int bits = 0;
    for (std::size_t i = 0U; i < a.size() && i < b.size(); ++i) {
        for (unsigned x = static_cast<unsigned>(a[i] ^ b[i]); x != 0U; x &= x - 1U) {
            ++bits;
        }
    }
    return bits;
}

// The radar with faults into a sink, stepped, against what the options say:
// a silent scan sends nothing, every other scan sends its groups in order at
// its time, unless dropped; a corrupted payload is the fault-free one with
// one bit flipped.
TEST(SimulatedRadarSink, SendsEachScanWithTheFaultsItsOptionsAsk) {
    using fsrl::radar_sim::FaultOptions;
    using fsrl::radar_sim::FaultPlan;
    struct Case {
        const char* label;
        FaultOptions faults;
    };
    FaultOptions silence;
    silence.silence_from = 2U;
    silence.silence_scans = 3U;
    FaultOptions for_good;
    for_good.silence_from = 6U;
    FaultOptions corrupt_all;
    corrupt_all.corrupt_rate = 1.0;
    corrupt_all.silence_from = 0U;
    corrupt_all.silence_scans = 1U;
    FaultOptions drop_all;
    drop_all.drop_rate = 1.0;
    FaultOptions some;
    some.drop_rate = 0.2;
    some.corrupt_rate = 0.2;
    some.silence_from = 4U;
    some.silence_scans = 1U;
    const std::vector<Case> cases{{"none", {}},
                                  {"a silence of three scans", silence},
                                  {"a silence for good", for_good},
                                  {"every payload corrupted", corrupt_all},
                                  {"every payload dropped", drop_all},
                                  {"some of everything", some}};
    constexpr std::uint64_t kScans = 8U;
    RecordingRadarSink clean_sink;
    SimulatedRadar clean{kSeed, kScans, FaultPlan{}, clean_sink};
    ASSERT_TRUE(clean.PublishUntil(kScans * kScanPeriod).ok());
    ASSERT_EQ(clean_sink.seen().size(), kScans * kGroups);

    const auto bus_before =
        orx::signal_comm::SignalBus::Instance().LastPublication(fsrl::radar_sim::kDomain);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto silent = [&c](std::uint64_t n) {
            return c.faults.silence_from && n >= *c.faults.silence_from &&
                   (!c.faults.silence_scans ||
                    n - *c.faults.silence_from < *c.faults.silence_scans);
        };
        RecordingRadarSink sink;
        SimulatedRadar sut{kSeed, kScans, FaultPlan{c.faults, kSeed}, sink};
        std::size_t next = 0U;
        std::uint64_t silent_scans = 0U;
        for (std::uint64_t n = 0U; n < kScans; ++n) {
            SCOPED_TRACE("scan " + std::to_string(n));
            ASSERT_TRUE(sut.PublishUntil(static_cast<std::int64_t>(n) * kScanPeriod).ok());
            EXPECT_EQ(sut.scans_published(), n + 1U);
            const std::size_t end = sink.seen().size();
            if (silent(n)) {
                ++silent_scans;
                EXPECT_EQ(end, next) << "a silent scan sent something";
                continue;
            }
            if (c.faults.drop_rate >= 1.0) {
                EXPECT_EQ(end, next);
            } else if (c.faults.drop_rate <= 0.0) {
                EXPECT_EQ(end - next, kGroups);
            }
            for (std::size_t i = next; i < end; ++i) {
                const Publication& p = sink.seen()[i];
                EXPECT_EQ(p.scan_time, static_cast<std::int64_t>(n) * kScanPeriod);
                if (i > next) {
                    EXPECT_LT(sink.seen()[i - 1U].group, p.group);
                }
                if (c.faults.drop_rate <= 0.0 && silent_scans == 0U) {
                    // Nothing unsent so far: the E2E counters run as in the
                    // fault-free run, so only a corruption tells them apart.
                    const Publication& plain = clean_sink.seen()[n * kGroups + p.group];
                    EXPECT_EQ(
                        BitsBetween(p.payload, plain.payload),
                        c.faults.corrupt_rate >= 1.0 ? 1 : (p.payload == plain.payload ? 0 : 1));
                }
            }
            next = end;
        }
        EXPECT_TRUE(sut.finished());
        const SimulatedRadar::Counts counts = sut.counts();
        EXPECT_EQ(counts.silent_scans, silent_scans);
        EXPECT_EQ(counts.published, sink.seen().size());
        EXPECT_EQ(counts.published + counts.dropped, (kScans - silent_scans) * kGroups);
        if (c.faults.corrupt_rate >= 1.0) {
            EXPECT_EQ(counts.corrupted, counts.published);
        } else if (c.faults.corrupt_rate <= 0.0) {
            EXPECT_EQ(counts.corrupted, 0U);
        }
        if (c.faults.drop_rate > 0.0 && c.faults.drop_rate < 1.0) {
            EXPECT_GT(counts.dropped, 0U);
        }
    }
    // A radar with a sink leaves the bus alone.
    EXPECT_EQ(orx::signal_comm::SignalBus::Instance().LastPublication(fsrl::radar_sim::kDomain),
              bus_before);
}

TEST(SimulatedRadarSink, ASinkThatFailsEndsTheRadarWithAnError) {
    RecordingRadarSink sink{2U * kGroups + 10U};  // group 10 of scan 2
    SimulatedRadar sut{kSeed, 5U, {}, sink};
    EXPECT_EQ(sut.PublishUntil(4 * kScanPeriod).code(), ErrorCode::kFailure);
    EXPECT_TRUE(sut.finished());
    EXPECT_NE(sut.error().find("scan 2"), std::string::npos) << sut.error();
    EXPECT_EQ(sink.seen().size(), 2U * kGroups + 10U);
    EXPECT_EQ(sut.PublishUntil(5 * kScanPeriod).code(), ErrorCode::kFailure);
    EXPECT_EQ(sink.seen().size(), 2U * kGroups + 10U);
}

TEST(SimulatedRadarSink, WaitForTellsTheEndOfTheThreadAndStopCutsItsWaitShort) {
    RecordingRadarSink sink;
    SimulatedRadar three{kSeed, 3U, {}, sink};
    EXPECT_TRUE(three.WaitFor(std::chrono::milliseconds{0}));  // not started: nothing to wait for
    ASSERT_TRUE(three.Start().ok());
    EXPECT_TRUE(three.WaitFor(std::chrono::minutes{1}));
    three.Wait();
    EXPECT_TRUE(three.finished());
    EXPECT_EQ(sink.seen().size(), 3U * kGroups);

    RecordingRadarSink long_sink;
    SimulatedRadar long_radar{kSeed, 100000U, {}, long_sink};  // over an hour of radar
    ASSERT_TRUE(long_radar.Start().ok());
    EXPECT_FALSE(long_radar.WaitFor(std::chrono::milliseconds{1}));
    long_radar.Stop();
    EXPECT_TRUE(long_radar.WaitFor(std::chrono::milliseconds{0}));
    EXPECT_FALSE(long_radar.finished());
}

}  // namespace
