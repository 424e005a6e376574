/*
 * Checks how LoggingWrapper turns a format and its values into log lines, by reading back what a
 * LogCapture recorded. A call below the enabled level leaves no line; any other gives one line
 * with level, context and filled-in text. The text is cut at a fixed length.
 */
#include "log/logging_wrapper.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "orx/testing/log_capture.h"

namespace {

using orx::log::LoggingLevel;

TEST(LoggingWrapperTest, PrintsTheFilledInTextAtItsLevelOnItsContext) {
    const orx::testing::LogCapture log;
    const LoggingWrapper wrapper{"FLDM", "Front left side radar data manager"};
    wrapper.LogError("error {}", 1);
    wrapper.LogWarn("scan {} of {}", std::uint8_t{7}, "FSRL");
    wrapper.LogDebug("no values");

    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3U);
    EXPECT_EQ(lines[0].level, LoggingLevel::kError);
    EXPECT_EQ(lines[0].text, "error 1");
    EXPECT_EQ(lines[1].level, LoggingLevel::kWarn);
    EXPECT_EQ(lines[1].text, "scan 7 of FSRL");  // a byte prints as a number
    EXPECT_EQ(lines[2].level, LoggingLevel::kDebug);
    EXPECT_EQ(lines[2].text, "no values");
    for (const auto& line : lines) {
        // The context is the wrapper's first argument, the short name, not the longer description.
        EXPECT_EQ(line.context_id, "FLDM");
    }
}

TEST(LoggingWrapperTest, PrintsNothingBelowTheEnabledLevel) {
    const orx::testing::LogCapture log{LoggingLevel::kWarn};
    const LoggingWrapper wrapper{"FLH", "Front side radar left hal"};
    // The enabled level itself still prints; only levels less severe than it are dropped.
    EXPECT_TRUE(wrapper.CheckIsLogLevelEnabled(LoggingLevel::kWarn));
    EXPECT_FALSE(wrapper.CheckIsLogLevelEnabled(LoggingLevel::kDebug));
    wrapper.LogDebug("trace {}", 1);
    wrapper.LogWarn("warning");
    // One line from two calls: the debug message was dropped, so the warning comes first.
    ASSERT_EQ(log.lines().size(), 1U);
    EXPECT_EQ(log.lines()[0].text, "warning");
}

TEST(LoggingWrapperTest, CutsAMessageAfter511Characters) {
    const orx::testing::LogCapture log;
    const LoggingWrapper wrapper{"FLH", "Front side radar left hal"};
    const std::string long_value(600U, 'x');
    wrapper.LogWarn("value: {}", long_value.c_str());
    ASSERT_EQ(log.lines().size(), 1U);
    // The limit covers the whole filled-in text: "value: " takes 7 of the 511 characters, which
    // leaves 504 of the 600 x's. The rest is lost and does not start a second line.
    const std::string expected = ("value: " + long_value).substr(0U, 511U);
    EXPECT_EQ(log.lines()[0].text, expected);
}

}  // namespace
