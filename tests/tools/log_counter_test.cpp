// Tests of the tool's log sink: printing up to the chosen level, counting
// the HAL's E2E rejections whatever is printed.
#include "fsrl/tool/log_counter.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "orx/log/context.h"
#include "orx/log/sink.h"

namespace {

using fsrl::tool::LogCounter;
using orx::log::LoggingLevel;

void Log(LoggingLevel level, const std::string& text) {
    const orx::log::Context context{"SAG", "signal adapter"};
    context.Print(level, text.data(), text.size());
}

TEST(LogCounter, PrintsUpToItsLevelAndRestoresTheThreshold) {
    const LoggingLevel before = orx::log::Threshold();
    std::ostringstream out;
    {
        LogCounter sut{out, LoggingLevel::kWarn};
        EXPECT_EQ(orx::log::Threshold(), LoggingLevel::kWarn);
        Log(LoggingLevel::kWarn, "shown");
        Log(LoggingLevel::kInfo, "hidden");
    }
    EXPECT_EQ(out.str(), "W SAG: shown\n");
    EXPECT_EQ(orx::log::Threshold(), before);
    {
        LogCounter sut{out, LoggingLevel::kOff};
        EXPECT_EQ(orx::log::Threshold(), LoggingLevel::kOff)
            << "nothing reads the lines that are not printed";
    }
}

// A session of processing calls at a clock that the test moves: each call
// logs its lines at its time, then ends.
class LogSession : public ::testing::Test {
  protected:
    void Start(LoggingLevel level) {
        sut_.emplace(out_, level);
        sut_->SetClock([this] { return now_us_; });
    }
    // One processing call at `t_us` that logs `lines` ("W text" or "E text").
    void Call(std::int64_t t_us, const std::vector<std::string>& lines) {
        now_us_ = t_us;
        for (const std::string& line : lines) {
            Log(line[0] == 'E' ? LoggingLevel::kError : LoggingLevel::kWarn, line.substr(2U));
        }
        sut_->CallEnded();
    }
    std::string Printed() {
        sut_.reset();
        return out_.str();
    }

    std::ostringstream out_;
    std::int64_t now_us_{0};
    std::optional<LogCounter> sut_;
};

TEST_F(LogSession, StampsEachLineWithTheSessionTime) {
    Start(LoggingLevel::kInfo);
    Call(0, {"W first"});
    Call(12345678, {"E second"});
    Call(9000000000000000, {"W third"});
    EXPECT_EQ(Printed(),
              "[0.000000 s] W SAG: first\n"
              "[12.345678 s] E SAG: second\n"
              "[9000000000.000000 s] W SAG: third\n");
}

TEST_F(LogSession, CollapsesALineThatRepeatsEveryCallIntoOneWithItsCount) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> calls;  // call k at k * 10 ms
        std::string printed;
    };
    const Case cases[] = {
        {"a warning in five calls in a row",
         {{"W lost"}, {"W lost"}, {"W lost"}, {"W lost"}, {"W lost"}, {}, {"W other"}},
         "[0.000000 s] W SAG: lost\n"
         "[0.040000 s] W SAG: lost (repeated 4 times)\n"
         "[0.060000 s] W SAG: other\n"},
        {"two lines in every call",
         {{"E group", "W read"}, {"E group", "W read"}, {"E group", "W read"}, {"W read"}},
         "[0.000000 s] E SAG: group\n"
         "[0.000000 s] W SAG: read\n"
         "[0.020000 s] E SAG: group (repeated 2 times)\n"
         "[0.030000 s] W SAG: read (repeated 3 times)\n"},
        {"a single repetition is the line itself",
         {{"W once"}, {"W once"}, {}},
         "[0.000000 s] W SAG: once\n"
         "[0.010000 s] W SAG: once\n"},
        {"a line that comes back after a call without it starts again",
         {{"W flaky"}, {}, {"W flaky"}, {"W flaky"}, {}},
         "[0.000000 s] W SAG: flaky\n"
         "[0.020000 s] W SAG: flaky\n"
         "[0.030000 s] W SAG: flaky\n"},
        {"the same text at another level is another line",
         {{"W same", "E same"}, {"W same", "E same"}, {"W same", "E same"}, {}},
         "[0.000000 s] W SAG: same\n"
         "[0.000000 s] E SAG: same\n"
         "[0.020000 s] W SAG: same (repeated 2 times)\n"
         "[0.020000 s] E SAG: same (repeated 2 times)\n"},
        {"what still repeats at the end is told at the end",
         {{"W lost"}, {"W lost"}, {"W lost"}},
         "[0.000000 s] W SAG: lost\n"
         "[0.020000 s] W SAG: lost (repeated 2 times)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        out_.str("");
        Start(LoggingLevel::kInfo);
        for (std::size_t k = 0U; k < c.calls.size(); ++k) {
            Call(static_cast<std::int64_t>(k) * 10000, c.calls[k]);
        }
        EXPECT_EQ(Printed(), c.printed);
    }
}

TEST_F(LogSession, DebugShowsEveryLineAsItComes) {
    Start(LoggingLevel::kDebug);
    Call(0, {"W lost"});
    Call(10000, {"W lost"});
    Call(20000, {"W lost"});
    EXPECT_EQ(Printed(),
              "[0.000000 s] W SAG: lost\n"
              "[0.010000 s] W SAG: lost\n"
              "[0.020000 s] W SAG: lost\n");
}

TEST_F(LogSession, FlushTellsTheCountsBeforeTheSummary) {
    Start(LoggingLevel::kWarn);
    const std::string rejected =
        "E Failed to decode and check E2E for signal group 'RSDS4SigSts1'. Code: kNotAvailable, "
        "Extended: kE2eNoNewData.";
    for (std::int64_t k = 0; k < 4; ++k) {
        Call(k * 10000, {rejected});
    }
    sut_->Flush();
    out_ << "summary\n";
    const std::string tail = rejected.substr(2U);
    EXPECT_EQ(Printed(), "[0.000000 s] E SAG: " + tail + "\n[0.030000 s] E SAG: " + tail +
                             " (repeated 3 times)\nsummary\n");
}

TEST(ParseLogLevel, KnowsTheFiveNames) {
    EXPECT_EQ(fsrl::tool::ParseLogLevel("off"), LoggingLevel::kOff);
    EXPECT_EQ(fsrl::tool::ParseLogLevel("debug"), LoggingLevel::kDebug);
    EXPECT_FALSE(fsrl::tool::ParseLogLevel("verbose"));
    EXPECT_FALSE(fsrl::tool::ParseLogLevel("Info"));
}

}  // namespace
