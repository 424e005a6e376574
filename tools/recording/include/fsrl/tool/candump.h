// candump log files: the text log of can-utils (`candump -l`, `candump -L`),
// which python-can's CanutilsLogReader and CanutilsLogWriter also read and
// write. One frame per line:
//
//   (1436509052.249713) can0 123#DEADBEEF            classic data frame
//   (1436509052.249713) can0 12345678##1A0B...       CAN FD frame, flags nibble first
//   (1436509052.249713) can0 123#R                   remote request (also #R4, #R_9)
//   (1436509052.249713) can0 20000080#0000000000000000   error frame
//
// The time is seconds and microseconds; the identifier has 3 hex digits
// (standard, up to 7FF) or 8 (extended, up to 1FFFFFFF, or an error frame
// when the error flag 20000000 is set). Classic frames carry up to 8 data
// bytes (a `_` and a hex digit after 8 bytes give a DLC above 8), CAN FD
// frames up to 64; the FD flags nibble holds BRS (1) and ESI (2). A line may
// end in a direction, ` R` (received) or ` T` (sent), as python-can writes.
// Hex digits are read in either case and written in upper case, as candump
// writes them. Blank lines and lines starting with '#' are ignored; a
// trailing carriage return is dropped.
//
// CandumpWriter writes such lines; CandumpReader reads one line at a time and
// reports each malformed line with its number, with the capture reader's
// rules (see capture.h): times do not go back, a line is at most
// kMaxCaptureLineLength characters. Both are single-threaded values that
// borrow their stream.
#ifndef FSRL_TOOL_CANDUMP_H
#define FSRL_TOOL_CANDUMP_H

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

#include "fsrl/tool/candump_format.h"
#include "fsrl/tool/capture.h"
#include "fsrl/tool/text_lines.h"

namespace fsrl::tool {

enum class CanFrameKind : std::uint8_t {
    kClassic,  // classic data frame
    kFd,       // CAN FD data frame
    kRemote,   // remote transmission request: no data
    kError,    // error frame of the CAN controller: not traffic
};

struct CandumpFrame {
    std::int64_t t_us{0};
    std::string interface;
    CanFrameKind kind{CanFrameKind::kFd};
    std::uint32_t id{0U};  // without flags; for an error frame, its error class bits
    bool extended{false};
    std::uint8_t fd_flags{0U};  // kCanFdBrs, kCanFdEsi; CAN FD frames only
    char direction{'\0'};       // 'R', 'T', or '\0' when the line has none
    std::size_t length{0U};     // data bytes
    std::array<std::uint8_t, kCanFdMaxData> data{};
    std::size_t line{0U};  // 1-based line number in the file
};

class CandumpWriter {
  public:
    // Frames go out as if received on `interface` (a name without blanks).
    CandumpWriter(std::ostream& out, std::string interface);

    // Writes a CAN FD data frame of `frame_length` bytes: the `length` bytes
    // at `data`, then zeros. Returns false, writing nothing, for a negative
    // time or one before the previous frame's, an identifier out of range,
    // a frame longer than 64 bytes or data longer than the frame.
    [[nodiscard]] bool WriteFd(std::int64_t t_us, std::uint32_t id, bool extended,
                               std::uint8_t flags, const std::uint8_t* data, std::size_t length,
                               std::size_t frame_length);

    [[nodiscard]] std::size_t frames() const noexcept { return frames_; }

  private:
    std::ostream& out_;
    std::string interface_;
    std::int64_t last_t_us_{0};
    std::size_t frames_{0U};
    std::string line_;
};

class CandumpReader {
  public:
    using Result = CaptureReader::Result;  // kRecord: `frame` holds the next frame

    // `stop` as for CaptureReader: it ends the passing over a line that never ends.
    explicit CandumpReader(std::istream& in, const std::atomic<bool>* stop = nullptr);

    // Reads lines until a frame, a malformed line or the end. A malformed
    // line changes nothing: the next line's time is checked against the last
    // good frame. A line longer than kMaxCaptureLineLength is reported at
    // once, without waiting for its end; the next call passes over the rest.
    // A failure of the stream itself (badbit) is a read error, after which
    // every call returns kEnd.
    [[nodiscard]] Result Next(CandumpFrame& frame, CaptureError& error);

  private:
    [[nodiscard]] bool Parse(std::string_view line, CandumpFrame& frame, std::string& why) const;

    LineReader lines_;
    std::size_t line_number_{0U};
    bool read_failed_{false};
    std::int64_t last_t_us_{-1};
};

}  // namespace fsrl::tool

#endif  // FSRL_TOOL_CANDUMP_H
