// Capture files: writing and line-by-line reading with precise errors.
#include "fsrl/tool/capture.h"

#include <array>
#include <charconv>
#include <string>
#include <utility>

#include "fsrl/radar_sim/signal_database.h"

namespace fsrl::tool {
namespace {

constexpr std::string_view kBlanks{" \t"};
// The header without its version, by which Next tells a capture of another version from a file
// that has no header.
constexpr std::string_view kHeaderPrefix{"# fsrl-capture"};
// Room for the longest group's payload (61 bytes).
constexpr std::size_t kMaxPayloadBytes = 64U;
constexpr std::array<char, 16> kHexDigits{'0', '1', '2', '3', '4', '5', '6', '7',
                                          '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

using text::HexValue;
using text::NextField;
using text::Shown;
using text::Trimmed;

// A character as it can be shown inside quotes.
std::string Shown(char c) {
    return text::Shown(std::string_view{&c, 1U});
}

}  // namespace

// The header goes out at once, so even a capture without publications has one. The stream is held
// by reference and must outlive the writer.
CaptureWriter::CaptureWriter(std::ostream& out) : out_{out} {
    out_ << kCaptureHeader << '\n';
}

// Writes a line such as "1500 NAME 0aff" for t_us 1500 and the bytes 0A FF. Only the time is
// checked here; an unknown group or a wrong payload length comes to light in CaptureReader::Parse.
bool CaptureWriter::Write(std::int64_t t_us, std::string_view group_name,
                          const std::uint8_t* payload, std::size_t length) {
    if (t_us < 0 || t_us < last_t_us_) {
        return false;
    }
    std::array<char, 24> time{};
    const auto written = std::to_chars(time.data(), time.data() + time.size(), t_us);
    line_.assign(time.data(), written.ptr);
    line_ += ' ';
    line_ += group_name;
    line_ += ' ';
    for (std::size_t i = 0U; i < length; ++i) {
        line_ += kHexDigits[payload[i] >> 4U];
        line_ += kHexDigits[payload[i] & 0x0FU];
    }
    line_ += '\n';
    out_ << line_;
    last_t_us_ = t_us;
    ++records_;
    return true;
}

// Belongs after the last Write: the reader reports a capture as unfinished when its last non-blank
// line is not this one.
void CaptureWriter::Finish() {
    out_ << kCaptureEnd << '\n';
}

CaptureReader::CaptureReader(std::istream& in, const std::atomic<bool>* stop) : lines_{in, stop} {}

// Setting done_ makes the failure final: it is reported once, and later calls to Next give kEnd
// without touching the stream.
CaptureReader::Result CaptureReader::ReadFailure(CaptureError& error) {
    done_ = true;
    header_checked_ = true;
    error = {line_number_ + 1U, "read error: the rest of the capture cannot be read"};
    return Result::kReadError;
}

// Returns one record or one error per call; after a bad line the caller may call again and gets
// what follows. done_ ends the reading, header_checked_ limits the header check to the first line,
// and ended_ tells whether the closing line was the last non-blank one seen.
CaptureReader::Result CaptureReader::Next(CaptureRecord& record, CaptureError& error) {
    while (true) {
        if (done_) {
            return Result::kEnd;
        }
        if (reread_line_) {
            reread_line_ = false;
        } else {
            const LineReader::Read read = lines_.Next();
            if (read == LineReader::Read::kFailed) {
                return ReadFailure(error);
            }
            // A stop is not the end of the file, so no missing closing line is reported.
            if (read == LineReader::Read::kStopped) {
                done_ = true;
                return Result::kEnd;
            }
            if (read == LineReader::Read::kEnd) {
                done_ = true;
                if (!header_checked_) {
                    error = {0U,
                             "empty capture: no header '" + std::string{kCaptureHeader} +
                                 "', no publications",
                             CaptureError::Kind::kEmpty};
                    return Result::kError;
                }
                if (!ended_) {
                    error = {line_number_,
                             "the capture ends without its closing line '" +
                                 std::string{kCaptureEnd} + "': it may have been cut short",
                             CaptureError::Kind::kUnfinished};
                    return Result::kError;
                }
                return Result::kEnd;
            }
            ++line_number_;
            if (read == LineReader::Read::kTooLong) {
                // An overlong first line uses up the header check, so no second error about a
                // missing header follows it.
                header_checked_ = true;
                ended_ = false;
                error = {line_number_, "line longer than " + std::to_string(kMaxCaptureLineLength) +
                                           " characters"};
                return Result::kError;
            }
        }
        const std::string_view line = Trimmed(lines_.line());
        if (!header_checked_) {
            header_checked_ = true;
            if (line == kCaptureHeader) {
                continue;
            }
            // The prefix has to be followed by a blank or the line's end: "# fsrl-capture 2" is
            // another version, "# fsrl-captures" is no header. The size test keeps the index
            // inside the line.
            if (line.substr(0U, kHeaderPrefix.size()) == kHeaderPrefix &&
                (line.size() == kHeaderPrefix.size() ||
                 kBlanks.find(line[kHeaderPrefix.size()]) != std::string_view::npos)) {
                error = {line_number_, "unknown capture version '" +
                                           Shown(Trimmed(line.substr(kHeaderPrefix.size()))) +
                                           "' (this tool reads version 1)"};
                return Result::kError;
            }
            error = {line_number_, "missing header '" + std::string{kCaptureHeader} + "'"};
            reread_line_ = true;
            return Result::kError;
        }
        if (line.empty()) {
            continue;
        }
        // Set anew for each non-blank line, so a record or comment after the closing line makes
        // the capture unfinished again. It precedes the '#' test, which skips the rest of the
        // round.
        ended_ = line == kCaptureEnd;
        if (line.front() == '#') {
            continue;
        }
        std::string why;
        if (!Parse(line, record, why)) {
            error = {line_number_, std::move(why)};
            return Result::kError;
        }
        record.line = line_number_;
        last_t_us_ = record.t_us;
        return Result::kRecord;
    }
}

bool CaptureReader::Parse(std::string_view line, CaptureRecord& record, std::string& why) const {
    std::string_view rest = line;
    const std::string_view time = NextField(rest);
    const std::string_view name = NextField(rest);
    const std::string_view hex = NextField(rest);
    if (hex.empty()) {
        why = "expected '<t_us> <GroupName> <payload as hex>'";
        return false;
    }
    if (const std::string_view extra = Trimmed(rest); !extra.empty()) {
        why = "unexpected text after the payload: '" + Shown(extra) + "'";
        return false;
    }

    std::int64_t t_us = 0;
    const auto parsed = std::from_chars(time.data(), time.data() + time.size(), t_us);
    const bool too_large = parsed.ec == std::errc::result_out_of_range ||
                           (parsed.ec == std::errc{} && t_us > kMaxCaptureTimeUs);
    // from_chars accepts a minus sign, and "-0" would pass as 0, hence the look at the first
    // character. front() is allowed because a third field implies a first.
    if (time.front() == '-' || parsed.ptr != time.data() + time.size() ||
        parsed.ec != std::errc{} || too_large) {
        why = too_large ? "time '" + Shown(time) + "' is too large"
                        : "bad time '" + Shown(time) + "': expected whole microseconds";
        return false;
    }

    const auto group = radar_sim::FindGroup(name);
    if (!group) {
        why = "unknown group '" + Shown(name) + "'";
        return false;
    }

    if (hex.size() % 2U != 0U) {
        why = "odd number of hex digits (" + std::to_string(hex.size()) + ") in the payload";
        return false;
    }
    const std::size_t expected = radar_sim::GroupPayloadLength(*group);
    std::array<std::uint8_t, kMaxPayloadBytes> bytes{};
    if (expected > bytes.size()) {
        why = std::string{name} + " is longer than this reader can hold";
        return false;
    }
    // A payload of the wrong length is only checked for its digits: a
    // non-hex digit is the error reported first.
    const std::size_t decodable = hex.size() / 2U == expected ? hex.size() : 0U;
    // With a wrong length `decodable` is 0, nothing is decoded and the loop below scans the
    // digits: where 2 bytes are expected, "0aZ1ff" is reported for 'Z' at position 3, not for its
    // 3 bytes. With the right length the output fits, as `expected` was checked against the
    // buffer.
    std::size_t bad = text::DecodeHex(hex.substr(0U, decodable), bytes.data());
    if (bad == decodable) {
        while (bad < hex.size() && HexValue(hex[bad]) >= 0) {
            ++bad;
        }
    }
    if (bad < hex.size()) {
        why = "non-hex digit '" + Shown(hex[bad]) + "' at position " + std::to_string(bad + 1U) +
              " of the payload";
        return false;
    }
    if (hex.size() / 2U != expected) {
        why = "payload of " + std::to_string(hex.size() / 2U) + " bytes, but " + std::string{name} +
              " has " + std::to_string(expected);
        return false;
    }
    if (t_us < last_t_us_) {
        why = "time " + std::to_string(t_us) + " goes back (last publication at " +
              std::to_string(last_t_us_) + ")";
        return false;
    }

    // `record` is written only from here on, so a refused line leaves it as it was.
    record.t_us = t_us;
    record.group = *group;
    record.payload.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(expected));
    return true;
}

}  // namespace fsrl::tool
