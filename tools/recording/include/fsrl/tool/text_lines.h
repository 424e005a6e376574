// What the text recordings' readers (captures, candump logs) share: lines
// read one at a time with a bound on their length, the fields of a line, hex
// digits, and text from a recording made safe to show in a message.
//
// LineReader is a single-threaded value that borrows its stream; the
// functions are pure.
#ifndef FSRL_TOOL_TEXT_LINES_H
#define FSRL_TOOL_TEXT_LINES_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

namespace fsrl::tool {

// The longest line read, line end excluded. A valid line has fewer than 200
// characters; a longer one is malformed: it is reported as soon as the limit
// is reached, and passed over without being held in memory when reading goes
// on.
inline constexpr std::size_t kMaxCaptureLineLength = 65536U;  // 64 KiB

class LineReader {
  public:
    enum class Read {
        kLine,     // line() holds the next line
        kTooLong,  // the next line has more than kMaxCaptureLineLength characters
        kFailed,   // the stream failed (badbit): nothing more can be read
        kStopped,  // *stop became true while passing over an over-long line
        kEnd,      // no more lines
    };

    // With `stop`, passing over an over-long line ends once *stop is true, so
    // that a line that never ends cannot keep a stopped reader reading.
    explicit LineReader(std::istream& in, const std::atomic<bool>* stop = nullptr);

    // Reads the next line. After kTooLong, which comes as soon as the limit
    // is reached, the next call first passes over the rest of that line, a
    // buffer's length at a time.
    [[nodiscard]] Read Next();

    // The line of the last kLine, without its line end and a trailing
    // carriage return.
    [[nodiscard]] std::string_view line() const noexcept { return {line_.data(), length_}; }

  private:
    [[nodiscard]] bool SkipRestOfLine();

    std::istream& in_;
    const std::atomic<bool>* stop_;
    bool skip_rest_{false};  // the last line was too long and is not read to its end
    std::string line_;       // room for the longest line read, allocated once
    std::size_t length_{0U};
};

namespace text {

// `text` without the blanks (spaces and tabs) at either end.
[[nodiscard]] std::string_view Trimmed(std::string_view text) noexcept;
// Splits off the next blank-separated field of `rest`; empty at its end.
[[nodiscard]] std::string_view NextField(std::string_view& rest) noexcept;
// The value of a hex digit of either case; -1 for any other character.
[[nodiscard]] int HexValue(char c) noexcept;
// Decodes the pairs of hex digits of `hex` into `out` (room for
// hex.size() / 2 bytes) and returns the position of the first character that
// is not a hex digit, or hex.size() when all are (a last unpaired digit is
// checked, not decoded).
[[nodiscard]] std::size_t DecodeHex(std::string_view hex, std::uint8_t* out) noexcept;
// Text from a recording as it can be shown inside quotes: control
// characters and other bytes outside printable ASCII as \xNN, so that a
// damaged or crafted line cannot send escape sequences to the terminal.
[[nodiscard]] std::string Shown(std::string_view text);

}  // namespace text
}  // namespace fsrl::tool

#endif  // FSRL_TOOL_TEXT_LINES_H
