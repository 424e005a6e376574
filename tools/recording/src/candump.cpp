// candump log files: writing CAN FD frames and line-by-line reading with
// precise errors.
#include "fsrl/tool/candump.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace fsrl::tool {
namespace {

constexpr std::array<char, 16> kUpperHex{'0', '1', '2', '3', '4', '5', '6', '7',
                                         '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
// Bit 29 lies just above the 29 bits of an extended identifier, so clearing it loses no identifier
// bits.
constexpr std::uint32_t kErrorFlag = 0x20000000U;
constexpr std::uint32_t kStandardIdMax = 0x7FFU;
constexpr std::uint32_t kExtendedIdMax = 0x1FFFFFFFU;
constexpr std::size_t kStandardIdDigits = 3U;
constexpr std::size_t kExtendedIdDigits = 8U;
constexpr std::size_t kMicrosecondDigits = 6U;
constexpr std::int64_t kMicrosecondsPerSecond = 1000000;

using text::HexValue;
using text::NextField;
using text::Shown;
using text::Trimmed;

// Refuses an empty text and a sign: std::from_chars would accept "-5", and "(1.)" has to fail
// rather than pass as a fraction of zero.
bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "(seconds.microseconds)" as microseconds; 1 to 6 digits after the point.
bool ParseTime(std::string_view field, std::int64_t& t_us, std::string& why) {
    const auto bad = [&] {
        why = "bad time '" + Shown(field) + "': expected (seconds.microseconds)";
        return false;
    };
    // The size comes first: front() and back() need a non-empty field, and size() - 2 below must
    // not wrap around.
    if (field.size() < 2U || field.front() != '(' || field.back() != ')') {
        return bad();
    }
    const std::string_view inside = field.substr(1U, field.size() - 2U);
    const std::size_t point = inside.find('.');
    if (point == std::string_view::npos) {
        return bad();
    }
    const std::string_view seconds = inside.substr(0U, point);
    const std::string_view fraction = inside.substr(point + 1U);
    if (!AllDigits(seconds) || !AllDigits(fraction)) {
        return bad();
    }
    if (fraction.size() > kMicrosecondDigits) {
        why = "time '" + Shown(field) + "' has more than 6 digits after the point";
        return false;
    }
    constexpr std::int64_t kMaxSeconds = kMaxCaptureTimeUs / kMicrosecondsPerSecond;
    std::int64_t whole = 0;
    std::int64_t micros = 0;
    const auto parsed_whole =
        std::from_chars(seconds.data(), seconds.data() + seconds.size(), whole);
    std::from_chars(fraction.data(), fraction.data() + fraction.size(), micros);
    // Scales a short fraction up to microseconds: "(12.5)" gives 5 from one digit, so five rounds
    // make it 500000 and the time 12500000.
    for (std::size_t digit = fraction.size(); digit < kMicrosecondDigits; ++digit) {
        micros *= 10;
    }
    // The order guards the arithmetic. from_chars leaves `whole` at 0 when the number does not
    // fit, so its error code is looked at first, and the seconds are bounded before the
    // multiplication that could otherwise overflow.
    if (parsed_whole.ec != std::errc{} || whole > kMaxSeconds ||
        whole * kMicrosecondsPerSecond + micros > kMaxCaptureTimeUs) {
        why = "time '" + Shown(field) + "' is too large";
        return false;
    }
    t_us = whole * kMicrosecondsPerSecond + micros;
    return true;
}

// Hex digit pairs into `frame.data`, at most `max` bytes.
bool ParseData(std::string_view hex, std::size_t max, std::string_view kind, CandumpFrame& frame,
               std::string& why) {
    // Decoded in one pass when it fits; a longer run is only checked for its
    // digits, the error reported first.
    std::size_t bad = 0U;
    if (hex.size() / 2U <= max && max <= frame.data.size()) {
        bad = text::DecodeHex(hex, frame.data.data());
    } else {
        while (bad < hex.size() && HexValue(hex[bad]) >= 0) {
            ++bad;
        }
    }
    // A bad digit is reported before an odd count, and an odd count before too many bytes. In a
    // classic frame, 18 valid digits are 9 bytes and fail at the last check.
    if (bad < hex.size()) {
        why = "non-hex digit '" + Shown(hex.substr(bad, 1U)) + "' in the data";
        return false;
    }
    if (hex.size() % 2U != 0U) {
        why = "odd number of hex digits (" + std::to_string(hex.size()) + ") in the data";
        return false;
    }
    if (hex.size() / 2U > max) {
        why = std::string{kind} + " frame of " + std::to_string(hex.size() / 2U) +
              " bytes: at most " + std::to_string(max);
        return false;
    }
    // Set only once the checks have passed. Bytes of `data` past `length` are not cleared here.
    frame.length = hex.size() / 2U;
    return true;
}

bool IsHexDigit(std::string_view text) {
    return text.size() == 1U && HexValue(text.front()) >= 0;
}

// The part after '#': data, a remote request or, after "##", CAN FD.
bool ParseFrameBody(std::string_view body, CandumpFrame& frame, std::string& why) {
    // `body` starts after the first '#', so "###" in the log arrives here as "##". This has to
    // precede the CAN FD branch, which would report a missing flags digit instead.
    if (body.substr(0U, 2U) == "##") {
        why = "CAN XL frame ('###'): this tool reads classic and CAN FD frames";
        return false;
    }
    if (!body.empty() && body.front() == '#') {
        if (body.size() < 2U || HexValue(body[1U]) < 0) {
            why = "CAN FD frame without its flags digit after '##'";
            return false;
        }
        // An error frame keeps the kind that ParseFrame gave it, here and in the branches below.
        // In "123##1AABB" the body is "#1AABB": flags 1, then two data bytes.
        frame.kind = frame.kind == CanFrameKind::kError ? frame.kind : CanFrameKind::kFd;
        frame.fd_flags = static_cast<std::uint8_t>(HexValue(body[1U]));
        return ParseData(body.substr(2U), kCanFdMaxData, "CAN FD", frame, why);
    }
    // A classic frame may end in "_D": the DLC above 8 of an 8-byte frame.
    std::string_view dlc;
    // The suffix is cut off first, since '_' is no hex digit and would fail in ParseData. Its
    // digit is checked but not stored in the frame.
    if (const std::size_t underscore = body.find('_'); underscore != std::string_view::npos) {
        dlc = body.substr(underscore + 1U);
        body = body.substr(0U, underscore);
        if (!IsHexDigit(dlc)) {
            why = "bad DLC '" + Shown(dlc) + "' after '_': expected one hex digit";
            return false;
        }
    }
    // 'R' is no hex digit, so a remote request cannot be confused with data. The digit that may
    // follow is checked and then dropped: `length` counts the bytes held in `data`, and a remote
    // request has none.
    if (!body.empty() && (body.front() == 'R' || body.front() == 'r')) {
        const std::string_view length = body.substr(1U);
        if (!length.empty() && !IsHexDigit(length)) {
            why = "bad remote request '" + Shown(body) + "': expected R and at most one hex digit";
            return false;
        }
        frame.kind = frame.kind == CanFrameKind::kError ? frame.kind : CanFrameKind::kRemote;
        frame.length = 0U;
        return true;
    }
    frame.kind = frame.kind == CanFrameKind::kError ? frame.kind : CanFrameKind::kClassic;
    if (!ParseData(body, kCanClassicMaxData, "classic", frame, why)) {
        return false;
    }
    if (!dlc.empty() && frame.length != kCanClassicMaxData) {
        why = "DLC after '_' on a frame of " + std::to_string(frame.length) +
              " bytes: only an 8-byte frame has one";
        return false;
    }
    return true;
}

// "ID#..." with a 3- or 8-digit identifier.
bool ParseFrame(std::string_view field, CandumpFrame& frame, std::string& why) {
    const std::size_t hash = field.find('#');
    if (hash == std::string_view::npos) {
        why = "expected a frame 'ID#DATA' or 'ID##FLAGSDATA', got '" + Shown(field) + "'";
        return false;
    }
    const std::string_view id = field.substr(0U, hash);
    std::uint32_t value = 0U;
    // from_chars stops at the first character that is no hex digit, so a `ptr` short of the end
    // exposes a text like "12G". Eight hex digits fill 32 bits and cannot overflow.
    const auto parsed = std::from_chars(id.data(), id.data() + id.size(), value, 16);
    if ((id.size() != kStandardIdDigits && id.size() != kExtendedIdDigits) ||
        parsed.ptr != id.data() + id.size() || parsed.ec != std::errc{}) {
        why =
            "bad identifier '" + Shown(id) + "': expected 3 hex digits (standard) or 8 (extended)";
        return false;
    }
    // The number of digits decides the type, not the value: "00000123" is extended and "123"
    // standard. `frame` is written from here on, so a later failure leaves it partly changed; use
    // its content only after success.
    frame.extended = id.size() == kExtendedIdDigits;
    frame.kind = CanFrameKind::kClassic;
    // "20000004" becomes an error frame with identifier 4. The flag is removed before the range
    // check, which it would fail; bits 30 and 31 stay and make the identifier too large.
    if (frame.extended && (value & kErrorFlag) != 0U) {
        frame.kind = CanFrameKind::kError;
        value &= ~kErrorFlag;
    }
    const std::uint32_t max = frame.extended ? kExtendedIdMax : kStandardIdMax;
    if (value > max) {
        why = std::string{frame.extended ? "extended" : "standard"} + " identifier '" + Shown(id) +
              "' is above " + (frame.extended ? "1FFFFFFF" : "7FF");
        return false;
    }
    frame.id = value;
    frame.fd_flags = 0U;
    return ParseFrameBody(field.substr(hash + 1U), frame, why);
}

}  // namespace

CandumpWriter::CandumpWriter(std::ostream& out, std::string interface)
    : out_{out}, interface_{std::move(interface)} {}

// Builds one CAN FD line and hands it to the stream in one piece. With t_us 1500042, id 0x123,
// flags 1, the single byte AB, a frame_length of 2 and interface can0, the line is "(1.500042)
// can0 123##1AB00": the byte past `length` is zero padding.
bool CandumpWriter::WriteFd(std::int64_t t_us, std::uint32_t id, bool extended, std::uint8_t flags,
                            const std::uint8_t* data, std::size_t length,
                            std::size_t frame_length) {
    // Checked before `line_` is touched, so a refused frame changes neither the log nor the
    // counters. Equal times pass, as they do in CandumpReader::Parse.
    if (t_us < 0 || t_us < last_t_us_ || id > (extended ? kExtendedIdMax : kStandardIdMax) ||
        frame_length > kCanFdMaxData || length > frame_length) {
        return false;
    }
    std::array<char, 32> time{};
    const auto seconds =
        std::to_chars(time.data(), time.data() + time.size(), t_us / kMicrosecondsPerSecond);
    line_.assign(1U, '(');
    line_.append(time.data(), seconds.ptr);
    line_ += '.';
    std::int64_t micros = t_us % kMicrosecondsPerSecond;
    std::array<char, kMicrosecondDigits> fraction{};
    // Filled from the last digit to the first, which keeps leading zeros: 42 becomes "000042".
    // Written as "42" it would be read back as 420000 microseconds.
    for (std::size_t digit = kMicrosecondDigits; digit > 0U; --digit) {
        fraction[digit - 1U] = static_cast<char>('0' + micros % 10);
        micros /= 10;
    }
    line_.append(fraction.data(), fraction.size());
    line_ += ") ";
    line_ += interface_;
    line_ += ' ';
    const std::size_t digits = extended ? kExtendedIdDigits : kStandardIdDigits;
    // Highest digit first, at a fixed width: a standard 0x12 comes out as "012", because
    // ParseFrame tells the types apart by the number of digits.
    for (std::size_t digit = digits; digit > 0U; --digit) {
        line_ += kUpperHex[(id >> (4U * (digit - 1U))) & 0x0FU];
    }
    line_ += "##";
    line_ += kUpperHex[flags & 0x0FU];
    for (std::size_t i = 0U; i < frame_length; ++i) {
        const std::uint8_t byte = i < length ? data[i] : 0U;
        line_ += kUpperHex[byte >> 4U];
        line_ += kUpperHex[byte & 0x0FU];
    }
    line_ += '\n';
    out_ << line_;
    // Advanced for accepted frames only. The return value speaks for the arguments; a failed write
    // shows in the stream's own state.
    last_t_us_ = t_us;
    ++frames_;
    return true;
}

CandumpReader::CandumpReader(std::istream& in, const std::atomic<bool>* stop) : lines_{in, stop} {}

// Passes over blank lines and lines that start with '#'. After kError the caller may call again:
// the bad line is used up and reading goes on with the next one. After kReadError further calls
// give kEnd, and a stop request is reported as kEnd too.
CandumpReader::Result CandumpReader::Next(CandumpFrame& frame, CaptureError& error) {
    while (!read_failed_) {
        const LineReader::Read read = lines_.Next();
        if (read == LineReader::Read::kFailed) {
            read_failed_ = true;
            error = {line_number_ + 1U, "read error: the rest of the log cannot be read"};
            return Result::kReadError;
        }
        if (read == LineReader::Read::kEnd || read == LineReader::Read::kStopped) {
            return Result::kEnd;
        }
        ++line_number_;
        if (read == LineReader::Read::kTooLong) {
            error = {line_number_,
                     "line longer than " + std::to_string(kMaxCaptureLineLength) + " characters"};
            return Result::kError;
        }
        const std::string_view line = Trimmed(lines_.line());
        if (line.empty() || line.front() == '#') {
            continue;
        }
        std::string why;
        if (!Parse(line, frame, why)) {
            error = {line_number_, std::move(why)};
            return Result::kError;
        }
        frame.line = line_number_;
        // Moves on only for a good frame, so the time of a refused line does not count against the
        // lines after it.
        last_t_us_ = frame.t_us;
        return Result::kRecord;
    }
    return Result::kEnd;
}

bool CandumpReader::Parse(std::string_view line, CandumpFrame& frame, std::string& why) const {
    std::string_view rest = line;
    const std::string_view time = NextField(rest);
    const std::string_view interface = NextField(rest);
    const std::string_view body = NextField(rest);
    const std::string_view direction = NextField(rest);
    // Fields are taken from left to right, so a third one implies the first two, and this one test
    // covers a line with too few.
    if (body.empty()) {
        why = "expected '(seconds.microseconds) INTERFACE FRAME'";
        return false;
    }
    if (const std::string_view extra = Trimmed(rest); !extra.empty()) {
        why = "unexpected text after the frame: '" + Shown(extra) + "'";
        return false;
    }
    char side = '\0';
    if (direction == "R" || direction == "r") {
        side = 'R';
    } else if (direction == "T" || direction == "t") {
        side = 'T';
    } else if (!direction.empty()) {
        why = "unexpected text after the frame: '" + Shown(direction) + "' (a direction is R or T)";
        return false;
    }
    std::int64_t t_us = 0;
    if (!ParseTime(time, t_us, why) || !ParseFrame(body, frame, why)) {
        return false;
    }
    if (t_us < last_t_us_) {
        // Adding 1000000 and dropping the first character pads the fraction to six digits: 42
        // gives "1000042", then "000042".
        why = "time " + std::string{time} + " goes back (last frame at " +
              std::to_string(last_t_us_ / kMicrosecondsPerSecond) + "." +
              std::to_string(last_t_us_ % kMicrosecondsPerSecond + kMicrosecondsPerSecond)
                  .substr(1U) +
              ")";
        return false;
    }
    frame.t_us = t_us;
    frame.interface.assign(interface);
    frame.direction = side;
    return true;
}

}  // namespace fsrl::tool
