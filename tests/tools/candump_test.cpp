// Tests of candump logs: the reader takes every line form that can-utils and
// python-can write and reports every malformed line with its number; the
// writer writes what candump writes; the publication source turns the
// groups' frames into publications and counts the frames that carry none.
#include "fsrl/tool/candump.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "fsrl/radar_sim/signal_database.h"
#include "fsrl/tool/publication_io.h"
#include "stream_buffers.h"

namespace {

using fsrl::tool::CandumpFrame;
using fsrl::tool::CandumpReader;
using fsrl::tool::CandumpWriter;
using fsrl::tool::CanFrameKind;
using fsrl::tool::CanFrameMap;
using fsrl::tool::CaptureError;
using fsrl::tool::CaptureRecord;
using fsrl_tools_test::EndlessBuffer;
using fsrl_tools_test::FailingBuffer;
using Result = CandumpReader::Result;

struct ReadResult {
    std::vector<CandumpFrame> frames;
    std::vector<CaptureError> errors;
    std::vector<CaptureError> read_errors;
};

ReadResult ReadAll(std::istream& in) {
    CandumpReader sut{in};
    ReadResult result;
    CandumpFrame frame;
    CaptureError error;
    for (int guard = 0; guard < 1000; ++guard) {
        switch (sut.Next(frame, error)) {
            case Result::kRecord:
                result.frames.push_back(frame);
                break;
            case Result::kError:
                result.errors.push_back(error);
                break;
            case Result::kReadError:
                result.read_errors.push_back(error);
                break;
            case Result::kEnd:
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

std::string Hex(std::size_t bytes, const char* pair = "A5") {
    std::string hex;
    for (std::size_t i = 0U; i < bytes; ++i) {
        hex += pair;
    }
    return hex;
}

struct GoodLine {
    const char* name;
    std::string line;
    std::int64_t t_us;
    std::string interface;
    CanFrameKind kind;
    std::uint32_t id;
    bool extended;
    std::uint8_t fd_flags;
    std::size_t length;
    char direction;
};

TEST(CandumpReader, ReadsEveryLineFormThatCanUtilsAndPythonCanWrite) {
    const std::vector<GoodLine> cases = {
        {"classic", "(1436509052.249713) can0 123#DEADBEEF", 1436509052249713, "can0",
         CanFrameKind::kClassic, 0x123U, false, 0U, 4U, '\0'},
        {"classic without data", "(0.000001) vcan0 7FF#", 1, "vcan0", CanFrameKind::kClassic,
         0x7FFU, false, 0U, 0U, '\0'},
        {"fewer than six digits after the point", "(1.5) can0 123#11", 1500000, "can0",
         CanFrameKind::kClassic, 0x123U, false, 0U, 1U, '\0'},
        {"extended, highest identifier", "(12.000000) can1 1FFFFFFF#0102", 12000000, "can1",
         CanFrameKind::kClassic, 0x1FFFFFFFU, true, 0U, 2U, '\0'},
        {"extended with a small number", "(12.000000) can1 00000600##1" + Hex(48U), 12000000,
         "can1", CanFrameKind::kFd, 0x600U, true, 1U, 48U, '\0'},
        {"CAN FD, 64 bytes, lower case, BRS and ESI", "(2.000000) can0 633##3" + Hex(64U, "ab"),
         2000000, "can0", CanFrameKind::kFd, 0x633U, false, 3U, 64U, '\0'},
        {"CAN FD without data", "(2.000000) can0 633##0", 2000000, "can0", CanFrameKind::kFd,
         0x633U, false, 0U, 0U, '\0'},
        {"classic with a DLC above 8", "(1.000000) can0 123#1122334455667788_C", 1000000, "can0",
         CanFrameKind::kClassic, 0x123U, false, 0U, 8U, '\0'},
        {"remote request", "(1.000000) can0 123#R", 1000000, "can0", CanFrameKind::kRemote, 0x123U,
         false, 0U, 0U, '\0'},
        {"remote request with its length", "(1.000000) can0 123#R4", 1000000, "can0",
         CanFrameKind::kRemote, 0x123U, false, 0U, 0U, '\0'},
        {"remote request with a DLC above 8", "(1.000000) can0 123#R8_9", 1000000, "can0",
         CanFrameKind::kRemote, 0x123U, false, 0U, 0U, '\0'},
        {"error frame as can-utils writes it", "(1.000000) can0 20000080#0000000000000000", 1000000,
         "can0", CanFrameKind::kError, 0x80U, true, 0U, 8U, '\0'},
        {"error frame as python-can writes it", "(4.000000) vcan0 20000080#", 4000000, "vcan0",
         CanFrameKind::kError, 0x80U, true, 0U, 0U, '\0'},
        {"received, as python-can writes it", "(1.500000) can0 600##1" + Hex(48U) + " R", 1500000,
         "can0", CanFrameKind::kFd, 0x600U, false, 1U, 48U, 'R'},
        {"sent, lower case", "(1.500000) can0 123#01 t", 1500000, "can0", CanFrameKind::kClassic,
         0x123U, false, 0U, 1U, 'T'},
        {"blanks and tabs around the fields", "  (1.0)\tcan0   123#11  ", 1000000, "can0",
         CanFrameKind::kClassic, 0x123U, false, 0U, 1U, '\0'},
        {"carriage return", "(1.0) can0 123#11\r", 1000000, "can0", CanFrameKind::kClassic, 0x123U,
         false, 0U, 1U, '\0'},
    };
    for (const GoodLine& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadResult read = ReadAll(c.line + "\n");
        ASSERT_TRUE(read.errors.empty()) << read.errors.front().message;
        ASSERT_EQ(read.frames.size(), 1U);
        const CandumpFrame& frame = read.frames.front();
        EXPECT_EQ(frame.t_us, c.t_us);
        EXPECT_EQ(frame.interface, c.interface);
        EXPECT_EQ(frame.kind, c.kind);
        EXPECT_EQ(frame.id, c.id);
        EXPECT_EQ(frame.extended, c.extended);
        EXPECT_EQ(frame.fd_flags, c.fd_flags);
        EXPECT_EQ(frame.length, c.length);
        EXPECT_EQ(frame.direction, c.direction);
        EXPECT_EQ(frame.line, 1U);
    }
}

TEST(CandumpReader, ReadsTheDataBytesInOrder) {
    const ReadResult read =
        ReadAll("(1.0) can0 123#00A1fF7e\n(1.0) can0 600##1" + Hex(63U, "00") + "C3\n");
    ASSERT_EQ(read.frames.size(), 2U);
    EXPECT_EQ(
        std::vector<std::uint8_t>(read.frames[0].data.begin(), read.frames[0].data.begin() + 4),
        (std::vector<std::uint8_t>{0x00U, 0xA1U, 0xFFU, 0x7EU}));
    EXPECT_EQ(read.frames[1].data[62], 0x00U);
    EXPECT_EQ(read.frames[1].data[63], 0xC3U);
}

struct BadLine {
    const char* name;
    std::string line;
    std::string message;  // a part of the reported reason
};

TEST(CandumpReader, ReportsEachMalformedLineWithWhatIsWrong) {
    const std::vector<BadLine> cases = {
        {"time without parentheses", "1.0 can0 123#11", "bad time '1.0'"},
        {"time without a point", "(10) can0 123#11", "bad time '(10)'"},
        {"nothing after the point", "(1.) can0 123#11", "bad time"},
        {"nothing before the point", "(.5) can0 123#11", "bad time"},
        {"negative time", "(-1.0) can0 123#11", "bad time"},
        {"below a microsecond", "(1.0000001) can0 123#11", "more than 6 digits"},
        {"time too large", "(9000000001.000000) can0 123#11", "too large"},
        {"seconds beyond 64 bits", "(99999999999999999999.0) can0 123#11", "too large"},
        {"no frame", "(1.0) can0", "expected '(seconds.microseconds) INTERFACE FRAME'"},
        {"no '#'", "(1.0) can0 12311", "expected a frame"},
        {"identifier of 2 digits", "(1.0) can0 12#11", "bad identifier '12'"},
        {"identifier of 4 digits", "(1.0) can0 0123#11", "bad identifier"},
        {"identifier not hex", "(1.0) can0 12G#11", "bad identifier"},
        {"standard identifier above 7FF", "(1.0) can0 800#11", "above 7FF"},
        {"extended identifier above 29 bits", "(1.0) can0 40000000#11", "above 1FFFFFFF"},
        {"odd number of digits", "(1.0) can0 123#112", "odd number of hex digits (3)"},
        {"non-hex digit", "(1.0) can0 123#11G2", "non-hex digit 'G'"},
        {"non-hex last digit of an odd count", "(1.0) can0 123#112Z", "non-hex digit 'Z'"},
        {"non-hex digit before an odd count", "(1.0) can0 123#1Z2", "non-hex digit 'Z'"},
        {"non-hex digit beyond 64 bytes", "(1.0) can0 123##1" + Hex(70U) + "Q",
         "non-hex digit 'Q'"},
        {"classic frame of 9 bytes", "(1.0) can0 123#" + Hex(9U), "classic frame of 9 bytes"},
        {"CAN FD without flags", "(1.0) can0 123##", "without its flags digit"},
        {"CAN FD flags not hex", "(1.0) can0 123##X11", "without its flags digit"},
        {"CAN FD of 65 bytes", "(1.0) can0 123##1" + Hex(65U), "CAN FD frame of 65 bytes"},
        {"CAN XL", "(1.0) can0 123###11", "CAN XL"},
        {"DLC on a short frame", "(1.0) can0 123#11_9", "only an 8-byte frame"},
        {"DLC not hex", "(1.0) can0 123#1122334455667788_G", "bad DLC 'G'"},
        {"DLC of two digits", "(1.0) can0 123#1122334455667788_10", "bad DLC '10'"},
        {"remote request with a bad length", "(1.0) can0 123#RX", "bad remote request 'RX'"},
        {"unknown direction", "(1.0) can0 123#11 X", "a direction is R or T"},
        {"text after the direction", "(1.0) can0 123#11 R more", "unexpected text after the frame"},
        {"control characters are shown escaped", "(1.0) can0 1\x1b[#11",
         "bad identifier '1\\x1b['"},
    };
    for (const BadLine& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadResult read = ReadAll("(0.5) can0 123#11\n" + c.line + "\n(2.0) can0 123#22\n");
        ASSERT_EQ(read.errors.size(), 1U);
        EXPECT_EQ(read.errors.front().line, 2U);
        EXPECT_NE(read.errors.front().message.find(c.message), std::string::npos)
            << read.errors.front().message;
        // What follows the bad line is read on.
        ASSERT_EQ(read.frames.size(), 2U);
        EXPECT_EQ(read.frames[1].line, 3U);
    }
}

TEST(CandumpReader, TimeGoingBackIsMalformedAndTheNextLineIsCheckedAgainstTheLastGoodOne) {
    const ReadResult read = ReadAll(
        "(2.000000) can0 123#11\n"
        "# a comment\n"
        "\n"
        "(1.999999) can0 123#11\n"
        "(2.000000) can0 123#11\n"
        "(2.500000) can0 123#11\n");
    ASSERT_EQ(read.errors.size(), 1U);
    EXPECT_EQ(read.errors[0].line, 4U);
    EXPECT_EQ(read.errors[0].message, "time (1.999999) goes back (last frame at 2.000000)");
    ASSERT_EQ(read.frames.size(), 3U);
    EXPECT_EQ(read.frames[1].line, 5U);
    EXPECT_EQ(read.frames[2].t_us, 2500000);
}

TEST(CandumpReader, ReportsALineThatNeverEndsAtTheLengthLimit) {
    EndlessBuffer endless{"", '('};
    std::istream in{&endless};
    CandumpReader sut{in};
    CandumpFrame frame;
    CaptureError error;
    ASSERT_EQ(sut.Next(frame, error), Result::kError);
    EXPECT_EQ(error.line, 1U);
    EXPECT_EQ(error.message, "line longer than 65536 characters");
    EXPECT_LT(endless.handed_out(), 2U * fsrl::tool::kMaxCaptureLineLength)
        << "reported at the limit, not after reading on";
}

TEST(CandumpReader, PassesOverTheRestOfAnOverlongLine) {
    const std::string long_line = "(1.0) can0 123#" + std::string(70000U, '1');
    const ReadResult read = ReadAll(long_line + "\n(2.0) can0 123#11\n");
    ASSERT_EQ(read.errors.size(), 1U);
    EXPECT_EQ(read.errors[0].line, 1U);
    ASSERT_EQ(read.frames.size(), 1U);
    EXPECT_EQ(read.frames[0].line, 2U);
}

TEST(CandumpReader, AReadErrorEndsTheLogAfterWhatWasRead) {
    FailingBuffer failing{"(1.0) can0 123#11\n(2.0) can0 12"};
    std::istream in{&failing};
    const ReadResult read = ReadAll(in);
    ASSERT_EQ(read.frames.size(), 1U);
    ASSERT_EQ(read.read_errors.size(), 1U);
    EXPECT_EQ(read.read_errors[0].line, 2U);
    EXPECT_TRUE(read.errors.empty());
}

TEST(CandumpWriter, WritesCanFdFramesAsCandumpDoesWithZeroPadding) {
    std::ostringstream out;
    CandumpWriter sut{out, "can0"};
    const std::vector<std::uint8_t> data{0x01U, 0xABU, 0xFFU};
    ASSERT_TRUE(sut.WriteFd(0, 0x600U, false, fsrl::tool::kCanFdBrs, data.data(), data.size(), 8U));
    ASSERT_TRUE(sut.WriteFd(1436509052249713, 0x1ABCDEU, true, 0U, data.data(), data.size(), 3U));
    ASSERT_TRUE(sut.WriteFd(1436509052249713, 0x7FFU, false, 3U, data.data(), 0U, 0U));
    EXPECT_EQ(out.str(),
              "(0.000000) can0 600##101ABFF0000000000\n"
              "(1436509052.249713) can0 001ABCDE##001ABFF\n"
              "(1436509052.249713) can0 7FF##3\n");
    EXPECT_EQ(sut.frames(), 3U);
}

TEST(CandumpWriter, RefusesWhatALogCannotHold) {
    std::ostringstream out;
    CandumpWriter sut{out, "can0"};
    const std::vector<std::uint8_t> data(65U, 0U);
    ASSERT_TRUE(sut.WriteFd(10, 0x1U, false, 0U, data.data(), 1U, 1U));
    EXPECT_FALSE(sut.WriteFd(9, 0x1U, false, 0U, data.data(), 1U, 1U)) << "time going back";
    EXPECT_FALSE(sut.WriteFd(-1, 0x1U, false, 0U, data.data(), 1U, 1U));
    EXPECT_FALSE(sut.WriteFd(10, 0x800U, false, 0U, data.data(), 1U, 1U));
    EXPECT_FALSE(sut.WriteFd(10, 0x20000000U, true, 0U, data.data(), 1U, 1U));
    EXPECT_FALSE(sut.WriteFd(10, 0x1U, false, 0U, data.data(), 65U, 65U));
    EXPECT_FALSE(sut.WriteFd(10, 0x1U, false, 0U, data.data(), 9U, 8U));
    EXPECT_EQ(sut.frames(), 1U);
    EXPECT_EQ(out.str(), "(0.000010) can0 001##000\n");
}

TEST(CandumpWriter, WhatItWritesTheReaderReadsBack) {
    std::ostringstream out;
    CandumpWriter sut{out, "vcan7"};
    std::vector<std::uint8_t> data(64U);
    for (std::size_t i = 0U; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i * 37U + 11U);
    }
    ASSERT_TRUE(sut.WriteFd(999999, 0x12345678U & 0x1FFFFFFFU, true, 2U, data.data(), 50U, 64U));
    const ReadResult read = ReadAll(out.str());
    ASSERT_EQ(read.frames.size(), 1U);
    const CandumpFrame& frame = read.frames[0];
    EXPECT_EQ(frame.t_us, 999999);
    EXPECT_EQ(frame.interface, "vcan7");
    EXPECT_EQ(frame.kind, CanFrameKind::kFd);
    EXPECT_EQ(frame.id, 0x12345678U);
    EXPECT_TRUE(frame.extended);
    EXPECT_EQ(frame.fd_flags, 2U);
    ASSERT_EQ(frame.length, 64U);
    for (std::size_t i = 0U; i < 64U; ++i) {
        EXPECT_EQ(frame.data[i], i < 50U ? data[i] : 0U) << "byte " << i;
    }
}

// ------------------------------------------------------------ publications

struct SourceResult {
    std::vector<CaptureRecord> records;
    std::vector<CaptureError> errors;
    std::optional<fsrl::tool::CanLogCounts> counts;
};

SourceResult ReadPublications(const std::string& text, const CanFrameMap& frames) {
    std::istringstream in{text};
    const auto source = fsrl::tool::OpenPublications(in, frames);
    SourceResult result;
    CaptureRecord record;
    CaptureError error;
    for (int guard = 0; guard < 1000; ++guard) {
        const auto next = source->Next(record, error);
        if (next == fsrl::tool::PublicationSource::Result::kEnd) {
            result.counts = source->can_log();
            return result;
        }
        if (next == fsrl::tool::PublicationSource::Result::kRecord) {
            result.records.push_back(record);
        } else {
            result.errors.push_back(error);
        }
    }
    ADD_FAILURE() << "the source does not end";
    return result;
}

constexpr std::size_t kStatus2 = fsrl::radar_sim::kStatus2Group;  // 21 bytes in a 24-byte frame

TEST(PublicationSource, TellsTheFormatByTheFirstCharacter) {
    for (const auto& [text, format] :
         std::vector<std::pair<std::string, fsrl::tool::RecordingFormat>>{
             {"(0.0) can0 600##1\n", fsrl::tool::RecordingFormat::kCandump},
             {"# fsrl-capture 1\n", fsrl::tool::RecordingFormat::kCapture},
             {"", fsrl::tool::RecordingFormat::kCapture},
             {" (0.0) can0 600##1\n", fsrl::tool::RecordingFormat::kCapture}}) {
        std::istringstream in{text};
        EXPECT_EQ(fsrl::tool::DetectFormat(in), format) << text;
        in.clear();
        EXPECT_EQ(in.tellg(), 0) << "nothing is consumed";
    }
}

TEST(PublicationSource, TurnsTheGroupsFramesIntoPublicationsAndCountsTheRest) {
    const CanFrameMap frames = CanFrameMap::Default();
    const std::string sts2 = Hex(21U, "5A");
    const SourceResult read =
        ReadPublications("(0.000100) can0 633##1" + sts2 +
                             "000000\n"  // padded to 24 bytes
                             "(0.000200) can0 633##1" +
                             sts2 +
                             "FFFFFF R\n"  // padding that is not zero
                             "(0.000300) can0 634##1" +
                             sts2 +
                             "000000\n"  // no group has 0x634
                             "(0.000400) can0 00000633##1" +
                             sts2 +
                             "000000\n"  // extended: another frame
                             "(0.000500) can0 633#R\n"
                             "(0.000600) can0 20000004#0000000000000000\n"
                             "(0.000700) can0 633##1" +
                             Hex(20U, "5A") +
                             "\n"                                       // one byte short
                             "(0.000800) can0 600#0102030405060708\n",  // a classic frame: short
                         frames);
    ASSERT_TRUE(read.errors.empty()) << read.errors.front().message;
    ASSERT_EQ(read.records.size(), 4U);
    const std::vector<std::uint8_t> expected(21U, 0x5AU);
    EXPECT_EQ(read.records[0].group, kStatus2);
    EXPECT_EQ(read.records[0].payload, expected);
    EXPECT_EQ(read.records[0].t_us, 100);
    EXPECT_EQ(read.records[0].line, 1U);
    EXPECT_EQ(read.records[1].payload, expected) << "padding is dropped";
    EXPECT_EQ(read.records[2].payload, std::vector<std::uint8_t>(20U, 0x5AU));
    EXPECT_EQ(read.records[2].line, 7U);
    EXPECT_EQ(read.records[3].group, 0U);
    EXPECT_EQ(read.records[3].payload.size(), 8U);
    ASSERT_TRUE(read.counts);
    EXPECT_EQ(read.counts->frames, 8U);
    EXPECT_EQ(read.counts->not_in_map, 2U);
    EXPECT_EQ(read.counts->remote_or_error, 2U);
    EXPECT_EQ(read.counts->short_frames, 2U);
}

TEST(PublicationSource, AMappingFileMovesAGroupToAnotherIdentifier) {
    const std::string path = ::testing::TempDir() + "candump_test_map.txt";
    {
        std::ofstream map{path};
        map << "# status 2 on an extended identifier\nRSDS4SigSts2 0x18FF0051\n";
    }
    const CanFrameMap frames = CanFrameMap::Load(path);
    std::remove(path.c_str());
    const std::string sts2 = Hex(21U, "01");
    const SourceResult read = ReadPublications(
        "(1.0) can0 18FF0051##1" + sts2 + "000000\n" + "(1.0) can0 633##1" + sts2 + "000000\n",
        frames);
    ASSERT_EQ(read.records.size(), 1U);
    EXPECT_EQ(read.records[0].group, kStatus2);
    EXPECT_EQ(read.counts->not_in_map, 1U);
}

TEST(PublicationSource, ACaptureHasNoCanLogCounts) {
    const SourceResult read = ReadPublications(
        "# fsrl-capture 1\n5 RSDS4SigSts2 " + std::string(42U, '0') + "\n", CanFrameMap::Default());
    ASSERT_EQ(read.records.size(), 1U);
    EXPECT_FALSE(read.counts);
}

TEST(PublicationWriter, EveryGroupRoundTripsThroughACandumpLog) {
    const CanFrameMap frames = CanFrameMap::Default();
    std::ostringstream out;
    const auto writer = fsrl::tool::MakeCandumpWriter(out, frames, "can0");
    std::vector<CaptureRecord> written;
    for (std::size_t group = 0U; group < fsrl::radar_sim::kGroupCount; ++group) {
        CaptureRecord record;
        record.t_us = static_cast<std::int64_t>(group) * 20 + 1000000;
        record.group = group;
        record.payload.resize(fsrl::radar_sim::GroupPayloadLength(group));
        for (std::size_t i = 0U; i < record.payload.size(); ++i) {
            record.payload[i] = static_cast<std::uint8_t>(group * 7U + i * 13U + 1U);
        }
        ASSERT_TRUE(
            writer->Write(record.t_us, group, record.payload.data(), record.payload.size()));
        written.push_back(record);
    }
    // A short delivery is written as just its bytes, so it stays short.
    CaptureRecord short_one{2000000, 0U, std::vector<std::uint8_t>(40U, 0x11U), 0U};
    ASSERT_TRUE(writer->Write(short_one.t_us, 0U, short_one.payload.data(), 40U));
    written.push_back(short_one);
    EXPECT_FALSE(writer->Write(2000000, 0U, short_one.payload.data(), 49U)) << "longer than 48";
    EXPECT_EQ(writer->written(), written.size());

    // The frame lengths are the smallest CAN FD lengths that hold each group.
    std::istringstream lines{out.str()};
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line.size(), std::string{"(1.000000) can0 600##1"}.size() + 2U * 48U);
    const SourceResult read = ReadPublications(out.str(), frames);
    ASSERT_EQ(read.records.size(), written.size());
    for (std::size_t i = 0U; i < written.size(); ++i) {
        EXPECT_EQ(read.records[i].t_us, written[i].t_us) << i;
        EXPECT_EQ(read.records[i].group, written[i].group) << i;
        EXPECT_EQ(read.records[i].payload, written[i].payload) << i;
    }
    EXPECT_EQ(read.counts->short_frames, 1U);
}

TEST(PublicationWriter, ACaptureTakesOnlyWholeGroups) {
    std::ostringstream out;
    const auto writer = fsrl::tool::MakeCaptureWriter(out);
    const std::vector<std::uint8_t> payload(21U, 0U);
    EXPECT_TRUE(writer->Write(0, kStatus2, payload.data(), 21U));
    EXPECT_FALSE(writer->Write(1, kStatus2, payload.data(), 20U));
    EXPECT_FALSE(writer->Write(1, fsrl::radar_sim::kGroupCount, payload.data(), 21U));
    EXPECT_EQ(writer->written(), 1U);
}

}  // namespace
