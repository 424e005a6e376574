// Tests of the MCAP pieces: the CRC, the writer's record layout (read here
// field by field, not with our reader), the reader's checks and its reports
// of files cut short, the publications read back as capture records, and
// the recorder's E2E verdicts from the HAL's log lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include "fsrl/radar_sim/signal_database.h"
#include "fsrl/tool/mcap_publications.h"
#include "fsrl/tool/mcap_reader.h"
#include "fsrl/tool/mcap_recording.h"
#include "fsrl/tool/mcap_writer.h"

#include "orx/afw/core/error_code.h"
#include "orx/afw/core/signal_property_status.h"

namespace {

using fsrl::tool::CaptureError;
using fsrl::tool::CaptureReader;
using fsrl::tool::CaptureRecord;
using fsrl::tool::Crc32;
using fsrl::tool::McapCompression;
using fsrl::tool::McapMessage;
using fsrl::tool::McapReader;
using fsrl::tool::McapWriter;
using fsrl::tool::McapWriterOptions;
using orx::afw::core::ErrorCode;
using orx::afw::core::SignalPropertyStatusCode;

// Little-endian fields at an offset of a file's bytes.
struct Bytes {
    const std::string& s;
    [[nodiscard]] std::uint64_t U(std::size_t at, std::size_t size) const {
        std::uint64_t value = 0U;
        for (std::size_t i = size; i-- > 0U;) {
            value = (value << 8U) | static_cast<std::uint8_t>(s.at(at + i));
        }
        return value;
    }
    [[nodiscard]] std::string Str(std::size_t at) const {
        return s.substr(at + 4U, static_cast<std::size_t>(U(at, 4U)));
    }
};

struct Written {
    std::string bytes;
    std::uint16_t channel_a{0U}, channel_b{0U};
};

// Two channels of one schema; `messages` messages alternating between them,
// 1 ms apart, "m<i>" as data.
Written WriteFile(McapCompression compression, std::size_t chunk_size, int messages) {
    std::ostringstream out;
    McapWriter writer{out, McapWriterOptions{compression, chunk_size, "prof", "lib 1"}};
    Written written;
    const std::uint16_t schema = writer.AddSchema("s", "jsonschema", "{}");
    written.channel_a = writer.AddChannel(schema, "/a", "json");
    written.channel_b = writer.AddChannel(schema, "/b", "json");
    for (int i = 0; i < messages; ++i) {
        writer.Write(i % 2 == 0 ? written.channel_a : written.channel_b,
                     static_cast<std::uint64_t>(i) * 1000000U, "m" + std::to_string(i));
    }
    EXPECT_TRUE(writer.Finish());
    written.bytes = out.str();
    return written;
}

struct ReadBack {
    std::vector<std::pair<std::uint64_t, std::string>> messages;  // log time, data
    std::vector<std::string> topics;                              // of each message
    McapReader::Result last{McapReader::Result::kEnd};
    std::string error;
};

ReadBack ReadFile(const std::string& bytes) {
    std::istringstream in{bytes};
    McapReader reader{in};
    ReadBack back;
    McapMessage message;
    for (int guard = 0; guard < 100000; ++guard) {
        back.last = reader.Next(message);
        if (back.last != McapReader::Result::kMessage) {
            break;
        }
        back.messages.emplace_back(message.log_time, std::string{message.data});
        back.topics.push_back(reader.channels().at(message.channel_id).topic);
    }
    back.error = reader.error();
    return back;
}

TEST(Crc32Test, IsTheIsoCrcAndContinues) {
    constexpr std::string_view kCheck{"123456789"};
    EXPECT_EQ(Crc32(0U, kCheck.data(), kCheck.size()), 0xCBF43926U);
    EXPECT_EQ(Crc32(Crc32(0U, kCheck.data(), 4U), kCheck.data() + 4U, 5U), 0xCBF43926U);
    EXPECT_EQ(Crc32(0U, kCheck.data(), 0U), 0U);
}

// The uncompressed layout, walked record by record from the format's
// definition.
TEST(McapWriterTest, LaysOutChunksIndexesSummaryAndFooter) {
    const Written written = WriteFile(McapCompression::kNone, 1U << 20U, 3);
    const std::string& f = written.bytes;
    const Bytes b{f};
    ASSERT_GT(f.size(), 16U);
    EXPECT_EQ(f.substr(0U, 8U), fsrl::tool::kMcapMagic);
    EXPECT_EQ(f.substr(f.size() - 8U), fsrl::tool::kMcapMagic);

    // Header.
    ASSERT_EQ(f[8], 0x01);
    const auto header_length = static_cast<std::size_t>(b.U(9U, 8U));
    EXPECT_EQ(b.Str(17U), "prof");
    EXPECT_EQ(b.Str(17U + 8U), "lib 1");
    std::size_t at = 17U + header_length;

    // One chunk: times of the first and last message, the records' size and
    // CRC, no compression.
    const std::size_t chunk_at = at;
    ASSERT_EQ(f[at], 0x06);
    const auto chunk_length = static_cast<std::size_t>(b.U(at + 1U, 8U));
    const std::size_t c = at + 9U;
    EXPECT_EQ(b.U(c, 8U), 0U);
    EXPECT_EQ(b.U(c + 8U, 8U), 2000000U);
    const auto uncompressed = static_cast<std::size_t>(b.U(c + 16U, 8U));
    EXPECT_EQ(b.Str(c + 28U), "");
    const std::size_t records_at = c + 28U + 4U + 8U;
    EXPECT_EQ(b.U(c + 32U, 8U), uncompressed);
    const std::string records = f.substr(records_at, uncompressed);
    EXPECT_EQ(b.U(c + 24U, 4U), Crc32(0U, records.data(), records.size()));
    // Inside: schema, two channels, three messages.
    std::vector<int> opcodes;
    std::vector<std::size_t> message_offsets;
    for (std::size_t r = 0U; r < records.size();) {
        opcodes.push_back(records[r]);
        if (records[r] == 0x05) {
            message_offsets.push_back(r);
        }
        r += 9U + static_cast<std::size_t>(Bytes{records}.U(r + 1U, 8U));
    }
    EXPECT_EQ(opcodes, (std::vector<int>{3, 4, 4, 5, 5, 5}));
    // A message: channel, sequence per channel, log and publish time, data.
    const Bytes m{records};
    EXPECT_EQ(m.U(message_offsets[2] + 9U, 2U), written.channel_a);
    EXPECT_EQ(m.U(message_offsets[2] + 11U, 4U), 1U);
    EXPECT_EQ(m.U(message_offsets[2] + 15U, 8U), 2000000U);
    EXPECT_EQ(m.U(message_offsets[2] + 23U, 8U), 2000000U);
    EXPECT_EQ(records.substr(message_offsets[2] + 31U, 2U), "m2");
    at += 9U + chunk_length;

    // A message index per channel, pointing at the messages in the chunk.
    const std::size_t indexes_at = at;
    std::map<std::uint64_t, std::size_t> index_at;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(f[at], 0x07);
        const auto channel = b.U(at + 9U, 2U);
        index_at[channel] = at;
        const auto entries = b.U(at + 11U, 4U) / 16U;
        EXPECT_EQ(entries, channel == written.channel_a ? 2U : 1U);
        EXPECT_EQ(b.U(at + 15U + 8U, 8U), message_offsets[channel == written.channel_a ? 0U : 1U]);
        at += 9U + static_cast<std::size_t>(b.U(at + 1U, 8U));
    }
    const std::size_t indexes_length = at - indexes_at;

    // Data end: the CRC of everything before it.
    ASSERT_EQ(f[at], 0x0F);
    EXPECT_EQ(b.U(at + 9U, 4U), Crc32(0U, f.data(), at));
    at += 9U + 4U;

    // Footer: the summary's start and CRC.
    const std::size_t footer_at = f.size() - 8U - 29U;
    ASSERT_EQ(f[footer_at], 0x02);
    const auto summary_start = static_cast<std::size_t>(b.U(footer_at + 9U, 8U));
    const auto offsets_start = static_cast<std::size_t>(b.U(footer_at + 17U, 8U));
    EXPECT_EQ(summary_start, at);
    EXPECT_EQ(b.U(footer_at + 25U, 4U),
              Crc32(0U, f.data() + summary_start, footer_at + 25U - summary_start));

    // Summary: schemas, channels, statistics, chunk indexes, grouped; the
    // summary offsets name each group.
    std::vector<int> summary;
    std::size_t chunk_index_at = 0U;
    std::size_t statistics_at = 0U;
    for (std::size_t r = summary_start; r < offsets_start;) {
        summary.push_back(f[r]);
        chunk_index_at = f[r] == 0x08 ? r : chunk_index_at;
        statistics_at = f[r] == 0x0B ? r : statistics_at;
        r += 9U + static_cast<std::size_t>(b.U(r + 1U, 8U));
    }
    EXPECT_EQ(summary, (std::vector<int>{3, 4, 4, 11, 8}));
    std::vector<int> groups;
    for (std::size_t r = offsets_start; r < footer_at; r += 9U + 17U) {
        ASSERT_EQ(f[r], 0x0E);
        groups.push_back(f[r + 9U]);
    }
    EXPECT_EQ(groups, (std::vector<int>{3, 4, 11, 8}));

    // Statistics: 3 messages, 1 schema, 2 channels, 1 chunk, 0 to 2 s.
    const std::size_t s = statistics_at + 9U;
    EXPECT_EQ(b.U(s, 8U), 3U);
    EXPECT_EQ(b.U(s + 8U, 2U), 1U);
    EXPECT_EQ(b.U(s + 10U, 4U), 2U);
    EXPECT_EQ(b.U(s + 22U, 4U), 1U);
    EXPECT_EQ(b.U(s + 26U, 8U), 0U);
    EXPECT_EQ(b.U(s + 34U, 8U), 2000000U);

    // Chunk index: where the chunk and its message indexes are.
    const std::size_t ci = chunk_index_at + 9U;
    EXPECT_EQ(b.U(ci + 16U, 8U), chunk_at);
    EXPECT_EQ(b.U(ci + 24U, 8U), 9U + chunk_length);
    ASSERT_EQ(b.U(ci + 32U, 4U), 20U);
    EXPECT_EQ(b.U(ci + 38U, 8U), index_at.at(b.U(ci + 36U, 2U)));
    EXPECT_EQ(b.U(ci + 56U, 8U), indexes_length);
}

TEST(McapWriterTest, SameCallsGiveTheSameBytes) {
    for (const auto compression : {McapCompression::kNone, McapCompression::kZstd}) {
        EXPECT_EQ(WriteFile(compression, 64U, 50).bytes, WriteFile(compression, 64U, 50).bytes);
    }
}

TEST(McapReaderTest, ReadsBackEveryMessageInOrderWithAndWithoutCompression) {
    for (const auto compression : {McapCompression::kNone, McapCompression::kZstd}) {
        // Small chunks: many of them, the messages spread over all.
        const ReadBack back = ReadFile(WriteFile(compression, 100U, 40).bytes);
        EXPECT_EQ(back.last, McapReader::Result::kEnd) << back.error;
        ASSERT_EQ(back.messages.size(), 40U);
        for (std::size_t i = 0U; i < back.messages.size(); ++i) {
            EXPECT_EQ(back.messages[i].first, i * 1000000U);
            EXPECT_EQ(back.messages[i].second, "m" + std::to_string(i));
            EXPECT_EQ(back.topics[i], i % 2U == 0U ? "/a" : "/b");
        }
    }
}

// A file cut anywhere is an error that says it was cut short; the messages
// of the chunks before the cut were handed out.
TEST(McapReaderTest, ReportsAFileCutShortAfterTheChunksBeforeTheCut) {
    for (const auto compression : {McapCompression::kNone, McapCompression::kZstd}) {
        const std::string whole = WriteFile(compression, 100U, 40).bytes;
        const std::size_t all = ReadFile(whole).messages.size();
        std::size_t previous = 0U;
        bool some_partial = false;
        for (std::size_t cut = 8U; cut < whole.size(); ++cut) {
            const ReadBack back = ReadFile(whole.substr(0U, cut));
            ASSERT_EQ(back.last, McapReader::Result::kError) << "cut at " << cut;
            EXPECT_NE(back.error.find("cut short"), std::string::npos)
                << "cut at " << cut << ": " << back.error;
            // More of the file never gives fewer messages.
            EXPECT_GE(back.messages.size(), previous) << "cut at " << cut;
            previous = back.messages.size();
            some_partial =
                some_partial || (back.messages.size() > 0U && back.messages.size() < all);
        }
        EXPECT_EQ(previous, all);  // cut in the summary: every message was read
        EXPECT_TRUE(some_partial);
    }
}

TEST(McapReaderTest, RefusesCorruptFiles) {
    struct Case {
        const char* what;
        McapCompression compression;
        std::size_t from_end;  // the byte flipped, counted from the end; 0: from the start
        std::size_t from_start;
        const char* expected;
    };
    const std::string plain = WriteFile(McapCompression::kNone, 1U << 20U, 3).bytes;
    // The first message's data ("m0") lies in the chunk's records.
    const std::size_t m0 = plain.find("m0");
    const Case cases[] = {
        {"a byte in a chunk's records", McapCompression::kNone, 0U, m0, "CRC"},
        {"the leading magic", McapCompression::kNone, 0U, 1U, "magic"},
        {"the trailing magic", McapCompression::kNone, 1U, 0U, "not followed by the closing magic"},
        {"the footer's summary CRC", McapCompression::kNone, 9U, 0U, "summary fails the CRC"},
        {"a zstd chunk's frame", McapCompression::kZstd, 0U, 60U, "chunk"},
    };
    for (const Case& c : cases) {
        std::string file = c.compression == McapCompression::kNone
                               ? plain
                               : WriteFile(McapCompression::kZstd, 1U << 20U, 3).bytes;
        const std::size_t at = c.from_end > 0U ? file.size() - c.from_end : c.from_start;
        file[at] = static_cast<char>(file[at] ^ 0x10);
        const ReadBack back = ReadFile(file);
        EXPECT_EQ(back.last, McapReader::Result::kError) << c.what;
        EXPECT_NE(back.error.find(c.expected), std::string::npos) << c.what << ": " << back.error;
    }
}

// A record of `opcode` with `content`, as it lies in a file.
std::string Record(std::uint8_t opcode, const std::string& content) {
    std::string record(1U, static_cast<char>(opcode));
    for (std::size_t i = 0U; i < 8U; ++i) {
        record += static_cast<char>((content.size() >> (8U * i)) & 0xFFU);
    }
    return record + content;
}

// Every fault names the byte where it is, within the file; only a file that
// really ends there is said to end.
TEST(McapReaderTest, EveryFaultNamesItsByte) {
    const std::string good = WriteFile(McapCompression::kNone, 1U << 20U, 3).bytes;
    const std::string magic{fsrl::tool::kMcapMagic};
    const std::size_t data_end = good.rfind(std::string{"\x0F\x04", 2U} + std::string(7U, '\0'));
    ASSERT_NE(data_end, std::string::npos);
    const std::size_t footer = good.size() - 8U - 29U;
    auto flipped = [&](std::size_t at) {
        std::string file = good;
        file[at] = static_cast<char>(file[at] ^ 0x01);
        return file;
    };
    struct Case {
        const char* what;
        std::string file;
        std::string expected;
    };
    const Case cases[] = {
        {"an empty file", "", "no magic at byte 0"},
        {"other bytes than the magic", "MCAP file, honest", "no magic at byte 0"},
        {"a first record that is no header", magic + Record(0x03U, std::string(10U, '\0')),
         "the first record is a schema record at byte 8"},
        {"a header without its library", magic + Record(0x01U, std::string(4U, '\0')),
         "the header at byte 8 is cut short"},
        {"a data section of another CRC", flipped(data_end + 9U),
         "the CRC check of its data end at byte " + std::to_string(data_end)},
        {"a summary of another CRC", flipped(footer + 25U),
         "the CRC check of its footer at byte " + std::to_string(footer)},
        // Eight bytes follow the footer: the file does not end at the footer.
        {"other bytes after the footer", flipped(good.size() - 1U),
         "the footer at byte " + std::to_string(footer) +
             " is not followed by the closing magic but by other bytes at byte " +
             std::to_string(good.size() - 8U)},
        {"a closing magic cut short", good.substr(0U, good.size() - 3U),
         "the file ends at byte " + std::to_string(good.size() - 3U) +
             " without the closing magic"},
    };
    for (const Case& c : cases) {
        const ReadBack back = ReadFile(c.file);
        EXPECT_EQ(back.last, McapReader::Result::kError) << c.what;
        EXPECT_NE(back.error.find(c.expected), std::string::npos) << c.what << ": " << back.error;
    }
}

// A chunk's compression name comes from the file: shown escaped, and cut, as
// a damaged one can hold any bytes, up to the whole chunk.
TEST(McapReaderTest, AnUnknownCompressionIsShownEscapedAndCut) {
    const std::string name = "\x1b]0;owned\x07" + std::string(100U, 'x');
    std::string chunk(28U, '\0');
    for (std::size_t i = 0U; i < 4U; ++i) {
        chunk += static_cast<char>((name.size() >> (8U * i)) & 0xFFU);
    }
    chunk += name + std::string(8U, '\0');
    const std::string file = std::string{fsrl::tool::kMcapMagic} +
                             Record(0x01U, std::string(8U, '\0')) + Record(0x06U, chunk);
    const ReadBack back = ReadFile(file);
    ASSERT_EQ(back.last, McapReader::Result::kError);
    EXPECT_EQ(back.error, "the chunk at byte 25 uses compression '\\x1b]0;owned\\x07" +
                              std::string(22U, 'x') + "...', which this reader does not know");
}

TEST(McapReaderTest, RefusesARecordLongerThanItTakesWithoutAllocatingIt) {
    std::string file{fsrl::tool::kMcapMagic};
    file += '\x01';
    for (int i = 0; i < 8; ++i) {
        file += '\xff';
    }
    const ReadBack back = ReadFile(file);
    EXPECT_EQ(back.last, McapReader::Result::kError);
    EXPECT_NE(back.error.find("more than this reader takes"), std::string::npos) << back.error;
}

// A recording's publications read back as capture records, and where a cut
// file stops them.
class McapPublicationsTest : public ::testing::Test {
  protected:
    static std::string Record(McapCompression compression) {
        std::ostringstream out;
        std::int64_t now = 0;
        {
            fsrl::tool::McapRecorder recorder{out, {compression, 256U}, [&now] { return now; }};
            for (int i = 0; i < 30; ++i) {
                now = 1000 + i * 20;
                const std::size_t group =
                    static_cast<std::size_t>(i) % fsrl::radar_sim::kGroupCount;
                std::vector<std::uint8_t> bytes(fsrl::radar_sim::GroupPayloadLength(group),
                                                static_cast<std::uint8_t>(i));
                recorder.OnPublication(group, bytes.data(), bytes.size());
            }
            EXPECT_TRUE(recorder.Finish());
        }
        return out.str();
    }

    struct Result {
        std::vector<CaptureRecord> records;
        std::vector<std::pair<CaptureReader::Result, CaptureError>> errors;
    };
    static Result ReadAll(const std::string& bytes) {
        std::istringstream in{bytes};
        EXPECT_TRUE(fsrl::tool::LooksLikeMcap(in));
        fsrl::tool::McapPublications source{in};
        Result result;
        CaptureRecord record;
        CaptureError error;
        for (int guard = 0; guard < 1000; ++guard) {
            const CaptureReader::Result r = source.Next(record, error);
            if (r == CaptureReader::Result::kEnd) {
                break;
            }
            if (r == CaptureReader::Result::kRecord) {
                result.records.push_back(record);
            } else {
                result.errors.emplace_back(r, error);
            }
        }
        return result;
    }
};

TEST_F(McapPublicationsTest, GivesBackEveryPublicationWithItsTimeGroupAndBytes) {
    for (const auto compression : {McapCompression::kNone, McapCompression::kZstd}) {
        const Result result = ReadAll(Record(compression));
        EXPECT_TRUE(result.errors.empty());
        ASSERT_EQ(result.records.size(), 30U);
        for (std::size_t i = 0U; i < result.records.size(); ++i) {
            const CaptureRecord& record = result.records[i];
            EXPECT_EQ(record.t_us, 1000 + static_cast<std::int64_t>(i) * 20);
            EXPECT_EQ(record.group, i % fsrl::radar_sim::kGroupCount);
            EXPECT_EQ(record.payload,
                      std::vector<std::uint8_t>(fsrl::radar_sim::GroupPayloadLength(record.group),
                                                static_cast<std::uint8_t>(i)));
            EXPECT_EQ(record.line, i + 1U);
        }
    }
}

TEST_F(McapPublicationsTest, ACutFileIsOneErrorAfterWhatWasRead) {
    // Cut inside the chunk that holds publication 16 (of group 15).
    const std::string whole = Record(McapCompression::kNone);
    const std::size_t cut =
        whole.find(std::string{fsrl::radar_sim::GroupName(15U)} + "\",\"length\"");
    ASSERT_NE(cut, std::string::npos);
    const Result result = ReadAll(whole.substr(0U, cut));
    ASSERT_EQ(result.errors.size(), 1U);
    EXPECT_EQ(result.errors[0].first, CaptureReader::Result::kError);
    EXPECT_LE(result.records.size(), 15U);
    // The error names the publication it stopped before and where the file ends.
    EXPECT_EQ(result.errors[0].second.line, result.records.size() + 1U);
    EXPECT_NE(result.errors[0].second.message.find("at byte " + std::to_string(cut)),
              std::string::npos)
        << result.errors[0].second.message;
}

TEST_F(McapPublicationsTest, AMalformedPublicationIsReportedAndPassedOver) {
    std::ostringstream out;
    {
        McapWriter writer{out, {McapCompression::kNone, 1U << 20U, "", ""}};
        const std::uint16_t channel = writer.AddChannel(writer.AddSchema("p", "jsonschema", "{}"),
                                                        fsrl::tool::kMcapPublicationsTopic, "json");
        const std::string good =
            R"({"group":"RSDS4SigSts2","length":21,"bytes":")" + std::string(42U, '0') + "\"}";
        writer.Write(channel, 1000U, good);
        writer.Write(channel, 2000U, R"({"group":"NoSuchGroup","length":0,"bytes":""})");
        writer.Write(channel, 3000U, R"({"group":"RSDS4SigSts2","length":3,"bytes":"0a0b"})");
        writer.Write(channel, 3500U, "not json");
        writer.Write(channel, 4000U, good);
        writer.Write(channel, 1000U, good);  // back in time
        EXPECT_TRUE(writer.Finish());
    }
    const Result result = ReadAll(out.str());
    ASSERT_EQ(result.records.size(), 2U);
    EXPECT_EQ(result.records[1].t_us, 4);
    ASSERT_EQ(result.errors.size(), 4U);
    const std::size_t lines[] = {2U, 3U, 4U, 6U};
    for (std::size_t i = 0U; i < 4U; ++i) {
        EXPECT_EQ(result.errors[i].first, CaptureReader::Result::kError);
        EXPECT_EQ(result.errors[i].second.line, lines[i]) << result.errors[i].second.message;
    }
}

// The E2E verdicts of a processing call: the checks the stream reports.
class McapRecorderE2eTest : public ::testing::Test {
  protected:
    struct Read {
        std::string group;
        bool accepted;
        std::string code;
        std::string extended;
        bool operator==(const Read& other) const {
            return group == other.group && accepted == other.accepted && code == other.code &&
                   extended == other.extended;
        }
    };

    static fsrl::tool::GroupCheck Check(std::size_t group, ErrorCode code,
                                        SignalPropertyStatusCode extended) {
        fsrl::tool::GroupCheck check;
        check.group = group;
        check.code = code;
        check.extended = extended;
        return check;
    }

    // The topics and the reads recorded for one call, in file order, after `during` ran.
    template <typename During>
    static std::pair<std::vector<std::string>, std::vector<Read>> Call(During during) {
        std::ostringstream out;
        {
            fsrl::tool::McapRecorder recorder{
                out, {McapCompression::kNone, 1U << 20U}, [] { return std::int64_t{10000}; }};
            recorder.OnCallBegin();
            during(recorder);
            recorder.OnProcessingCall(true);
            EXPECT_TRUE(recorder.Finish());
        }
        const ReadBack back = ReadFile(out.str());
        std::vector<Read> reads;
        for (std::size_t i = 0U; i < back.messages.size(); ++i) {
            if (back.topics[i] != "/fsrl/e2e") {
                continue;
            }
            const auto json = nlohmann::json::parse(back.messages[i].second);
            EXPECT_EQ(json.at("t_us"), 10000);
            reads.push_back(
                Read{json.at("group"), json.at("accepted"), json.at("code"), json.at("extended")});
        }
        return {back.topics, reads};
    }
};

TEST_F(McapRecorderE2eTest, EveryCheckIsOneMessageInTheOrderOfTheChecks) {
    const auto [topics, reads] = Call([](fsrl::tool::McapRecorder& recorder) {
        recorder.OnCheck(Check(50U, ErrorCode::kSuccess, SignalPropertyStatusCode::kE2eOk));
        recorder.OnCheck(
            Check(51U, ErrorCode::kNotAvailable, SignalPropertyStatusCode::kE2eNoNewData));
        recorder.OnCheck(Check(3U, ErrorCode::kFailure, SignalPropertyStatusCode::kE2eWrongCRC));
        recorder.OnCheck(
            Check(0U, ErrorCode::kFailure, SignalPropertyStatusCode::kE2eWrongSequence));
        recorder.OnCheck(Check(99U, ErrorCode::kSuccess, SignalPropertyStatusCode::kE2eOk));
    });
    EXPECT_EQ(reads, (std::vector<Read>{
                         {"RSDS4SigSts1", true, "kSuccess", "kE2eOk"},
                         {"RSDS4SigSts2", false, "kNotAvailable", "kE2eNoNewData"},
                         {"RSDS4Detn015To019", false, "kFailure", "kE2eWrongCRC"},
                         {"RSDS4Detn000To004", false, "kFailure", "kE2eWrongSequence"},
                     }));
}

// The radar's own status may say that its communication is faulty: the
// reads of that call are still the HAL's reads, and written after the status.
TEST_F(McapRecorderE2eTest, ARadarReportedCommunicationFaultKeepsTheCallsReads) {
    const auto [topics, reads] = Call([](fsrl::tool::McapRecorder& recorder) {
        recorder.OnCheck(Check(50U, ErrorCode::kSuccess, SignalPropertyStatusCode::kE2eOk));
        recorder.OnCheck(Check(51U, ErrorCode::kSuccess, SignalPropertyStatusCode::kE2eOk));
        radar_service::RadarStatus status;
        auto faults = status.fault_reason();
        faults.set_is_communication_faulty(true);
        status.set_fault_reason(faults);
        recorder.OnStatus(status);
    });
    EXPECT_EQ(reads.size(), 2U);
    const auto status_at = std::find(topics.begin(), topics.end(), "/fsrl/status");
    const auto e2e_at = std::find(topics.begin(), topics.end(), "/fsrl/e2e");
    EXPECT_LT(status_at, e2e_at);
}

TEST_F(McapRecorderE2eTest, ACallWithoutChecksHasNoReads) {
    const auto [topics, reads] = Call([](fsrl::tool::McapRecorder& recorder) {
        radar_service::RadarStatus status;
        auto faults = status.fault_reason();
        faults.set_is_communication_faulty(true);
        status.set_fault_reason(faults);
        recorder.OnStatus(status);
    });
    EXPECT_TRUE(reads.empty());
    EXPECT_EQ(std::count(topics.begin(), topics.end(), "/fsrl/status"), 1);
}

}  // namespace
