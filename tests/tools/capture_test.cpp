// Tests of capture files: what the writer writes the reader reads back, and
// every malformed line is reported with its number and what is wrong.
#include "fsrl/tool/capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ios>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "fsrl/radar_sim/signal_database.h"
#include "stream_buffers.h"

namespace {

using fsrl::tool::CaptureError;
using fsrl::tool::CaptureReader;
using fsrl::tool::CaptureRecord;
using fsrl::tool::CaptureWriter;
using fsrl_tools_test::EndlessBuffer;
using fsrl_tools_test::FailingBuffer;

// A valid payload line of group RSDS4SigSts2 (21 bytes) at `t_us`.
std::string Sts2Line(const std::string& t_us, const std::string& hex = std::string(42U, '0')) {
    return t_us + " RSDS4SigSts2 " + hex + "\n";
}

struct ReadResult {
    std::vector<CaptureRecord> records;
    std::vector<CaptureError> errors;
    std::vector<CaptureError> read_errors;
    std::vector<CaptureError> unfinished;  // the warning of a missing closing line
};

// Reads all of `in`, going on after errors.
ReadResult ReadAll(std::istream& in) {
    CaptureReader sut{in};
    ReadResult result;
    CaptureRecord record;
    CaptureError error;
    for (int guard = 0; guard < 1000; ++guard) {
        switch (sut.Next(record, error)) {
            case CaptureReader::Result::kRecord:
                result.records.push_back(record);
                break;
            case CaptureReader::Result::kError:
                (error.kind == CaptureError::Kind::kUnfinished ? result.unfinished : result.errors)
                    .push_back(error);
                break;
            case CaptureReader::Result::kReadError:
                result.read_errors.push_back(error);
                break;
            case CaptureReader::Result::kEnd:
                return result;
        }
    }
    ADD_FAILURE() << "the reader does not end";
    return result;
}

ReadResult ReadAll(const std::string& text) {
    std::istringstream in{text};
    return ReadAll(in);
}

TEST(Capture, WhatTheWriterWritesTheReaderReadsBack) {
    std::ostringstream out;
    CaptureWriter writer{out};
    const std::vector<std::uint8_t> sts2{0x00, 0xAB, 0xFF, 0x10, 0x01, 0x02, 0x03,
                                         0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
                                         0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x7F, 0x80};
    const std::vector<std::uint8_t> detn(48U, 0x5AU);
    ASSERT_TRUE(writer.Write(0, "RSDS4SigSts2", sts2.data(), sts2.size()));
    ASSERT_TRUE(writer.Write(0, "RSDS4Detn000To004", detn.data(), detn.size()));
    ASSERT_TRUE(writer.Write(123456789012, "RSDS4SigSts2", sts2.data(), sts2.size()));
    EXPECT_FALSE(writer.Write(123456789011, "RSDS4SigSts2", sts2.data(), sts2.size()))
        << "times do not go back";
    EXPECT_FALSE(writer.Write(-1, "RSDS4SigSts2", sts2.data(), sts2.size()));
    EXPECT_EQ(writer.records(), 3U);

    const std::string text = out.str();
    EXPECT_EQ(text.substr(0U, text.find('\n')), "# fsrl-capture 1");
    EXPECT_NE(text.find("0 RSDS4SigSts2 00abff10"), std::string::npos) << "lower-case hex";

    const ReadResult read = ReadAll(text);
    ASSERT_TRUE(read.errors.empty()) << read.errors.front().message;
    ASSERT_EQ(read.records.size(), 3U);
    EXPECT_EQ(read.records[0].payload, sts2);
    EXPECT_EQ(read.records[0].group, fsrl::radar_sim::kStatus2Group);
    EXPECT_EQ(read.records[1].payload, detn);
    EXPECT_EQ(read.records[1].group, 0U);
    EXPECT_EQ(read.records[2].t_us, 123456789012);
    EXPECT_EQ(read.records[2].line, 4U);
}

TEST(Capture, CommentsBlankLinesCarriageReturnsAndUpperCaseAreAccepted) {
    const ReadResult read = ReadAll("# fsrl-capture 1\r\n\n# a comment\n   \n" +
                                    Sts2Line("5", std::string(40U, 'A') + "fF") +
                                    "\t7\tRSDS4SigSts2\t" + std::string(42U, 'b') + "  \r\n");
    ASSERT_TRUE(read.errors.empty()) << read.errors.front().message;
    ASSERT_EQ(read.records.size(), 2U);
    EXPECT_EQ(read.records[0].payload.front(), 0xAAU);
    EXPECT_EQ(read.records[0].payload.back(), 0xFFU);
    EXPECT_EQ(read.records[0].line, 5U);
    EXPECT_EQ(read.records[1].t_us, 7);
}

TEST(Capture, MalformedLinesAreReportedWithTheirNumber) {
    const std::string header = "# fsrl-capture 1\n";
    struct Case {
        const char* label;
        std::string text;
        std::size_t line;
        const char* message;
    };
    const Case cases[] = {
        {"missing header", Sts2Line("0"), 1U, "missing header '# fsrl-capture 1'"},
        {"another comment first", "# recorded yesterday\n", 1U,
         "missing header '# fsrl-capture 1'"},
        {"unknown version", "# fsrl-capture 2\n", 1U,
         "unknown capture version '2' (this tool reads version 1)"},
        {"unknown group", header + "10 RSDS4SigSts3 " + std::string(42U, '0') + "\n", 2U,
         "unknown group 'RSDS4SigSts3'"},
        {"group name in the wrong case", header + "10 rsds4sigsts2 " + std::string(42U, '0') + "\n",
         2U, "unknown group 'rsds4sigsts2'"},
        {"odd number of digits", header + Sts2Line("10", std::string(41U, '0')), 2U,
         "odd number of hex digits (41) in the payload"},
        {"non-hex digit",
         header + Sts2Line("10", std::string(6U, '0') + "g" + std::string(35U, '0')), 2U,
         "non-hex digit 'g' at position 7 of the payload"},
        {"non-hex digit in the last place", header + Sts2Line("10", std::string(41U, '0') + "x"),
         2U, "non-hex digit 'x' at position 42 of the payload"},
        {"non-hex digit in a low place",
         header + Sts2Line("10", std::string(1U, '0') + ":" + std::string(40U, '0')), 2U,
         "non-hex digit ':' at position 2 of the payload"},
        {"byte above ASCII as a digit",
         header + Sts2Line("10", std::string(4U, 'F') + "\xC6" + std::string(37U, 'a')), 2U,
         "non-hex digit '\\xc6' at position 5 of the payload"},
        {"non-hex digit in a payload of the wrong length",
         header + Sts2Line("10", std::string(50U, '0') + "G" + std::string(49U, '0')), 2U,
         "non-hex digit 'G' at position 51 of the payload"},
        {"payload one byte short", header + Sts2Line("10", std::string(40U, '0')), 2U,
         "payload of 20 bytes, but RSDS4SigSts2 has 21"},
        {"payload one byte long", header + "\n" + Sts2Line("10", std::string(44U, '0')), 3U,
         "payload of 22 bytes, but RSDS4SigSts2 has 21"},
        {"time going back", header + Sts2Line("20") + "# between\n" + Sts2Line("19"), 4U,
         "time 19 goes back (last publication at 20)"},
        {"negative time", header + Sts2Line("-5"), 2U,
         "bad time '-5': expected whole microseconds"},
        {"time with a fraction", header + Sts2Line("1.5"), 2U,
         "bad time '1.5': expected whole microseconds"},
        {"time beyond 64 bits", header + Sts2Line("99999999999999999999"), 2U,
         "time '99999999999999999999' is too large"},
        {"time beyond nanoseconds in 64 bits", header + Sts2Line("9000000000000001"), 2U,
         "time '9000000000000001' is too large"},
        {"missing payload", header + "10 RSDS4SigSts2\n", 2U,
         "expected '<t_us> <GroupName> <payload as hex>'"},
        {"text after the payload", header + "10 RSDS4SigSts2 " + std::string(42U, '0') + " x y\n",
         2U, "unexpected text after the payload: 'x y'"},
        // What a line holds is shown with its control characters escaped, so
        // that no escape sequence reaches the terminal.
        {"escape sequence in the group name",
         header + "10 RSDS4\x1b]0;title\aX " + std::string(42U, '0') + "\n", 2U,
         "unknown group 'RSDS4\\x1b]0;title\\x07X'"},
        {"escape sequence in the time", header + Sts2Line("1\x1b[2J"), 2U,
         "bad time '1\\x1b[2J': expected whole microseconds"},
        {"escape sequence in a time too large", header + Sts2Line("99999999999999999999\x1b[2J"),
         2U, "time '99999999999999999999\\x1b[2J' is too large"},
        {"escape sequence after the payload",
         header + "10 RSDS4SigSts2 " + std::string(42U, '0') + " \x1b[31mred\x9b\n", 2U,
         "unexpected text after the payload: '\\x1b[31mred\\x9b'"},
        {"escape sequence in the version", "# fsrl-capture \x1b[2J\n", 1U,
         "unknown capture version '\\x1b[2J' (this tool reads version 1)"},
        // Lines up to the longest read are parsed; a longer one is malformed.
        {"line of the longest length read",
         header + std::string(fsrl::tool::kMaxCaptureLineLength, '0') + "\n", 2U,
         "expected '<t_us> <GroupName> <payload as hex>'"},
        {"line of the longest length read and a carriage return",
         header + std::string(fsrl::tool::kMaxCaptureLineLength, '0') + "\r\n", 2U,
         "expected '<t_us> <GroupName> <payload as hex>'"},
        {"line one character too long",
         header + std::string(fsrl::tool::kMaxCaptureLineLength + 1U, '0') + "\n", 2U,
         "line longer than 65536 characters"},
        {"last line too long, without a line end",
         header + std::string(fsrl::tool::kMaxCaptureLineLength + 1U, '0'), 2U,
         "line longer than 65536 characters"},
        {"valid line with junk glued on",
         header + "\n" + Sts2Line("10", std::string(42U, '0') + std::string(1U << 20U, 'x')), 3U,
         "line longer than 65536 characters"},
        {"over-long first line", std::string(fsrl::tool::kMaxCaptureLineLength + 1U, '#') + "\n",
         1U, "line longer than 65536 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ReadResult read = ReadAll(c.text);
        ASSERT_FALSE(read.errors.empty());
        EXPECT_EQ(read.errors.front().line, c.line);
        EXPECT_EQ(read.errors.front().message, c.message);
    }
}

// Every group is found by its exact name, and names near one are not.
TEST(Capture, GroupsAreFoundByTheirExactNameOnly) {
    for (std::size_t group = 0U; group < fsrl::radar_sim::kGroupCount; ++group) {
        const std::string name{fsrl::radar_sim::GroupName(group)};
        SCOPED_TRACE(name);
        EXPECT_EQ(fsrl::radar_sim::FindGroup(name), group);
        EXPECT_EQ(fsrl::radar_sim::FindGroup(name.substr(0U, name.size() - 1U)), std::nullopt);
        EXPECT_EQ(fsrl::radar_sim::FindGroup(name + "0"), std::nullopt);
        EXPECT_EQ(fsrl::radar_sim::FindGroup(name + std::string(1U, '\0')), std::nullopt);
        std::string other_case = name;
        other_case.back() = static_cast<char>(other_case.back() ^ 0x20);
        EXPECT_EQ(fsrl::radar_sim::FindGroup(other_case), std::nullopt);
    }
    EXPECT_EQ(fsrl::radar_sim::FindGroup(""), std::nullopt);
}

TEST(Capture, AnEmptyInputIsTheCaptureAsAWholeNotALine) {
    const ReadResult read = ReadAll("");
    ASSERT_EQ(read.errors.size(), 1U);
    EXPECT_EQ(read.errors[0].kind, CaptureError::Kind::kEmpty);
    EXPECT_EQ(read.errors[0].line, 0U);
    EXPECT_EQ(read.errors[0].message,
              "empty capture: no header '# fsrl-capture 1', no publications");
    EXPECT_TRUE(read.unfinished.empty()) << "empty, not cut short";
}

TEST(Capture, ACaptureWithoutItsClosingLineIsReportedAtItsEnd) {
    const std::string header = "# fsrl-capture 1\n";
    const std::string end = "# fsrl-capture end\n";
    struct Case {
        const char* label;
        std::string text;
        std::size_t records;
        bool complete;
        std::size_t last_line;  // of an incomplete capture
    };
    const Case cases[] = {
        {"closed", header + Sts2Line("1") + Sts2Line("2") + end, 2U, true, 0U},
        {"closed, blank lines and a carriage return after it",
         header + Sts2Line("1") + "# fsrl-capture end \r\n\n  \n", 1U, true, 0U},
        {"closed without a line end", header + Sts2Line("1") + "# fsrl-capture end", 1U, true, 0U},
        {"nothing but the header and the closing line", header + end, 0U, true, 0U},
        {"cut short", header + Sts2Line("1") + Sts2Line("2"), 2U, false, 3U},
        {"cut short inside a line", header + Sts2Line("1") + "2 RSDS4Sig", 1U, false, 3U},
        {"only the header", header, 0U, false, 1U},
        {"publications after the closing line", header + end + Sts2Line("1"), 1U, false, 3U},
        {"a comment after the closing line", header + end + "# more\n", 0U, false, 3U},
        {"a bad line after the closing line", header + end + "junk\n", 0U, false, 3U},
        {"an over-long last line after the closing line",
         header + end + std::string(fsrl::tool::kMaxCaptureLineLength + 1U, '#'), 0U, false, 3U},
        {"another spelling of the closing line", header + Sts2Line("1") + "# fsrl-capture END\n",
         1U, false, 3U},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ReadResult read = ReadAll(c.text);
        EXPECT_EQ(read.records.size(), c.records) << "every publication is read either way";
        if (c.complete) {
            EXPECT_TRUE(read.unfinished.empty());
            EXPECT_TRUE(read.errors.empty());
        } else {
            ASSERT_EQ(read.unfinished.size(), 1U);
            EXPECT_EQ(read.unfinished[0].line, c.last_line);
            EXPECT_EQ(read.unfinished[0].message,
                      "the capture ends without its closing line '# fsrl-capture end': it may "
                      "have been cut short");
        }
    }
}

TEST(Capture, TheWriterClosesACaptureOnlyWhenFinished) {
    const std::vector<std::uint8_t> sts2(21U, 0x11U);
    for (const bool finish : {false, true}) {
        SCOPED_TRACE(finish ? "finished" : "not finished");
        std::ostringstream out;
        CaptureWriter writer{out};
        ASSERT_TRUE(writer.Write(5, "RSDS4SigSts2", sts2.data(), sts2.size()));
        if (finish) {
            writer.Finish();
        }
        const std::string text = out.str();
        EXPECT_EQ(
            text.size() >= 19U && text.compare(text.size() - 19U, 19U, "# fsrl-capture end\n") == 0,
            finish)
            << text;
        const ReadResult read = ReadAll(text);
        EXPECT_EQ(read.records.size(), 1U);
        EXPECT_EQ(read.unfinished.empty(), finish);
    }
}

TEST(Capture, ALineThatNeverEndsIsReportedAtTheLimitAndAStopEndsItsSkipping) {
    for (const char fill : {'\0', '7'}) {
        SCOPED_TRACE(fill == '\0' ? "zeros" : "digits");
        EndlessBuffer buffer{"# fsrl-capture 1\n" + Sts2Line("1"), fill};
        std::istream in{&buffer};
        std::atomic<bool> stop{false};
        CaptureReader sut{in, &stop};
        CaptureRecord record;
        CaptureError error;
        ASSERT_EQ(sut.Next(record, error), CaptureReader::Result::kRecord);
        ASSERT_EQ(sut.Next(record, error), CaptureReader::Result::kError);
        EXPECT_EQ(error.line, 3U);
        EXPECT_EQ(error.message, "line longer than 65536 characters");
        // Not read to its end: no more than the limit and a buffer beyond it.
        EXPECT_LT(buffer.handed_out(), 2U * fsrl::tool::kMaxCaptureLineLength);
        // Going on would pass over the line for ever; a stop ends that.
        stop.store(true);
        EXPECT_EQ(sut.Next(record, error), CaptureReader::Result::kEnd);
        EXPECT_EQ(sut.Next(record, error), CaptureReader::Result::kEnd);
    }
}

TEST(Capture, ReadingGoesOnAfterABadLine) {
    // The bad time does not count: line 4 is checked against line 2.
    const ReadResult read =
        ReadAll("# fsrl-capture 1\n" + Sts2Line("100") + Sts2Line("x") + Sts2Line("50") +
                Sts2Line("150") + "150 RSDS4SigSts2 00\n" + Sts2Line("160"));
    ASSERT_EQ(read.errors.size(), 3U);
    EXPECT_EQ(read.errors[0].line, 3U);
    EXPECT_EQ(read.errors[1].line, 4U);
    EXPECT_EQ(read.errors[2].line, 6U);
    ASSERT_EQ(read.records.size(), 3U);
    EXPECT_EQ(read.records[0].t_us, 100);
    EXPECT_EQ(read.records[1].t_us, 150);
    EXPECT_EQ(read.records[2].t_us, 160);
}

TEST(Capture, AnOverlongLineIsPassedOverAndReadingGoesOn) {
    const ReadResult read =
        ReadAll("# fsrl-capture 1\n" + Sts2Line("1") + std::string(3U << 20U, '7') + "\n" +
                Sts2Line("2") + std::string(100000U, ' ') + "\n" + Sts2Line("3"));
    ASSERT_EQ(read.errors.size(), 2U);
    EXPECT_EQ(read.errors[0].line, 3U);
    EXPECT_EQ(read.errors[1].line, 5U) << "blanks count too";
    ASSERT_EQ(read.records.size(), 3U);
    EXPECT_EQ(read.records[1].t_us, 2);
    EXPECT_EQ(read.records[1].line, 4U);
    EXPECT_EQ(read.records[2].line, 6U);
}

TEST(Capture, AReadErrorIsReportedAtItsLineAndEndsTheReading) {
    struct Case {
        const char* label;
        std::string text;
        std::size_t records;
        std::size_t line;
    };
    const Case cases[] = {
        {"before anything was read", "", 0U, 1U},
        {"after the header", "# fsrl-capture 1\n", 0U, 2U},
        {"inside a line", "# fsrl-capture 1\n" + Sts2Line("1") + Sts2Line("2") + "3 RSDS4Sig", 2U,
         4U},
        {"after a line end", "# fsrl-capture 1\n" + Sts2Line("1"), 1U, 3U},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FailingBuffer buffer{c.text};
        std::istream in{&buffer};
        const ReadResult read = ReadAll(in);
        EXPECT_TRUE(read.errors.empty()) << read.errors.front().message;
        EXPECT_EQ(read.records.size(), c.records);
        ASSERT_EQ(read.read_errors.size(), 1U) << "reported once, then the end";
        EXPECT_EQ(read.read_errors.front().line, c.line);
        EXPECT_EQ(read.read_errors.front().message,
                  "read error: the rest of the capture cannot be read");
    }
}

TEST(Capture, WithoutHeaderTheFirstLineIsStillRead) {
    const ReadResult read = ReadAll(Sts2Line("3") + Sts2Line("4"));
    ASSERT_EQ(read.errors.size(), 1U);
    ASSERT_EQ(read.records.size(), 2U) << "a caller who goes on loses no publication";
    EXPECT_EQ(read.records[0].line, 1U);
    EXPECT_EQ(read.records[0].t_us, 3);
}

}  // namespace
