// Lines, fields and hex digits of the text recordings.
#include "fsrl/tool/text_lines.h"

#include <algorithm>
#include <array>

namespace fsrl::tool {
namespace {

constexpr std::string_view kBlanks{" \t"};
constexpr std::array<char, 16> kHexDigits{'0', '1', '2', '3', '4', '5', '6', '7',
                                          '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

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
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1U);
}

std::string_view NextField(std::string_view& rest) noexcept {
    rest = rest.substr(std::min(rest.size(), rest.find_first_not_of(kBlanks)));
    const std::size_t end = std::min(rest.size(), rest.find_first_of(kBlanks));
    const std::string_view field = rest.substr(0U, end);
    rest = rest.substr(end);
    return field;
}

int HexValue(char c) noexcept {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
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
