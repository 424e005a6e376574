// Capture files, format version 1: a recording of the radar's publications.
//
//   # fsrl-capture 1
//   <t_us> <GroupName> <payload as hex>
//   ...
//
// The first line is the header. Every other line is one publication: its
// time in microseconds (not decreasing from line to line, at most
// kMaxCaptureTimeUs), the group's name
// and its bytes as two hex digits each (either case on reading, lower case
// on writing), separated by blanks. Blank lines and lines starting with '#'
// are ignored; a trailing carriage return is dropped.
//
// CaptureWriter writes such a file; CaptureReader reads one line at a time
// and reports each malformed line with its number, so that a replay can stop
// there or go on. Both are single-threaded values that borrow their stream.
#ifndef FSRL_TOOL_CAPTURE_H
#define FSRL_TOOL_CAPTURE_H

#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace fsrl::tool {

inline constexpr std::string_view kCaptureHeader{"# fsrl-capture 1"};
// The latest time a capture may hold (about 285 years): a replay turns
// times into nanoseconds, which must fit 64 bits.
inline constexpr std::int64_t kMaxCaptureTimeUs = 9'000'000'000'000'000;
// The longest line read, line end excluded. A valid line has fewer than 200
// characters; a longer one is malformed and is passed over without being
// held in memory.
inline constexpr std::size_t kMaxCaptureLineLength = 65536U;  // 64 KiB

struct CaptureRecord {
    std::int64_t t_us{0};
    std::size_t group{0U};  // group index in the signal database
    std::vector<std::uint8_t> payload;
    std::size_t line{0U};  // 1-based line number in the file
};

struct CaptureError {
    std::size_t line{0U};
    std::string message;
};

class CaptureWriter {
  public:
    // Writes the header at once.
    explicit CaptureWriter(std::ostream& out);

    // Writes one publication line. Returns false, writing nothing, for a
    // negative time or one before the previous line's.
    [[nodiscard]] bool Write(std::int64_t t_us, std::string_view group_name,
                             const std::uint8_t* payload, std::size_t length);

    [[nodiscard]] std::size_t records() const noexcept { return records_; }

  private:
    std::ostream& out_;
    std::int64_t last_t_us_{0};
    std::size_t records_{0U};
    std::string line_;
};

class CaptureReader {
  public:
    enum class Result {
        kRecord,     // `record` holds the next publication
        kError,      // `error` tells what is wrong with the line; reading may go on
        kReadError,  // the input could not be read at `error.line`; it ends there
        kEnd,        // no more lines
    };

    explicit CaptureReader(std::istream& in);

    // Reads lines until a publication, a malformed line or the end. A
    // malformed line changes nothing: the next line's time is checked
    // against the last good record. A first line that is not the header is
    // reported, and the next call reads that same line as an ordinary one,
    // so that a caller who goes on loses no publication. An empty input
    // reports the missing header once, then ends. A line longer than
    // kMaxCaptureLineLength is malformed. A failure of the stream itself
    // (badbit) is a read error, after which every call returns kEnd.
    [[nodiscard]] Result Next(CaptureRecord& record, CaptureError& error);

    // Time of the last good record; -1 before the first.
    [[nodiscard]] std::int64_t last_t_us() const noexcept { return last_t_us_; }

  private:
    enum class LineRead { kLine, kTooLong, kFailed, kEnd };
    // Reads the next line into line_ (its first line_length_ characters).
    [[nodiscard]] LineRead ReadLine();
    [[nodiscard]] bool Parse(std::string_view line, CaptureRecord& record, std::string& why) const;

    std::istream& in_;
    std::size_t line_number_{0U};
    bool header_checked_{false};
    bool reread_line_{false};
    bool read_failed_{false};
    std::int64_t last_t_us_{-1};
    std::string line_;  // room for the longest line read, allocated once
    std::size_t line_length_{0U};
};

}  // namespace fsrl::tool

#endif  // FSRL_TOOL_CAPTURE_H
