// Capture files, format version 1: a recording of the radar's publications.
//
//   # fsrl-capture 1
//   <t_us> <GroupName> <payload as hex>
//   ...
//   # fsrl-capture end
//
// The first line is the header. Every other line is one publication: its
// time in microseconds (not decreasing from line to line, at most
// kMaxCaptureTimeUs), the group's name
// and its bytes as two hex digits each (either case on reading, lower case
// on writing), separated by blanks. Blank lines and lines starting with '#'
// are ignored; a trailing carriage return is dropped. A complete capture
// ends with the closing line, a comment: a capture without it was cut short
// (or written before the closing line existed), which a reader reports once
// it has read everything.
//
// CaptureWriter writes such a file; CaptureReader reads one line at a time
// and reports each malformed line with its number, so that a replay can stop
// there or go on. Both are single-threaded values that borrow their stream.
#ifndef FSRL_TOOL_CAPTURE_H
#define FSRL_TOOL_CAPTURE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "fsrl/tool/capture_format.h"
#include "fsrl/tool/text_lines.h"

namespace fsrl::tool {

struct CaptureRecord {
    std::int64_t t_us{0};
    std::size_t group{0U};  // group index in the signal database
    std::vector<std::uint8_t> payload;
    std::size_t line{0U};  // 1-based line number in the file
};

struct CaptureError {
    // What the error is about: one line (kLine, the line's number in `line`)
    // or the capture as a whole: it holds nothing at all (kEmpty), or it
    // ends without the closing line (kUnfinished, a warning: everything in
    // it was read; `line` is its last line).
    enum class Kind : std::uint8_t { kLine, kEmpty, kUnfinished };
    std::size_t line{0U};
    std::string message;
    Kind kind{Kind::kLine};
};

class CaptureWriter {
  public:
    // Writes the header at once.
    explicit CaptureWriter(std::ostream& out);

    // Writes one publication line. Returns false, writing nothing, for a
    // negative time or one before the previous line's.
    [[nodiscard]] bool Write(std::int64_t t_us, std::string_view group_name,
                             const std::uint8_t* payload, std::size_t length);
    // Writes the closing line: the capture is complete. Nothing may follow.
    void Finish();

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

    // With `stop`, passing over an over-long line ends (and reading with it:
    // Next returns kEnd) once *stop is true, so that a line that never ends
    // cannot keep a stopped replay reading.
    explicit CaptureReader(std::istream& in, const std::atomic<bool>* stop = nullptr);

    // Reads lines until a publication, a malformed line or the end. A
    // malformed line changes nothing: the next line's time is checked
    // against the last good record. A first line that is not the header is
    // reported, and the next call reads that same line as an ordinary one,
    // so that a caller who goes on loses no publication. An empty input is
    // reported once (kError of kind kEmpty), then it ends. A line longer
    // than kMaxCaptureLineLength is malformed, reported when its first
    // kMaxCaptureLineLength + 1 characters are read; the next call passes
    // over the rest of it. A capture whose last line (blank lines aside) is
    // not kCaptureEnd is reported at its end (kError of kind kUnfinished),
    // then it ends. A failure of the stream itself (badbit) is a read error,
    // after which every call returns kEnd.
    [[nodiscard]] Result Next(CaptureRecord& record, CaptureError& error);

    // Time of the last good record; -1 before the first.
    [[nodiscard]] std::int64_t last_t_us() const noexcept { return last_t_us_; }

  private:
    [[nodiscard]] Result ReadFailure(CaptureError& error);
    [[nodiscard]] bool Parse(std::string_view line, CaptureRecord& record, std::string& why) const;

    LineReader lines_;
    std::size_t line_number_{0U};
    bool header_checked_{false};
    bool reread_line_{false};
    bool done_{false};   // read to the end, a read error or a stop: nothing more
    bool ended_{false};  // the last line that is not blank was kCaptureEnd
    std::int64_t last_t_us_{-1};
};

}  // namespace fsrl::tool

#endif  // FSRL_TOOL_CAPTURE_H
