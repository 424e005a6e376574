// End-to-end tests of the fsrl program: simulate, replay through the HAL,
// plot, run and db, as a user runs them, checked against the simulated
// scene and the output contract.
#include <expat.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fsrl/radar_sim/radar_scene.h"
#include "fsrl/radar_sim/scan_publisher.h"
#include "fsrl/tool/capture.h"

namespace {

using fsrl::radar_sim::RadarScene;
using nlohmann::json;

struct Result {
    int exit_code;
    std::string out;
    std::string err;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in{path, std::ios::binary};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out{path, std::ios::binary};
    out << text;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in{text};
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

class FsrlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/fsrl_test_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { static_cast<void>(std::system(("rm -rf '" + dir_ + "'").c_str())); }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // Runs fsrl with `args` (words the test writes itself, no quoting needed),
    // its standard output going to `out_path` if one is given (`out` is then
    // left empty).
    Result Fsrl(const std::string& args, const std::string& out_path = "") const {
        const std::string out = out_path.empty() ? Path("stdout") : out_path;
        const std::string err = Path("stderr");
        const std::string command =
            std::string{FSRL_BINARY} + " " + args + " >'" + out + "' 2>'" + err + "' </dev/null";
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                out_path.empty() ? ReadFile(out) : std::string{}, ReadFile(err)};
    }

    // Starts fsrl with `args` through the shell (which execs it, so that the
    // pid is fsrl's), stdin from `in`, stdout to `out`, stderr to
    // Path("stderr"). Returns its pid.
    pid_t Start(const std::string& args, const std::string& in, const std::string& out) const {
        const std::string command = std::string{"exec "} + FSRL_BINARY + " " + args + " <'" + in +
                                    "' >'" + out + "' 2>'" + Path("stderr") + "'";
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return pid;
    }

    // Waits, for a minute at most, until `done` holds; false if it never did.
    template <typename Done>
    static bool WaitFor(const Done& done) {
        for (int i = 0; i < 6000; ++i) {
            if (done()) {
                return true;
            }
            ::usleep(10000);
        }
        return done();
    }

    // The exit code of process `pid` once it ends; -1 if a signal ended it.
    static int ExitCode(pid_t pid) {
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid) {
            return -2;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // A capture of `scans` simulated scans; extra simulate options allowed.
    std::string Simulate(std::uint64_t scans, const std::string& options = "") const {
        const std::string capture = Path("capture.txt");
        const Result simulated =
            Fsrl("simulate --scans " + std::to_string(scans) + " --out " + capture + " " + options);
        EXPECT_EQ(simulated.exit_code, 0) << simulated.err;
        return capture;
    }

    // The JSON events of a replay's stdout.
    static std::vector<json> Events(const std::string& out) {
        std::vector<json> events;
        for (const std::string& line : Lines(out)) {
            events.push_back(json::parse(line));
        }
        return events;
    }
    static std::vector<json> Of(const std::vector<json>& events, const std::string& kind) {
        std::vector<json> chosen;
        for (const json& event : events) {
            if (event["event"] == kind) {
                chosen.push_back(event);
            }
        }
        return chosen;
    }

    std::string dir_;
};

float F(const json& value) {
    return static_cast<float>(value.get<double>());
}

const char* ModeName(fsrl::radar_sim::DetectionMode mode) {
    static const char* const kNames[] = {"kShortRange", "kNearRange", "kMidRange", "kLongRange"};
    return kNames[static_cast<int>(mode)];
}
const char* QualityName(fsrl::radar_sim::DetectionQuality quality) {
    static const char* const kNames[] = {"kLow", "kMid", "kHigh", "kUnknown"};
    return kNames[static_cast<int>(quality)];
}

TEST_F(FsrlTest, SimulateThenReplayGivesTheScansOfTheScene) {
    const std::string capture = Simulate(30U, "--seed 3");
    const Result replay = Fsrl("replay " + capture + " --format jsonl --log-level off");
    ASSERT_EQ(replay.exit_code, 0) << replay.err;
    const std::vector<json> events = Events(replay.out);
    const std::vector<json> scans = Of(events, "detections");
    const std::vector<json> statuses = Of(events, "status");
    ASSERT_EQ(scans.size(), 30U);
    ASSERT_EQ(statuses.size(), 30U);

    const RadarScene scene{3U};
    for (std::uint64_t n = 0U; n < 30U; ++n) {
        SCOPED_TRACE("scan " + std::to_string(n));
        const json& scan = scans[n];
        const auto expected = scene.Scan(n);
        EXPECT_EQ(scan["info"]["scan_id"], n);
        EXPECT_EQ(statuses[n]["scan_id"], n);
        EXPECT_EQ(scan["info"]["is_valid"], true);
        // Scan n's burst ends 1 ms after n * 50 ms; the call 10 ms in publishes it.
        EXPECT_EQ(scan["t_us"], n * 50000U + 10000U);
        EXPECT_EQ(scan["info"]["time_stamps"]["mid_range"], expected.status1.time_stamp_mid);
        EXPECT_EQ(scan["info"]["time_stamps"]["long_range"], expected.status1.time_stamp_long);
        ASSERT_EQ(scan["detections"].size(), 200U);
        for (const std::size_t i : {0U, 57U, 120U, 199U}) {
            SCOPED_TRACE("detection " + std::to_string(i));
            const auto& d = expected.detections[i];
            const json& got = scan["detections"][i];
            EXPECT_EQ(F(got["range"]), static_cast<float>(d.range));
            EXPECT_EQ(F(got["azimuth"]), static_cast<float>(d.azimuth));
            EXPECT_EQ(F(got["elevation"]), static_cast<float>(d.elevation));
            EXPECT_EQ(F(got["range_rate"]), static_cast<float>(d.range_rate));
            EXPECT_EQ(F(got["snr"]), static_cast<float>(d.snr));
            EXPECT_EQ(F(got["rcs"]), static_cast<float>(d.rcs));
            EXPECT_EQ(got["is_dynamic"], d.dynamic);
            EXPECT_EQ(got["mode"], ModeName(d.mode));
            EXPECT_EQ(got["quality_aggregated"], QualityName(d.quality));
        }
    }
    const json& mounting = scans[0]["info"]["mounting_information"];
    const auto first = scene.Scan(0U);
    EXPECT_EQ(F(mounting["x_offset"]), static_cast<float>(first.status1.x_axis_offset));
    EXPECT_EQ(F(mounting["y_offset"]), static_cast<float>(first.status1.y_axis_offset));
    EXPECT_FLOAT_EQ(F(mounting["phi_offset"]), 0.785398163F);
    EXPECT_EQ(statuses[0]["blockage"], "kNoBlockage");
    EXPECT_EQ(statuses[0]["calibration_status"], "kComplete");
    EXPECT_EQ(statuses[0]["is_sensor_status_on"], true);
    EXPECT_FLOAT_EQ(F(statuses[0]["azimuth_alignment_error"]), 0.3F * 0.017453292F);
    EXPECT_NE(replay.err.find("summary: 30 scans and 30 statuses published"), std::string::npos)
        << replay.err;
}

TEST_F(FsrlTest, TheSameCaptureGivesTheSameBytes) {
    const std::string capture = Simulate(40U, "--seed 11 --corrupt-rate 0.01 --drop-rate 0.01");
    const Result first = Fsrl("replay " + capture + " --format jsonl --log-level off");
    const Result second = Fsrl("replay " + capture + " --format jsonl --log-level off");
    ASSERT_EQ(first.exit_code, 0) << first.err;
    EXPECT_FALSE(first.out.empty());
    EXPECT_EQ(first.out, second.out);
    EXPECT_EQ(Fsrl("replay " + capture + " --format table --log-level off").out,
              Fsrl("replay " + capture + " --format table --log-level off").out);

    const std::string short_capture = Simulate(6U);
    EXPECT_EQ(Fsrl("replay " + short_capture + " --format jsonl --log-level off").out,
              Fsrl("replay " + short_capture + " --realtime --format jsonl --log-level off").out)
        << "pacing changes nothing but the speed";
}

// Writes a capture of `scans` scans of `values` (scan ids counting up).
void WriteCapture(const std::string& path, fsrl::radar_sim::RadarScanValues values,
                  std::uint64_t scans) {
    class Sink final : public fsrl::radar_sim::GroupSink {
      public:
        explicit Sink(fsrl::tool::CaptureWriter& writer) : writer_{writer} {}
        orx::afw::core::Status Publish(std::size_t group,
                                       orx::memory::span<const std::uint8_t> payload) override {
            EXPECT_TRUE(writer_.Write(t_us, std::string{fsrl::radar_sim::GroupName(group)},
                                      payload.data(), payload.size()));
            return orx::afw::core::ErrorCode::kSuccess;
        }
        std::int64_t t_us{0};

      private:
        fsrl::tool::CaptureWriter& writer_;
    };
    std::ofstream out{path};
    fsrl::tool::CaptureWriter writer{out};
    Sink sink{writer};
    fsrl::radar_sim::ScanPublisher publisher{sink};
    for (std::uint64_t n = 0U; n < scans; ++n) {
        sink.t_us = static_cast<std::int64_t>(n) * 50000;
        values.scan_id = static_cast<std::uint8_t>(n);
        values.status1.time_stamp_mid = 1000U + n;
        ASSERT_TRUE(publisher.PublishScan(values).ok());
    }
}

TEST_F(FsrlTest, ValuesOutsideTheirLimitsAreCountedAndPassedOn) {
    fsrl::radar_sim::RadarScanValues values{};
    for (auto& d : values.detections) {
        d.quality = fsrl::radar_sim::DetectionQuality::kHigh;
    }
    values.detections[3].range = 320.0;  // the raw field reaches 327.67, the limit is 300
    values.detections[150].snr = 63.5;   // limit 63
    const std::string capture = Path("limits.txt");
    WriteCapture(capture, values, 4U);
    const Result replay = Fsrl("replay " + capture + " --format jsonl --log-level off " +
                               "--summary-json " + Path("summary.json"));
    ASSERT_EQ(replay.exit_code, 0) << replay.err;
    const json summary = json::parse(ReadFile(Path("summary.json")));
    EXPECT_EQ(summary["values_outside_limits"], 2 * 4);
    const std::vector<json> scans = Of(Events(replay.out), "detections");
    ASSERT_EQ(scans.size(), 4U);
    EXPECT_EQ(F(scans[0]["detections"][3]["range"]), 320.0F) << "kept, as the HAL keeps it";
    EXPECT_EQ(F(scans[0]["detections"][150]["snr"]), 63.5F);
}

TEST_F(FsrlTest, MalformedCaptureStopsTheReplayAtItsLine) {
    const std::vector<std::string> good = Lines(ReadFile(Simulate(3U)));
    ASSERT_EQ(good.size(), 1U + 3U * 52U + 1U) << "header, publications, closing line";
    EXPECT_EQ(good.back(), "# fsrl-capture end");
    // Lines 2 to 53 are scan 0; a bad line at 54 comes before scan 1.
    const std::string zeros(42U, '0');
    struct Case {
        const char* label;
        std::string bad_line;
        bool replaces_header;
        std::size_t line;
        std::string message;
    };
    const Case cases[] = {
        {"unknown group", "50000 RSDS4Nothing " + zeros, false, 54U,
         "unknown group 'RSDS4Nothing'"},
        {"odd digits", "50000 RSDS4SigSts2 " + zeros + "0", false, 54U,
         "odd number of hex digits (43) in the payload"},
        {"non-hex digit", "50000 RSDS4SigSts2 " + zeros.substr(2U) + "zz", false, 54U,
         "non-hex digit 'z' at position 41 of the payload"},
        {"wrong length", "50000 RSDS4SigSts2 " + zeros + "00", false, 54U,
         "payload of 22 bytes, but RSDS4SigSts2 has 21"},
        {"time going back", "1 RSDS4SigSts2 " + zeros, false, 54U,
         "time 1 goes back (last publication at 1020)"},
        {"missing header", "# just a comment", true, 1U, "missing header '# fsrl-capture 1'"},
        {"unknown version", "# fsrl-capture 7", true, 1U,
         "unknown capture version '7' (this tool reads version 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> lines = good;
        if (c.replaces_header) {
            lines[0] = c.bad_line;
        } else {
            lines.insert(lines.begin() + 53, c.bad_line);
        }
        const std::string capture = Path("bad.txt");
        WriteFile(capture, JoinLines(lines));

        const Result stopped = Fsrl("replay " + capture + " --format jsonl --log-level off " +
                                    "--summary-json " + Path("stopped.json"));
        EXPECT_EQ(stopped.exit_code, 2);
        EXPECT_NE(stopped.err.find(capture + ":" + std::to_string(c.line) + ": " + c.message),
                  std::string::npos)
            << stopped.err;
        EXPECT_NE(stopped.err.find("publications; the replay stopped at the malformed capture "
                                   "line " +
                                   std::to_string(c.line) + ", nothing after it was replayed\n"),
                  std::string::npos)
            << stopped.err;
        EXPECT_EQ(stopped.err.find("skipped"), std::string::npos) << "nothing was skipped";
        // Not const: a missing key then reads as null instead of aborting.
        json stopped_summary = json::parse(ReadFile(Path("stopped.json")));
        EXPECT_EQ(stopped_summary["bad_lines"], 1);
        EXPECT_EQ(stopped_summary["stopped_at_line"], c.line);
        EXPECT_EQ(stopped_summary["stopped_by_read_error"], false);
        const std::vector<json> scans = Of(Events(stopped.out), "detections");
        if (c.replaces_header) {
            EXPECT_TRUE(scans.empty());
        } else {
            ASSERT_EQ(scans.size(), 1U) << "what came before the bad line is printed";
            EXPECT_EQ(scans[0]["info"]["scan_id"], 0);
        }

        const Result skipped = Fsrl("replay " + capture + " --skip-bad --format jsonl " +
                                    "--log-level off --summary-json " + Path("skipped.json"));
        EXPECT_EQ(skipped.exit_code, 0) << skipped.err;
        EXPECT_NE(skipped.err.find(capture + ":" + std::to_string(c.line) + ": " + c.message),
                  std::string::npos);
        EXPECT_EQ(Of(Events(skipped.out), "detections").size(), 3U);
        EXPECT_NE(skipped.err.find("publications, 1 malformed capture lines skipped\n"),
                  std::string::npos)
            << skipped.err;
        const json skipped_summary = json::parse(ReadFile(Path("skipped.json")));
        EXPECT_EQ(skipped_summary["bad_lines"], 1);
        EXPECT_FALSE(skipped_summary.contains("stopped_at_line")) << "it replayed to the end";
    }
}

TEST_F(FsrlTest, UnreadableAndOverlongCapturesAreReportedAsSuch) {
    WriteFile(Path("empty.txt"), "");
    struct Case {
        const char* label;
        std::string capture;
        int exit_code;
        std::string message;
        std::string summary;  // the summary's last line; empty: no summary
    };
    const Case cases[] = {
        {"directory", dir_, 2, "fsrl: cannot read '" + dir_ + "': Is a directory\n", ""},
        {"empty file", Path("empty.txt"), 2,
         Path("empty.txt") + ": empty capture: no header '# fsrl-capture 1', no publications\n",
         "summary: 0 publications\nsummary: the capture is incomplete: it has no closing line\n"},
        // Reading a process's memory at address 0 fails with EIO.
        {"read error", "/proc/self/mem", 1,
         "/proc/self/mem:1: read error: the rest of the capture cannot be read\n",
         "summary: 0 publications; the replay stopped at the unreadable capture line 1, nothing "
         "after it was replayed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Result result = Fsrl("replay " + c.capture + " --format jsonl --log-level off");
        EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
        EXPECT_EQ(result.err.rfind(c.message, 0U), 0U) << result.err;
        if (c.summary.empty()) {
            EXPECT_EQ(result.err.find("summary:"), std::string::npos) << result.err;
        } else {
            ASSERT_GE(result.err.size(), c.summary.size()) << result.err;
            EXPECT_EQ(result.err.substr(result.err.size() - c.summary.size()), c.summary);
        }
    }

    // An empty capture is no malformed line, with --skip-bad or without.
    const Result empty = Fsrl("replay " + Path("empty.txt") + " --skip-bad --log-level off " +
                              "--summary-json " + Path("empty.json"));
    EXPECT_EQ(empty.exit_code, 2);
    EXPECT_EQ(empty.err.find("malformed"), std::string::npos) << empty.err;
    const json empty_summary = json::parse(ReadFile(Path("empty.json")));
    EXPECT_EQ(empty_summary["bad_lines"], 0);
    EXPECT_EQ(empty_summary["capture_incomplete"], true);

    // A line that never ends, from a file or a pipe, stops the replay at the
    // limit at once: the command ends.
    for (const std::string& input : {std::string{"/dev/zero"}, std::string{"-"}}) {
        SCOPED_TRACE(input);
        const std::string feed = input == "-" ? "cat /dev/zero | " : "";
        const std::string command = feed + FSRL_BINARY + " replay " + input +
                                    " --log-level off >/dev/null 2>'" + Path("zero.err") + "'";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2);
        const std::string label = input == "-" ? "<stdin>" : input;
        EXPECT_EQ(
            ReadFile(Path("zero.err")).rfind(label + ":1: line longer than 65536 characters\n", 0U),
            0U)
            << ReadFile(Path("zero.err"));
    }

    // A line of junk far longer than any valid one, after scan 0.
    std::vector<std::string> lines = Lines(ReadFile(Simulate(3U)));
    lines.insert(lines.begin() + 53, "50000 RSDS4SigSts2 " + std::string(200000U, '0'));
    const std::string capture = Path("overlong.txt");
    WriteFile(capture, JoinLines(lines));
    const std::string message = capture + ":54: line longer than 65536 characters\n";
    const Result stopped = Fsrl("replay " + capture + " --format jsonl --log-level off");
    EXPECT_EQ(stopped.exit_code, 2);
    EXPECT_NE(stopped.err.find(message), std::string::npos) << stopped.err;
    EXPECT_EQ(Of(Events(stopped.out), "detections").size(), 1U);
    const Result skipped = Fsrl("replay " + capture + " --skip-bad --format jsonl --log-level off");
    EXPECT_EQ(skipped.exit_code, 0);
    EXPECT_NE(skipped.err.find(message), std::string::npos) << skipped.err;
    EXPECT_EQ(Of(Events(skipped.out), "detections").size(), 3U) << "the next line is read";
}

TEST_F(FsrlTest, EventsThatCannotBeWrittenAreAFailure) {
    const std::string capture = Simulate(3U);
    const std::string events = "fsrl: cannot write the events to standard output: ";
    struct Case {
        std::string args;
        std::string message;  // then strerror(ENOSPC)
        bool summary;
    };
    const Case cases[] = {
        {"replay " + capture + " --format jsonl", events, true},
        {"replay " + capture + " --format table", events, true},
        {"replay " + capture + " --format jsonl --plot " + Path("plot.svg"), events, true},
        {"run --scans 10 --format jsonl", events, true},
        {"run --scans 10 --format table", events, true},
        {"plot " + capture, "fsrl: cannot write the plot to standard output: ", true},
        {"db", "fsrl: cannot write the signal database to standard output: ", false},
        {"db --json", "fsrl: cannot write the signal database to standard output: ", false},
        {"db --group RSDS4SigSts1",
         "fsrl: cannot write the signal database to standard output: ", false},
        {"simulate --scans 3 --out -",
         "fsrl: cannot write the capture to standard output: ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result result = Fsrl(c.args + (c.summary ? " --log-level off" : ""), "/dev/full");
        EXPECT_EQ(result.exit_code, 1) << result.err;
        EXPECT_NE(result.err.find(c.message + std::strerror(ENOSPC) + "\n"), std::string::npos)
            << result.err;
        EXPECT_EQ(result.err.find("summary: ") != std::string::npos, c.summary)
            << "the summary still comes";
    }

    // A file that cannot be written is named with the reason.
    WriteFile(Path("readonly.json"), "");
    ASSERT_EQ(::chmod(Path("readonly.json").c_str(), 0444), 0);
    if (::access(Path("readonly.json").c_str(), W_OK) != 0) {  // root may write it anyway
        const Result refused =
            Fsrl("replay " + capture + " --log-level off --summary-json " + Path("readonly.json"));
        EXPECT_EQ(refused.exit_code, 2);
        EXPECT_NE(refused.err.find("fsrl: cannot write the summary to '" + Path("readonly.json") +
                                   "': Permission denied\n"),
                  std::string::npos)
            << refused.err;
    }
}

TEST_F(FsrlTest, ACorruptedGroupCostsItsScanAndNothingElse) {
    std::vector<std::string> lines = Lines(ReadFile(Simulate(10U)));
    // Scan 5, detection group 20: line 2 + 5 * 52 + 20 (0-based index 1 + 280).
    std::string& line = lines[1U + 5U * 52U + 20U];
    ASSERT_NE(line.find(" RSDS4Detn100To104 "), std::string::npos) << line;
    char& digit = line[line.size() - 10U];
    digit = digit == '0' ? '1' : '0';
    const std::string capture = Path("corrupted.txt");
    WriteFile(capture, JoinLines(lines));

    const Result replay = Fsrl("replay " + capture + " --format jsonl --log-level off " +
                               "--summary-json " + Path("summary.json"));
    ASSERT_EQ(replay.exit_code, 0) << replay.err;
    const std::vector<json> events = Events(replay.out);
    std::vector<int> scan_ids;
    for (const json& scan : Of(events, "detections")) {
        scan_ids.push_back(scan["info"]["scan_id"]);
    }
    EXPECT_EQ(scan_ids, (std::vector<int>{0, 1, 2, 3, 4, 6, 7, 8, 9}));
    std::vector<int> status_ids;
    for (const json& status : Of(events, "status")) {
        status_ids.push_back(status["scan_id"]);
    }
    EXPECT_EQ(status_ids, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    const json summary = json::parse(ReadFile(Path("summary.json")));
    EXPECT_GE(summary["e2e_rejections"].value("kE2eWrongCRC", 0), 1);
    EXPECT_EQ(summary["scans_published"], 9);
    EXPECT_EQ(summary["values_outside_limits"], 0);
}

TEST_F(FsrlTest, SilenceShowsAsCommunicationLossAndRecovers) {
    // Silent from scan 20 (1.0 s) for 30 scans: the radar is heard again at 2.5 s.
    const std::string capture = Simulate(70U, "--silence-from 20 --silence-scans 30");
    const Result replay = Fsrl("replay " + capture + " --format jsonl --log-level off " +
                               "--summary-json " + Path("summary.json"));
    ASSERT_EQ(replay.exit_code, 0) << replay.err;
    const std::vector<json> events = Events(replay.out);
    std::int64_t lost_at = -1;
    std::int64_t back_at = -1;
    for (const json& status : Of(events, "status")) {
        const bool faulty = status["fault_reason"]["is_communication_faulty"];
        const std::int64_t t_us = status["t_us"];
        if (faulty && lost_at < 0) {
            lost_at = t_us;
        }
        if (!faulty && lost_at >= 0 && back_at < 0) {
            back_at = t_us;
        }
    }
    // Last publication at 0.951 s; the supervisor times out 250 ms later, and
    // the HAL asks it once a second: the loss shows within 1.25 s (and the
    // processing call that finds it).
    EXPECT_GE(lost_at, 1201000);
    EXPECT_LE(lost_at, 2211000);
    EXPECT_GE(back_at, 2500000);
    EXPECT_LT(back_at, 2600000) << "recovers with the first scans after the silence";
    // One loss status: the calls after it, up to the radar's return, would
    // only repeat it and are skipped.
    std::size_t loss_statuses = 0U;
    for (const json& status : Of(events, "status")) {
        loss_statuses += status["fault_reason"]["is_communication_faulty"].get<bool>() ? 1U : 0U;
    }
    EXPECT_EQ(loss_statuses, 1U);
    std::set<int> scan_ids;
    for (const json& scan : Of(events, "detections")) {
        scan_ids.insert(scan["info"]["scan_id"].get<int>());
    }
    EXPECT_EQ(scan_ids.count(19), 1U);
    EXPECT_EQ(scan_ids.count(25), 0U);
    EXPECT_EQ(scan_ids.count(69), 1U);
    const json summary = json::parse(ReadFile(Path("summary.json")));
    ASSERT_EQ(summary["communication_loss_periods"].size(), 1U);
    EXPECT_EQ(summary["communication_loss_periods"][0]["start_us"], lost_at);
    EXPECT_EQ(summary["communication_loss_periods"][0]["end_us"], back_at);

    // Silent for good: only the tail of the replay shows the loss.
    const std::string silent = Simulate(30U, "--silence-from 20");
    const Result without_tail = Fsrl("replay " + silent + " --format jsonl --log-level off " +
                                     "--summary-json " + Path("no_tail.json"));
    EXPECT_TRUE(json::parse(ReadFile(Path("no_tail.json")))["communication_loss_periods"].empty());
    const Result with_tail = Fsrl("replay " + silent + " --tail-ms 2500 --format jsonl " +
                                  "--log-level off --summary-json " + Path("tail.json"));
    const json tail = json::parse(ReadFile(Path("tail.json")));
    ASSERT_EQ(tail["communication_loss_periods"].size(), 1U);
    EXPECT_TRUE(tail["communication_loss_periods"][0]["end_us"].is_null());
}

// The summary's count of complete scans against a model of the replay's timing: scan n's group
// g (52 groups in index order, 20 us apart) is published at 50 n ms + 20 g us and read by the
// first processing call at or after it (calls every cycle from the first publication on), unless
// the next scan's publication of g comes first. A scan whose 42 groups are all read is published.
TEST_F(FsrlTest, SummaryCountsTheScansThatArrivedCompleteAndNamesThoseNotPublished) {
    constexpr std::int64_t kScans = 40;
    const std::string capture = Simulate(kScans);
    std::vector<int> scan_groups;
    for (int g = 0; g < 40; ++g) {
        scan_groups.push_back(g);
    }
    scan_groups.push_back(50);
    scan_groups.push_back(51);
    // Whether a group of scan n was replaced before a call read it, the calls falling at
    // t0 + k cycles, k >= 1.
    const auto overwritten = [&](std::int64_t n, std::int64_t cycle_us, std::int64_t t0) {
        if (n + 1 == kScans) {
            return false;
        }
        for (const int g : scan_groups) {
            const std::int64_t t = 50000 * n + 20 * g;
            const std::int64_t k = std::max<std::int64_t>(1, (t - t0 + cycle_us - 1) / cycle_us);
            if (t0 + k * cycle_us >= t + 50000) {
                return true;
            }
        }
        return false;
    };
    // Without the first 40 publications (scan 0's detections), so that the processing calls fall
    // between each scan's detection groups and its status groups.
    std::vector<std::string> lines = Lines(ReadFile(capture));
    lines.erase(lines.begin() + 1, lines.begin() + 41);
    const std::string shifted = Path("shifted.cap");
    WriteFile(shifted, JoinLines(lines));

    const struct {
        std::string file;
        std::int64_t cycle_ms;
        std::int64_t first_scan;
    } cases[] = {
        {shifted, 10, 1}, {shifted, 25, 1}, {shifted, 50, 1}, {capture, 60, 0}, {capture, 120, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " --cycle-ms " + std::to_string(c.cycle_ms));
        const Result replay =
            Fsrl("replay " + c.file + " --cycle-ms " + std::to_string(c.cycle_ms) +
                 " --format jsonl --log-level off --summary-json " + Path("summary.json"));
        ASSERT_EQ(replay.exit_code, 0) << replay.err;
        // The shifted capture starts 0.8 ms later; the calls with it.
        const std::int64_t t0 = c.file == shifted ? 800 : 0;
        std::vector<int> lost;
        std::vector<int> published;
        for (std::int64_t n = c.first_scan; n < kScans; ++n) {
            const bool gone = overwritten(n, c.cycle_ms * 1000, t0);
            (gone ? lost : published).push_back(static_cast<int>(n));
        }
        std::vector<int> published_ids;
        for (const json& scan : Of(Events(replay.out), "detections")) {
            published_ids.push_back(scan["info"]["scan_id"].get<int>());
        }
        EXPECT_EQ(published_ids, published);
        const json summary = json::parse(ReadFile(Path("summary.json")));
        EXPECT_EQ(summary["scans_complete"], kScans - c.first_scan);
        EXPECT_EQ(summary["complete_scans_published"], published.size());
        std::vector<int> named;
        for (const json& scan : summary["complete_scans_not_published"]) {
            named.push_back(scan["scan_id"].get<int>());
            EXPECT_EQ(scan["reason"], "overwritten_before_read");
            EXPECT_EQ(scan["t_us"], 50000 * scan["scan_id"].get<std::int64_t>() + 1020);
        }
        EXPECT_EQ(named, lost);
        EXPECT_NE(replay.err.find("summary: " + std::to_string(kScans - c.first_scan) +
                                  " scans arrived complete (all 42 groups intact), " +
                                  std::to_string(published.size()) + " of them published"),
                  std::string::npos)
            << replay.err;
    }
}

TEST_F(FsrlTest, AliveTimeoutOptionSetsTheSilenceThatCountsAsALoss) {
    // Silent from 1.451 s to 2.2 s. The HAL asks the supervisor once a second, once between
    // 2.0 s and 2.2 s: the silence has lasted more than 250 ms then, but less than 1000 ms.
    const std::string capture = Simulate(60U, "--silence-from 30 --silence-scans 14");
    const struct {
        const char* options;
        std::size_t losses;
    } cases[] = {{"", 1U}, {" --alive-timeout-ms 250", 1U}, {" --alive-timeout-ms 1000", 0U}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const Result replay =
            Fsrl("replay " + capture + c.options +
                 " --format jsonl --log-level off --summary-json " + Path("summary.json"));
        ASSERT_EQ(replay.exit_code, 0) << replay.err;
        const json summary = json::parse(ReadFile(Path("summary.json")));
        EXPECT_EQ(summary["communication_loss_periods"].size(), c.losses);
    }
    EXPECT_EQ(Fsrl("replay " + capture + " --alive-timeout-ms 0").exit_code, 2);
}

// A capture of two publications far apart: a replay calls the HAL every
// cycle across the gap, and must do so without running for weeks.
TEST_F(FsrlTest, ALongGapCostsOnlyTheCallsUpToTheLoss) {
    const std::int64_t last_us = 9000000000000000;  // the latest time a capture may hold
    const std::string sts2 = " RSDS4SigSts2 " + std::string(42U, '0');
    WriteFile(Path("gap.txt"), "# fsrl-capture 1\n0" + sts2 + "\n" + std::to_string(last_us) +
                                   sts2 + "\n# fsrl-capture end\n");
    const Result replay = Fsrl("replay " + Path("gap.txt") + " --alive-timeout-ms 1000 " +
                               "--format jsonl --log-level off --summary-json " + Path("gap.json"));
    ASSERT_EQ(replay.exit_code, 0) << replay.err;

    // The rules: a call every 10 ms from 10 ms on, up to the first at or after
    // the last publication; the HAL asks for the radar's liveness at its first
    // call and then at the first call 1000 ms or more after the last check;
    // the radar is lost once it was silent for the alive timeout (1000 ms).
    const std::int64_t cycle = 10000;
    std::int64_t calls = 0;
    std::int64_t loss_at = -1;
    std::int64_t last_check = -1;
    for (std::int64_t t = cycle;; t += cycle) {
        ++calls;
        if (loss_at < 0 && (last_check < 0 || t - last_check >= 1000000)) {
            last_check = t;
            loss_at = t >= 1000000 ? t : -1;
        }
        if (t >= last_us) {
            break;
        }
        if (loss_at >= 0) {  // the calls up to the last publication change nothing
            calls += (last_us - t) / cycle - 1;
            t = last_us - cycle;
        }
    }
    ASSERT_EQ(loss_at, 1010000);
    ASSERT_EQ(calls, last_us / cycle);

    // One loss status, when the loss is found; the repeats are not written.
    const std::vector<json> events = Events(replay.out);
    ASSERT_EQ(events.size(), 1U) << replay.out.substr(0U, 2000U);
    EXPECT_EQ(events[0]["event"], "status");
    EXPECT_EQ(events[0]["t_us"], loss_at);
    EXPECT_EQ(events[0]["fault_reason"]["is_communication_faulty"], true);
    const json summary = json::parse(ReadFile(Path("gap.json")));
    const std::int64_t made = summary["processing_calls"];
    const std::int64_t skipped = summary["skipped_calls"];
    EXPECT_EQ(made + skipped, calls) << "every call is made or counted as skipped";
    EXPECT_LT(made, 200) << "the work is bound by the publications";
    EXPECT_EQ(summary["skipped_us"], skipped * cycle);
    ASSERT_EQ(summary["communication_loss_periods"].size(), 1U);
    EXPECT_EQ(summary["communication_loss_periods"][0]["start_us"], loss_at);
    EXPECT_TRUE(summary["communication_loss_periods"][0]["end_us"].is_null());
    EXPECT_NE(replay.err.find("summary: " + std::to_string(skipped) +
                              " processing calls skipped during communication loss"),
              std::string::npos)
        << replay.err;
}

// Ctrl-C (SIGINT) or SIGTERM: a replay stops where it is, prints its summary
// and writes the summary JSON, both marked interrupted, and ends with 128 +
// the signal's number. A line that never ends, which it passes over with
// --skip-bad, does not keep it from stopping.
TEST_F(FsrlTest, AStopSignalEndsAReplayWithItsSummary) {
    for (const int signal_number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal_number);
        const pid_t pid =
            Start("replay - --skip-bad --format jsonl --log-level off --summary-json " +
                      Path("stopped.json"),
                  "/dev/zero", Path("stdout"));
        ASSERT_GT(pid, 0);
        // Reported before it is passed over; the handlers are in place by then.
        const std::string reported = "<stdin>:1: line longer than 65536 characters\n";
        ASSERT_TRUE(WaitFor([&] { return ReadFile(Path("stderr")) == reported; }))
            << ReadFile(Path("stderr"));
        ASSERT_EQ(::kill(pid, signal_number), 0);
        EXPECT_EQ(ExitCode(pid), 128 + signal_number);
        const std::string err = ReadFile(Path("stderr"));
        EXPECT_NE(err.find("summary: interrupted by a stop signal before the end\n"),
                  std::string::npos)
            << err;
        json summary = json::parse(ReadFile(Path("stopped.json")));
        EXPECT_EQ(summary["interrupted"], true);
        EXPECT_EQ(summary["bad_lines"], 1);
        EXPECT_EQ(summary["publications"], 0);
    }
}

// Ctrl-C is how a run is ended early: it ends as a whole (exit code 0), its
// summary marked interrupted.
TEST_F(FsrlTest, AStopSignalEndsARunAsAWhole) {
    const pid_t pid = Start(std::string{"run --scans 1000000000 --format jsonl --log-level off "} +
                                "--summary-json " + Path("run.json"),
                            "/dev/null", Path("events"));
    ASSERT_GT(pid, 0);
    // An event shows that the run, and its handlers, are in place.
    ASSERT_TRUE(WaitFor([&] { return ReadFile(Path("events")).find('\n') != std::string::npos; }));
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    EXPECT_EQ(ExitCode(pid), 0);
    EXPECT_NE(ReadFile(Path("stderr")).find("fsrl: stopped\n"), std::string::npos);
    const json summary = json::parse(ReadFile(Path("run.json")));
    EXPECT_EQ(summary["interrupted"], true);
    EXPECT_GT(summary["publications"], 0);
}

// A simulation stopped by a signal leaves whole lines but no closing line;
// a replay of it reads everything and says it is incomplete.
TEST_F(FsrlTest, AStopSignalCutsASimulationShortAndItsReplaySaysSo) {
    const std::string fifo = Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const pid_t pid =
        Start("simulate --scans 1000000000 --out " + fifo, "/dev/null", Path("stdout"));
    ASSERT_GT(pid, 0);
    // The pipe holds the simulation back: it writes little more than is read.
    std::ifstream in{fifo, std::ios::binary};
    std::string capture;
    std::size_t lines = 0U;
    for (std::string line; lines < 3U * 52U && std::getline(in, line); ++lines) {
        capture += line + "\n";
    }
    ASSERT_EQ(lines, 3U * 52U);
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    for (std::string line; std::getline(in, line);) {
        capture += line + "\n";
    }
    EXPECT_EQ(ExitCode(pid), 128 + SIGINT);
    EXPECT_NE(ReadFile(Path("stderr")).find("simulate: stopped after "), std::string::npos)
        << ReadFile(Path("stderr"));
    const std::vector<std::string> written = Lines(capture);
    EXPECT_EQ((written.size() - 1U) % 52U, 0U) << "whole scans only";
    EXPECT_NE(written.back(), "# fsrl-capture end");

    WriteFile(Path("cut.txt"), capture);
    const Result replay = Fsrl("replay " + Path("cut.txt") + " --format jsonl --log-level off " +
                               "--summary-json " + Path("cut.json"));
    EXPECT_EQ(replay.exit_code, 0) << "everything in it was replayed";
    EXPECT_NE(replay.err.find(Path("cut.txt") + ": warning: the capture ends without its closing "
                                                "line '# fsrl-capture end': it may have been cut "
                                                "short\n"),
              std::string::npos)
        << replay.err;
    const json summary = json::parse(ReadFile(Path("cut.json")));
    EXPECT_EQ(summary["capture_incomplete"], true);
    EXPECT_EQ(summary["publications"], written.size() - 1U);
    EXPECT_EQ(summary["bad_lines"], 0);

    // A complete capture reads without the warning or the mark.
    const Result complete = Fsrl("replay " + Simulate(2U) + " --format jsonl --log-level off " +
                                 "--summary-json " + Path("complete.json"));
    EXPECT_EQ(complete.err.find("warning"), std::string::npos) << complete.err;
    EXPECT_FALSE(json::parse(ReadFile(Path("complete.json"))).contains("capture_incomplete"));
}

std::size_t DetectionMarks(const std::string& svg, bool& well_formed) {
    struct State {
        std::size_t marks{0U};
    } state;
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &state);
    XML_SetStartElementHandler(parser, [](void* data, const XML_Char*, const XML_Char** attrs) {
        for (int i = 0; attrs[i] != nullptr; i += 2) {
            if (std::string{attrs[i]} == "class" && std::string{attrs[i + 1]} == "detection") {
                ++static_cast<State*>(data)->marks;
            }
        }
    });
    well_formed = XML_Parse(parser, svg.data(), static_cast<int>(svg.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return state.marks;
}

TEST_F(FsrlTest, PlotDrawsOneMarkPerPopulatedDetection) {
    const std::string capture = Simulate(8U);
    const Result replay = Fsrl("replay " + capture + " --plot " + Path("last.svg") +
                               " --format jsonl --log-level off");
    ASSERT_EQ(replay.exit_code, 0) << replay.err;
    const std::vector<json> scans = Of(Events(replay.out), "detections");
    ASSERT_FALSE(scans.empty());
    std::size_t populated = 0U;
    for (const json& d : scans.back()["detections"]) {
        populated += d["quality_aggregated"] != "kUnknown" ? 1U : 0U;
    }
    bool well_formed = false;
    const std::string svg = ReadFile(Path("last.svg"));
    EXPECT_EQ(DetectionMarks(svg, well_formed), populated);
    EXPECT_TRUE(well_formed);
    EXPECT_NE(svg.find("FSRL scan 7 "), std::string::npos);

    const Result plot =
        Fsrl("plot " + capture + " --scan-id 3 --out " + Path("three.svg") + " --log-level off");
    ASSERT_EQ(plot.exit_code, 0) << plot.err;
    std::size_t populated_three = 0U;
    for (const json& d : scans[3]["detections"]) {
        populated_three += d["quality_aggregated"] != "kUnknown" ? 1U : 0U;
    }
    const std::string three = ReadFile(Path("three.svg"));
    EXPECT_EQ(DetectionMarks(three, well_formed), populated_three);
    EXPECT_TRUE(well_formed);
    EXPECT_NE(three.find("FSRL scan 3 "), std::string::npos);
    EXPECT_TRUE(plot.out.empty()) << "no events from plot";

    const Result missing =
        Fsrl("plot " + capture + " --scan-id 200 --out " + Path("x.svg") + " --log-level off");
    EXPECT_EQ(missing.exit_code, 2) << "the capture lacks what was asked for: bad input";
    EXPECT_NE(missing.err.find("no scan with id 200 was published"), std::string::npos);

    // An output folder that does not exist is refused before the replay.
    for (const std::string& args :
         {"plot " + capture + " --out " + Path("no-such-dir/x.svg"),
          "replay " + capture + " --plot " + Path("no-such-dir/x.svg"),
          "replay " + capture + " --summary-json " + Path("no-such-dir/x.json"),
          "replay " + capture + " --mcap " + Path("no-such-dir/x.mcap"),
          "plot " + capture + " --out " + dir_}) {
        SCOPED_TRACE(args);
        const Result refused = Fsrl(args + " --log-level off");
        EXPECT_EQ(refused.exit_code, 2);
        EXPECT_EQ(refused.err.rfind("fsrl: cannot write the ", 0U), 0U) << refused.err;
        EXPECT_EQ(refused.err.find("summary:"), std::string::npos) << "nothing was replayed";
        EXPECT_TRUE(refused.out.empty());
    }
}

TEST_F(FsrlTest, RunEndsByItselfWithASummary) {
    const Result run = Fsrl("run --scans 20 --format jsonl --log-level off");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::vector<json> events = Events(run.out);
    const std::vector<json> scans = Of(events, "detections");
    ASSERT_FALSE(scans.empty());
    EXPECT_LE(scans.size(), 20U);
    EXPECT_LE(scans.back()["info"]["scan_id"], 19);
    EXPECT_EQ(scans.back()["detections"].size(), 200U);
    EXPECT_NE(run.err.find("summary: " + std::to_string(scans.size()) + " scans and "),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("summary: 1040 publications"), std::string::npos) << run.err;
}

TEST_F(FsrlTest, BadUsageExitsWithTwoAndSaysWhatWasExpected) {
    WriteFile(Path("empty.txt"), "# fsrl-capture 1\n# fsrl-capture end\n");
    const std::string out = " --out " + Path("x.txt");
    // Each refused value comes with something that ends the command at once
    // should the value get through (a file that cannot be written, an option
    // checked later): wrapped to 2^64 - 1 scans it would not end.
    const std::string unwritable = " --out " + Path("no-such-dir/x.txt");
    const std::string subcommands = "run, simulate, replay, plot, db";
    struct Case {
        std::string args;
        int exit_code;
        std::string message{};  // expected on stderr, if not empty
    };
    const Case cases[] = {
        {"", 2, "fsrl: a subcommand is needed: " + subcommands},
        {"bogus", 2, "fsrl: unknown subcommand 'bogus'; the subcommands are: " + subcommands},
        {"Replay x", 2, "fsrl: unknown subcommand 'Replay'"},
        {"--bogus", 2, "fsrl: unknown option '--bogus'; a subcommand comes first: " + subcommands},
        {"-x run", 2, "fsrl: unknown option '-x'"},
        {"replay", 2, "FILE is required"},
        {"replay " + Path("does-not-exist.txt"), 2, "No such file or directory"},
        {"replay " + Path("empty.txt") + " --scan-id 3", 2, "--scan-id requires --plot"},
        {"replay " + Path("empty.txt") + " --format xml", 2,
         "fsrl: --format needs table or jsonl, got 'xml'"},
        {"replay " + Path("empty.txt") + " --log-level loud", 2,
         "fsrl: --log-level needs off, error, warn, info or debug, got 'loud'"},
        {"replay " + Path("empty.txt") + " --tail-ms 3600001", 2,
         "fsrl: --tail-ms needs a whole number from 0 to 3600000, got '3600001'"},
        {"plot " + Path("empty.txt") + " --scan-id 256", 2,
         "fsrl: --scan-id needs a whole number from 0 to 255, got '256'"},
        {"plot " + Path("empty.txt") + " --scan-id -1", 2,
         "fsrl: --scan-id needs a whole number from 0 to 255, got '-1'"},
        {"run --cycle-ms 0", 2, "fsrl: --cycle-ms needs a whole number from 1 to 60000, got '0'"},
        {"run --cycle-ms 1.5", 2, "--cycle-ms needs a whole number from 1 to 60000, got '1.5'"},
        {"run --scans 0", 2, "fsrl: --scans needs a whole number of at least 1, got '0'"},
        {"simulate --scans 5", 2, "--out is required"},
        {"simulate --scans abc" + unwritable, 2,
         "fsrl: --scans needs a whole number of at least 1, got 'abc'\n"
         "Run 'fsrl simulate --help' for more information.\n"},
        {"simulate --scans -1" + unwritable, 2,
         "--scans needs a whole number of at least 1, got '-1'"},
        {"simulate --scans=-1" + unwritable, 2, "got '-1'"},
        {"simulate --scans ' -1'" + unwritable, 2, "got ' -1'"},
        {"simulate --scans 1e3" + unwritable, 2, "got '1e3'"},
        {"simulate --scans 0x10" + unwritable, 2, "got '0x10'"},
        {"simulate --scans +5" + unwritable, 2, "got '+5'"},
        {"simulate --scans 18446744073709551616" + unwritable, 2, "got '18446744073709551616'"},
        {"simulate --scans 5 --seed -1" + unwritable, 2,
         "fsrl: --seed needs a whole number of at least 0, got '-1'"},
        {"simulate --scans 5 --counter-jump -3" + unwritable, 2,
         "--counter-jump needs a whole number of at least 0, got '-3'"},
        {"simulate --scans 5 --silence-from x" + unwritable, 2,
         "--silence-from needs a whole number of at least 0, got 'x'"},
        {"simulate --scans 5 --silence-scans 3" + out, 2,
         "--silence-scans requires --silence-from"},
        {"simulate --scans 5 --silence-from 2 --silence-scans -1" + unwritable, 2,
         "--silence-scans needs a whole number of at least 0, got '-1'"},
        {"simulate --scans 5 --corrupt-rate 1.5" + unwritable, 2,
         "fsrl: --corrupt-rate needs a probability from 0 to 1, got '1.5'"},
        {"simulate --scans 5 --corrupt-rate nan" + unwritable, 2,
         "--corrupt-rate needs a probability from 0 to 1, got 'nan'"},
        {"simulate --scans 5 --drop-rate -NaN" + unwritable, 2, "got '-NaN'"},
        {"simulate --scans 5 --drop-rate inf" + unwritable, 2, "got 'inf'"},
        {"simulate --scans 5 --drop-rate -0.5" + unwritable, 2, "got '-0.5'"},
        {"simulate --scans 5 --drop-rate 0x1p-2" + unwritable, 2, "got '0x1p-2'"},
        {"simulate --scans 5" + unwritable, 2,
         "fsrl: cannot write the capture to '" + Path("no-such-dir/x.txt") +
             "': No such file or directory"},
        // --scans and --seed are checked before --cycle-ms.
        {"run --scans -1 --cycle-ms 0", 2, "--scans needs"},
        {"run --seed -1 --cycle-ms 0", 2, "--seed needs"},
        {"run --scans 1 --counter-jump -1", 2, "--counter-jump needs"},
        {"run --scans 1 --summary-json " + Path("no-such-dir/s.json"), 2,
         "fsrl: cannot write the summary to '" + Path("no-such-dir/s.json") + "'"},
        {"db --group RSDS4Nothing", 2, "fsrl: unknown group 'RSDS4Nothing'"},
        {"db --dbc " + Path("no-such-dir/x.dbc"), 2,
         "fsrl: cannot write the DBC file to '" + Path("no-such-dir/x.dbc") +
             "': No such file or directory"},
        // Accepted: the limits themselves, and decimal whatever the leading zeros.
        {"simulate --scans 2 --seed 0 --counter-jump 0 --silence-from 1 --silence-scans 0 "
         "--corrupt-rate 0 --drop-rate 1" +
             out,
         0},
        {"simulate --scans 1 --corrupt-rate 1 --drop-rate 0.25" + out, 0},
        {"replay " + Path("empty.txt") + " --format jsonl --cycle-ms 60000 --tail-ms 0", 0},
        {"replay " + Path("empty.txt") + " --format jsonl --cycle-ms 0001 --tail-ms 3600000", 0},
        {"--help", 0},
        {"run --help", 0},
        {"simulate --help", 0},
        {"replay --help", 0},
        {"plot --help", 0},
        {"db --help", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result result = Fsrl(c.args);
        EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        if (c.args.find("--help") != std::string::npos) {
            EXPECT_NE(result.out.find("Usage:"), std::string::npos);
        }
    }
}

TEST_F(FsrlTest, VersionIsPrinted) {
    for (const char* flag : {"--version", "-V"}) {
        SCOPED_TRACE(flag);
        const Result result = Fsrl(flag);
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.out, std::string{"fsrl "} + FSRL_VERSION + "\n");
    }
}

TEST_F(FsrlTest, NumbersAreDecimalWhateverTheirLeadingZeros) {
    // Ten scans, not eight (octal), with seed seven.
    const std::string capture = Path("ten.txt");
    const Result simulated = Fsrl("simulate --scans 010 --seed 007 --out " + capture);
    ASSERT_EQ(simulated.exit_code, 0) << simulated.err;
    ASSERT_EQ(Fsrl("simulate --scans 10 --seed 7 --out " + Path("plain.txt")).exit_code, 0);
    EXPECT_EQ(Lines(ReadFile(capture)).size(), 1U + 10U * 52U + 1U);
    EXPECT_EQ(ReadFile(capture), ReadFile(Path("plain.txt")));
    // Scans 0 to 9: id 010 is ten, which the capture lacks; as octal it would be 8.
    const Result plot =
        Fsrl("plot " + capture + " --scan-id 010 --out " + Path("p.svg") + " --log-level off");
    EXPECT_EQ(plot.exit_code, 2);
    EXPECT_NE(plot.err.find("no scan with id 10 was published"), std::string::npos) << plot.err;
}

TEST_F(FsrlTest, DbListsTheWholeDatabase) {
    const Result listed = Fsrl("db --json");
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    const json db = json::parse(listed.out);
    EXPECT_EQ(db["schema_version"], 1);
    ASSERT_EQ(db["groups"].size(), 52U);
    std::size_t read_by_hal = 0U;
    for (const json& group : db["groups"]) {
        read_by_hal += group["read_by_hal"].get<bool>() ? 1U : 0U;
    }
    EXPECT_EQ(read_by_hal, 42U) << "40 detection groups and 2 status groups";
    EXPECT_EQ(db["groups"][40]["read_by_hal"], false) << "the first object group";
    std::size_t signals = 0U;
    std::set<int> data_ids;
    for (const json& group : db["groups"]) {
        signals += group["signals"].size();
        data_ids.insert(group["data_id"].get<int>());
        EXPECT_NE(group["data_id"], 0);
        EXPECT_EQ(group["e2e_profile"], 5);
        EXPECT_EQ(group["max_delta_counter"], 14);
    }
    EXPECT_EQ(signals, 2465U);
    EXPECT_EQ(data_ids.size(), 52U) << "every group has its own Data ID";
    EXPECT_EQ(db["groups"][50]["name"], "RSDS4SigSts1");
    EXPECT_EQ(db["groups"][50]["payload_bytes"], 61);
    bool found = false;
    for (const json& signal : db["groups"][0]["signals"]) {
        if (signal["name"] == "RSDS4Detn000To004Range0") {
            found = true;
            EXPECT_EQ(signal["bit_offset"], 40);
            EXPECT_EQ(signal["bits"], 15);
            EXPECT_EQ(signal["value_type"], "FLOAT");
            EXPECT_EQ(signal["scale"], 0.01);
            EXPECT_EQ(signal["max"], 300.0);
            EXPECT_EQ(signal["limits_checked"], true);
            EXPECT_EQ(signal["byte_order"], "little_endian");
            EXPECT_FALSE(signal.contains("enumerators"));
        }
        if (signal["name"] == "RSDS4Detn000To004Mode0") {
            EXPECT_EQ(signal["enumeration"], "DetectionMode");
            EXPECT_EQ(signal["enumerators"],
                      json::parse(R"([{"name":"RSRxDetectionMode_Short","value":0},
                                      {"name":"RSRxDetectionMode_Near","value":1},
                                      {"name":"RSRxDetectionMode_Mid","value":2},
                                      {"name":"RSRxDetectionMode_Long","value":3}])"));
        }
    }
    EXPECT_TRUE(found);

    const Result one = Fsrl("db --group RSDS4SigSts2");
    ASSERT_EQ(one.exit_code, 0);
    EXPECT_EQ(one.out.rfind("RSDS4SigSts2  index 51  data id 0x", 0U), 0U) << one.out;
    EXPECT_NE(Lines(one.out)[0].find("  read by the HAL"), std::string::npos) << one.out;
    std::size_t rows = 0U;
    std::size_t enumerations = 0U;
    for (const std::string& line : Lines(one.out)) {
        rows += line.rfind("  RSDS4SigSts2", 0U) == 0U ? 1U : 0U;
        enumerations += line.rfind("    ", 0U) == 0U ? 1U : 0U;
    }
    EXPECT_EQ(rows, 19U);
    EXPECT_EQ(Lines(one.out).size(), 2U + rows + enumerations);
    EXPECT_NE(one.out.find("RSDS4SigSts2CalPrgrsSts"), std::string::npos);
    EXPECT_NE(one.out.find("    CalSts: 0 "), std::string::npos) << one.out;
    EXPECT_NE(Fsrl("db --group RSDS4Obj00To01").out.find("  not read by the HAL\n"),
              std::string::npos);
}

// A log line on stderr: "[SECONDS s] L CONTEXT: TEXT", with "(repeated N
// times)" after a collapsed one.
struct LogLine {
    std::int64_t t_us;
    std::string key;  // "L CONTEXT: TEXT"
    std::uint64_t repeats;
};

std::vector<LogLine> LogLines(const std::string& err) {
    std::vector<LogLine> lines;
    for (const std::string& line : Lines(err)) {
        if (line.rfind("summary:", 0U) == 0U) {
            continue;
        }
        unsigned long long seconds = 0U;
        unsigned long long micros = 0U;
        int stamp_end = 0;
        EXPECT_EQ(std::sscanf(line.c_str(), "[%llu.%6llu s] %n", &seconds, &micros, &stamp_end), 2)
            << "every line carries its time: " << line;
        EXPECT_EQ(line.find(" s] "), 8U + std::to_string(seconds).size()) << "six decimals";
        std::string key = line.substr(static_cast<std::size_t>(stamp_end));
        std::uint64_t repeats = 0U;
        const std::size_t note = key.rfind(" (repeated ");
        if (note != std::string::npos) {
            repeats = std::stoull(key.substr(note + 11U));
            EXPECT_EQ(key.substr(key.size() - 7U), " times)") << line;
            key.erase(note);
        }
        lines.push_back({static_cast<std::int64_t>(seconds * 1000000U + micros), key, repeats});
    }
    return lines;
}

TEST_F(FsrlTest, HalLogLinesCarryTheCaptureTimeAndNoneIsLostAtTheDefaultLevel) {
    // Corrupted groups: each is rejected by every call until its next
    // publication. The HAL logs such a run of failures when it starts and
    // when it ends, so no line repeats in consecutive calls and the default
    // level has nothing to collapse.
    const std::string capture = Simulate(60U, "--seed 5 --corrupt-rate 0.003");
    const Result debug = Fsrl("replay " + capture + " --format jsonl --log-level debug");
    const Result info = Fsrl("replay " + capture + " --format jsonl");
    ASSERT_EQ(debug.exit_code, 0) << debug.err;
    ASSERT_EQ(info.exit_code, 0) << info.err;

    // Debug shows every line as it comes, each at the time of a processing
    // call (one every 10 ms of capture time from 10 ms on).
    std::map<std::string, std::vector<std::int64_t>> seen;  // warnings and errors by key
    for (const LogLine& line : LogLines(debug.err)) {
        EXPECT_EQ(line.repeats, 0U) << line.key;
        EXPECT_EQ(line.t_us % 10000, 0) << "capture time of a call: " << line.t_us;
        if (line.key[0] == 'W' || line.key[0] == 'E') {
            seen[line.key].push_back(line.t_us);
        }
    }
    ASSERT_FALSE(seen.empty()) << "the capture makes the HAL warn";

    // The default level prints each line once per run of repetitions (none
    // here): the occurrences add up to those of the debug output, and a line
    // stands at the time of one of its occurrences.
    std::map<std::string, std::uint64_t> counted;
    std::size_t collapsed = 0U;
    const std::vector<LogLine> printed = LogLines(info.err);
    for (const LogLine& line : printed) {
        SCOPED_TRACE(line.key);
        ASSERT_TRUE(line.key[0] == 'W' || line.key[0] == 'E') << "info prints no debug lines";
        ASSERT_NE(line.repeats, 1U) << "a single repetition is the line itself";
        counted[line.key] += line.repeats > 0U ? line.repeats : 1U;
        collapsed += line.repeats > 0U ? 1U : 0U;
        const std::vector<std::int64_t>& times = seen[line.key];
        EXPECT_NE(std::find(times.begin(), times.end(), line.t_us), times.end());
    }
    for (const auto& [key, times] : seen) {
        EXPECT_EQ(counted[key], times.size()) << key;
    }
    EXPECT_EQ(collapsed, 0U) << info.err;
    std::size_t occurrences = 0U;
    for (const auto& entry : seen) {
        occurrences += entry.second.size();
    }
    EXPECT_EQ(printed.size(), occurrences) << "every line printed once";
    EXPECT_LT(info.err.rfind("] "), info.err.find("summary:")) << "counts told before the summary";

    // A live run stamps its lines with the time since its start.
    const Result run = Fsrl("run --scans 6 --corrupt-rate 0.3 --format jsonl");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::vector<LogLine> live = LogLines(run.err);
    ASSERT_FALSE(live.empty()) << run.err;
    for (const LogLine& line : live) {
        EXPECT_LT(line.t_us, 60000000) << line.key;
    }
}

TEST_F(FsrlTest, TheTableStandsUnderItsHeaderAndItsFlagsAreExplained) {
    const std::string capture = Simulate(40U, "--silence-from 10 --silence-scans 20");
    const Result table = Fsrl("replay " + capture + " --format table --log-level off");
    const Result events = Fsrl("replay " + capture + " --format jsonl --log-level off");
    ASSERT_EQ(table.exit_code, 0) << table.err;
    const std::vector<std::string> rows = Lines(table.out);
    ASSERT_GT(rows.size(), 2U);
    const std::string& header = rows[0];
    const std::size_t time_end = header.find("time [s]") + 8U;
    const std::size_t azimuth = header.find("sensor az [deg]");
    const std::size_t status = header.find("status");
    ASSERT_NE(azimuth, std::string::npos) << "the azimuth column names its frame";
    ASSERT_NE(status, std::string::npos);
    const std::string help = Fsrl("replay --help").out;
    std::size_t scan_rows = 0U;
    std::set<std::string> flags;
    for (std::size_t i = 1U; i < rows.size(); ++i) {
        const std::string& row = rows[i];
        SCOPED_TRACE(row);
        ASSERT_GT(row.size(), status);
        EXPECT_NE(row[time_end - 1U], ' ');
        EXPECT_EQ(row[time_end], ' ') << "the time ends under its title";
        EXPECT_EQ(row[status - 1U], ' ');
        EXPECT_NE(row[status], ' ') << "the flags start under their title";
        scan_rows += row.find(" status ") == std::string::npos ? 1U : 0U;
        std::istringstream words{row.substr(status)};
        for (std::string word; std::getline(words, word, ',');) {
            flags.insert(word);
        }
    }
    EXPECT_EQ(scan_rows, Of(Events(events.out), "detections").size());
    EXPECT_TRUE(flags.count("comm") == 1U) << "the silence shows";
    for (const std::string& flag : flags) {
        EXPECT_NE(help.find("\n  " + flag + "  "), std::string::npos)
            << "--help explains '" << flag << "'";
    }
}

// The texts and the detection marks of an SVG.
struct SvgContent {
    bool well_formed{false};
    std::size_t marks{0U};
    std::vector<std::string> texts;
};

SvgContent ReadSvg(const std::string& svg) {
    struct State {
        SvgContent content;
        bool in_text{false};
    } state;
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char* name, const XML_Char** attrs) {
            auto* s = static_cast<State*>(data);
            for (int i = 0; attrs[i] != nullptr; i += 2) {
                if (std::string{attrs[i]} == "class" && std::string{attrs[i + 1]} == "detection") {
                    ++s->content.marks;
                }
            }
            s->in_text = std::string{name} == "text";
            if (s->in_text) {
                s->content.texts.emplace_back();
            }
        },
        [](void* data, const XML_Char*) { static_cast<State*>(data)->in_text = false; });
    XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* text, int length) {
        auto* s = static_cast<State*>(data);
        if (s->in_text) {
            s->content.texts.back().append(text, static_cast<std::size_t>(length));
        }
    });
    state.content.well_formed =
        XML_Parse(parser, svg.data(), static_cast<int>(svg.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return state.content;
}

TEST_F(FsrlTest, PlotScalesToTheScanOrToTheRangeAskedAndShowsWhatItAssumes) {
    const std::string capture = Simulate(12U, "--seed 3");
    const Result events = Fsrl("replay " + capture + " --format jsonl --log-level off");
    ASSERT_EQ(events.exit_code, 0) << events.err;
    const json last = Of(Events(events.out), "detections").back();
    double farthest = 0.0;
    std::vector<double> ground;
    for (const json& d : last["detections"]) {
        if (d["quality_aggregated"] != "kUnknown") {
            const double range = d["range"].get<double>();
            farthest = std::max(farthest, range);
            ground.push_back(range * std::cos(d["elevation"].get<double>()));
        }
    }
    const auto has = [](const SvgContent& svg, const std::string& text) {
        return std::find(svg.texts.begin(), svg.texts.end(), text) != svg.texts.end();
    };
    const std::int64_t t_us = last["t_us"].get<std::int64_t>();
    char published[64];
    std::snprintf(published, sizeof published, "published at %lld.%03lld s",
                  static_cast<long long>(t_us / 1000000),
                  static_cast<long long>(t_us % 1000000 / 1000));

    ASSERT_EQ(Fsrl("plot " + capture + " --out " + Path("auto.svg") + " --log-level off").exit_code,
              0);
    const SvgContent automatic = ReadSvg(ReadFile(Path("auto.svg")));
    ASSERT_TRUE(automatic.well_formed);
    EXPECT_EQ(automatic.marks, ground.size());
    EXPECT_TRUE(has(automatic, "FSRL scan " + std::to_string(last["info"]["scan_id"].get<int>())));
    EXPECT_TRUE(has(automatic, published));
    EXPECT_TRUE(has(automatic, "field of view 150\u00b0 (assumed: --fov)"));
    // The outermost ring label is the view's radius: the farthest detection's
    // range, rounded up.
    double outer = 0.0;
    for (const std::string& text : automatic.texts) {
        if (text.size() > 2U && text.compare(text.size() - 2U, 2U, " m") == 0 &&
            text.find_first_not_of("0123456789. m") == std::string::npos) {
            outer = std::max(outer, std::stod(text));
        }
    }
    EXPECT_GE(outer, farthest);
    EXPECT_LT(outer, farthest * 1.5);

    ASSERT_EQ(Fsrl("replay " + capture + " --plot " + Path("fixed.svg") +
                   " --range 20 --fov 90 --format jsonl --log-level off")
                  .exit_code,
              0);
    const SvgContent fixed = ReadSvg(ReadFile(Path("fixed.svg")));
    const auto within = static_cast<std::size_t>(
        std::count_if(ground.begin(), ground.end(), [](double g) { return g <= 20.0; }));
    ASSERT_LT(within, ground.size()) << "the scan reaches beyond 20 m";
    EXPECT_EQ(fixed.marks, within);
    EXPECT_TRUE(has(fixed, std::to_string(ground.size() - within) + " beyond 20 m, not shown"));
    EXPECT_TRUE(has(fixed, "range 20 m (fixed)"));
    EXPECT_TRUE(has(fixed, "field of view 90\u00b0 (assumed: --fov)"));

    struct Refused {
        std::string args;
        std::string message;
    };
    for (const Refused& c : std::vector<Refused>{
             {"plot " + capture + " --range 0",
              "--range needs a whole number from 1 to 1000, got '0'"},
             {"plot " + capture + " --range 2.5", "got '2.5'"},
             {"plot " + capture + " --fov 361",
              "--fov needs a whole number from 1 to 360, got '361'"},
             {"replay " + capture + " --range 20", "--range requires --plot"},
         }) {
        SCOPED_TRACE(c.args);
        const Result refused = Fsrl(c.args + " --out " + Path("x.svg"));
        EXPECT_EQ(refused.exit_code, 2);
        EXPECT_NE(refused.err.find(c.message), std::string::npos) << refused.err;
    }
}

}  // namespace
