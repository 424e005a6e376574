// Tests of log contexts, the threshold and the capture used by other tests.
#include "orx/log/context.h"

#include <gtest/gtest.h>

#include <string>

#include "orx/log/logging_level.h"
#include "orx/log/sink.h"
#include "orx/testing/log_capture.h"

namespace {

using orx::log::Context;
using orx::log::LoggingLevel;
using orx::testing::LogCapture;

// Passes the length explicitly, since Context::Print takes a pointer and a size.
void Print(const Context& context, LoggingLevel level, const std::string& text) {
    context.Print(level, text.c_str(), text.size());
}

TEST(LogContext, KeepsIdAndDescriptionCutToTheirLimits) {
    const Context sut{"FLH", "Front side radar left hal"};
    EXPECT_EQ(sut.id(), "FLH");
    EXPECT_EQ(sut.description(), "Front side radar left hal");

    // Ten characters are cut to the first eight, and the description of 100 to its own limit. Both
    // are shortened silently; the constructor does not refuse them.
    const Context cut{"ABCDEFGHIJ", std::string(100U, 'd')};
    EXPECT_EQ(cut.id(), "ABCDEFGH");
    EXPECT_EQ(cut.description().size(), Context::kMaxDescriptionLength);

    const Context default_context;
    EXPECT_EQ(default_context.id(), Context::kDefaultId);
}

TEST(LogContext, PrintsOnlyUpToTheThreshold) {
    const Context sut{"T", ""};
    struct Case {
        LoggingLevel threshold;
        LoggingLevel level;
        bool printed;
    };
    // A line is printed if its level is at least as severe as the threshold. kOff is special on
    // both sides: as a threshold it silences even kFatal, and as the level of a line it is not
    // printed even at kVerbose.
    const Case cases[] = {
        {LoggingLevel::kWarn, LoggingLevel::kError, true},
        {LoggingLevel::kWarn, LoggingLevel::kWarn, true},
        {LoggingLevel::kWarn, LoggingLevel::kInfo, false},
        {LoggingLevel::kWarn, LoggingLevel::kDebug, false},
        {LoggingLevel::kVerbose, LoggingLevel::kVerbose, true},
        {LoggingLevel::kOff, LoggingLevel::kFatal, false},
        {LoggingLevel::kVerbose, LoggingLevel::kOff, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string{"threshold "} + std::string{ToString(c.threshold)} + ", level " +
                     std::string{ToString(c.level)});
        // Made anew in each round: it sets the threshold for this case and puts the earlier one
        // back at the end of the round.
        const LogCapture capture{c.threshold};
        // The query and Print must agree, because callers may use the query to skip building a
        // text.
        EXPECT_EQ(sut.IsLogLevelEnabled(c.level), c.printed);
        Print(sut, c.level, "line");
        EXPECT_EQ(capture.Count("line"), c.printed ? 1U : 0U);
    }
}

TEST(LogCapture, RecordsContextLevelAndTextAndRestoresTheSinkAndThreshold) {
    // Remembered so that the last check holds whatever threshold was in force before the test.
    const LoggingLevel before = orx::log::Threshold();
    {
        const LogCapture outer{LoggingLevel::kDebug};
        {
            // Captures nest and must end in reverse order, as these blocks ensure, because each
            // restores what it found when it was made.
            const LogCapture inner{LoggingLevel::kError};
            Print(Context{"SAG", ""}, LoggingLevel::kError, "inner error");
            Print(Context{"SAG", ""}, LoggingLevel::kWarn, "inner warn");
            const auto lines = inner.lines();
            // The kWarn line lies below the inner threshold of kError, so one line is left. The
            // check is fatal because lines[0] is read next.
            ASSERT_EQ(lines.size(), 1U);
            EXPECT_EQ(lines[0].context_id, "SAG");
            EXPECT_EQ(lines[0].level, LoggingLevel::kError);
            EXPECT_EQ(lines[0].text, "inner error");
        }
        // The inner capture put back the threshold of the outer one, not the one from before the
        // test. The line printed next shows that the sink came back too.
        EXPECT_EQ(orx::log::Threshold(), LoggingLevel::kDebug);
        Print(Context{"FLH", ""}, LoggingLevel::kDebug, "outer debug, with more");
        EXPECT_EQ(outer.Count("outer debug, with more"), 1U);
        EXPECT_EQ(outer.CountContaining("with more"), 1U);
        EXPECT_EQ(outer.Count("inner error"), 0U) << "the inner capture took that line";
    }
    EXPECT_EQ(orx::log::Threshold(), before);
}

TEST(LogContext, PrintsExactlyTheGivenLength) {
    const LogCapture capture;
    const Context sut{"T", ""};
    const char text[] = "abcdef";
    // Three of the six characters are given, so reading on to the terminator would yield "abcdef"
    // instead of "abc".
    sut.Print(LoggingLevel::kError, text, 3U);
    // A null text is dropped whatever its length says, so it adds no line, not even an empty one;
    // the count below stays at 1.
    sut.Print(LoggingLevel::kError, nullptr, 3U);
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0].text, "abc");
}

}  // namespace
