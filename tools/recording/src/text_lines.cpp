// Lines, fields and hex digits of the text recordings.
#include "fsrl/tool/text_lines.h"

#include <algorithm>
#include <array>

namespace fsrl::tool {
namespace {

constexpr std::array<char, 16> kHexDigits{'0', '1', '2', '3', '4', '5', '6', '7',
                                          '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

constexpr bool IsBlank(char c) noexcept {
    return c == ' ' || c == '\t';
}

// The value of every byte as a hex digit, kNotHex for the bytes that are none.
constexpr std::uint8_t kNotHex = 0xFFU;
constexpr std::array<std::uint8_t, 256> MakeHexTable() noexcept {
    std::array<std::uint8_t, 256> table{};
    for (std::uint8_t& value : table) {
        value = kNotHex;
    }
    for (char c = '0'; c <= '9'; ++c) {
        table[static_cast<unsigned char>(c)] = static_cast<std::uint8_t>(c - '0');
    }
    for (char c = 'a'; c <= 'f'; ++c) {
        table[static_cast<unsigned char>(c)] = static_cast<std::uint8_t>(c - 'a' + 10);
        table[static_cast<unsigned char>(c - 'a' + 'A')] = static_cast<std::uint8_t>(c - 'a' + 10);
    }
    return table;
}
constexpr std::array<std::uint8_t, 256> kHexTable = MakeHexTable();

}  // namespace

LineReader::LineReader(std::istream& in, const std::atomic<bool>* stop) : in_{in}, stop_{stop} {}

bool LineReader::SkipRestOfLine() {
    // A buffer's length at a time, to see a stop between them: the line may
    // never end.
    while (stop_ == nullptr || !stop_->load()) {
        in_.getline(line_.data(), static_cast<std::streamsize>(line_.size()));
        if (in_.bad()) {
            return false;
        }
        if (!in_.fail() || in_.eof()) {
            return true;  // the line ended, or the input did
        }
        in_.clear();  // the buffer filled before the line's end
    }
    return true;
}

LineReader::Read LineReader::Next() {
    if (in_.bad()) {
        return Read::kFailed;
    }
    if (skip_rest_) {
        skip_rest_ = false;
        const bool skipped = SkipRestOfLine();
        if (stop_ != nullptr && stop_->load()) {
            return Read::kStopped;
        }
        if (!skipped) {
            return Read::kFailed;
        }
    }
    // Room for one character more than a line may have, and the terminating
    // zero that getline writes.
    line_.resize(kMaxCaptureLineLength + 2U);
    in_.getline(line_.data(), static_cast<std::streamsize>(line_.size()));
    const auto count = static_cast<std::size_t>(in_.gcount());
    if (in_.bad()) {
        return Read::kFailed;
    }
    if (in_.fail() && !in_.eof() && count > 0U) {
        // The buffer filled before the line ended: report it now, and pass
        // over the rest only if reading goes on.
        in_.clear();
        skip_rest_ = true;
        return Read::kTooLong;
    }
    if (in_.fail()) {
        return Read::kEnd;  // nothing left, not even an empty last line
    }
    // gcount counts the line end when getline took it, that is unless the
    // input ended first.
    length_ = in_.eof() ? count : count - 1U;
    if (length_ > 0U && line_[length_ - 1U] == '\r') {
        --length_;
    }
    return length_ > kMaxCaptureLineLength ? Read::kTooLong : Read::kLine;
}

namespace text {

std::string_view Trimmed(std::string_view text) noexcept {
    std::size_t first = 0U;
    while (first < text.size() && IsBlank(text[first])) {
        ++first;
    }
    std::size_t end = text.size();
    while (end > first && IsBlank(text[end - 1U])) {
        --end;
    }
    return text.substr(first, end - first);
}

std::string_view NextField(std::string_view& rest) noexcept {
    std::size_t first = 0U;
    while (first < rest.size() && IsBlank(rest[first])) {
        ++first;
    }
    std::size_t end = first;
    while (end < rest.size() && !IsBlank(rest[end])) {
        ++end;
    }
    const std::string_view field = rest.substr(first, end - first);
    rest = rest.substr(end);
    return field;
}

int HexValue(char c) noexcept {
    const std::uint8_t value = kHexTable[static_cast<unsigned char>(c)];
    return value == kNotHex ? -1 : value;
}

std::size_t DecodeHex(std::string_view hex, std::uint8_t* out) noexcept {
    const std::size_t pairs = hex.size() / 2U;
    for (std::size_t i = 0U; i < pairs; ++i) {
        const std::uint8_t high = kHexTable[static_cast<unsigned char>(hex[2U * i])];
        const std::uint8_t low = kHexTable[static_cast<unsigned char>(hex[2U * i + 1U])];
        if (high == kNotHex || low == kNotHex) {
            return 2U * i + (high == kNotHex ? 0U : 1U);
        }
        out[i] = static_cast<std::uint8_t>(high << 4U | low);
    }
    if (hex.size() % 2U != 0U && HexValue(hex.back()) < 0) {
        return hex.size() - 1U;
    }
    return hex.size();
}

std::string Shown(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20U && byte < 0x7FU) {
            shown += c;
        } else {
            shown += "\\x";
            shown += kHexDigits[byte >> 4U];
            shown += kHexDigits[byte & 0x0FU];
        }
    }
    return shown;
}

}  // namespace text
}  // namespace fsrl::tool
