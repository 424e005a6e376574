// The groups' CAN FD frames: the generated default map and mapping files.
#include "fsrl/tool/can_frames.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

namespace fsrl::tool {
namespace {

// Maps each group to the CAN frame that carries it and back again. The table below is the starting
// point: Default uses it as it stands, and Load changes only the identifiers and formats of the
// groups that a mapping file names. Both hand their frame list to the constructor, which derives a
// sorted index of identifiers from it. FindById does a binary search in that index, while
// FindByGroup scans the list itself. Load throws at the first fault, so a caller gets a complete
// map or none.
constexpr CanFrame kDefaultFrames[] = {
#include "can_frames.inc"
};

// One sortable key for an identifier and its format: a standard and an
// extended frame with the same number are different frames.
constexpr std::uint32_t IdKey(std::uint32_t id, bool extended) noexcept {
    // Identifiers have at most 29 bits, so bit 31 is free to tell the formats apart: standard
    // 0x123 keeps the key 0x123, extended 0x123 becomes 0x80000123.
    return extended ? (id | 0x80000000U) : id;
}

// Pairs of key and position in `frames`, ordered by key. Equal keys end up side by side, which the
// clash check in Load needs, and the order lets FindById use a binary search.
std::vector<std::pair<std::uint32_t, std::size_t>> SortedIds(const std::vector<CanFrame>& frames) {
    std::vector<std::pair<std::uint32_t, std::size_t>> ids;
    ids.reserve(frames.size());
    for (std::size_t index = 0U; index < frames.size(); ++index) {
        ids.emplace_back(IdKey(frames[index].id, frames[index].extended), index);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::string FormatId(const CanFrame& frame) {
    std::array<char, 16> text{};
    // The zero padding keeps the format visible: extended 0x123 prints as 0x00000123, which
    // ParseId reads back as extended. The longest result, 10 characters, fits the buffer.
    const int length = std::snprintf(text.data(), text.size(), frame.extended ? "0x%08X" : "0x%03X",
                                     static_cast<unsigned int>(frame.id));
    return std::string(text.data(), static_cast<std::size_t>(length));
}

// The carriage return counts as a blank so that mapping files with CRLF line ends parse like the
// others.
bool IsBlank(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\r';
}

// The next whitespace-separated word of `line` from `at`, empty at the end.
std::string_view NextWord(std::string_view line, std::size_t& at) noexcept {
    while (at < line.size() && IsBlank(line[at])) {
        ++at;
    }
    const std::size_t start = at;
    while (at < line.size() && !IsBlank(line[at])) {
        ++at;
    }
    return line.substr(start, at - start);
}

// Returns -1 for a character that is no digit in `base`; letters count only in base 16.
int DigitValue(char c, unsigned int base) noexcept {
    int value = -1;
    if (c >= '0' && c <= '9') {
        value = c - '0';
    } else if (base == 16U && c >= 'a' && c <= 'f') {
        value = c - 'a' + 10;
    } else if (base == 16U && c >= 'A' && c <= 'F') {
        value = c - 'A' + 10;
    }
    return value;
}

struct ParsedId {
    std::uint32_t id;
    bool extended;
};

// A decimal or 0x hex identifier; nullopt when it is not one or exceeds 29
// bits. Eight hex digits mark an extended identifier, as candump writes it.
std::optional<ParsedId> ParseId(std::string_view word) noexcept {
    unsigned int base = 10U;
    if (word.size() > 2U && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        base = 16U;
        word.remove_prefix(2U);
    }
    // Eight hex digits fit 32 bits as well, so the sum below cannot wrap before the range check
    // sees it.
    const std::size_t max_digits = base == 16U ? 8U : 9U;  // 9 decimal digits cannot overflow
    if (word.empty() || word.size() > max_digits) {
        return std::nullopt;
    }
    std::uint32_t id = 0U;
    for (const char c : word) {
        const int digit = DigitValue(c, base);
        if (digit < 0) {
            return std::nullopt;
        }
        id = id * base + static_cast<std::uint32_t>(digit);
    }
    if (id > kCanExtendedIdMax) {
        return std::nullopt;
    }
    // The number or its spelling can make an identifier extended: 2048 is above 0x7FF, and
    // 0x00000123 has eight hex digits, but 0x123 and 291 are standard.
    return ParsedId{id, id > kCanStandardIdMax || (base == 16U && word.size() == 8U)};
}

[[noreturn]] void Fail(const std::string& path, std::size_t line, const std::string& reason) {
    throw std::runtime_error(path + ":" + std::to_string(line) + ": " + reason);
}

}  // namespace

// The index is built from the member because the parameter has been moved from by then. This needs
// frames_ to be declared before by_id_ in the class, as members are initialised in that order.
CanFrameMap::CanFrameMap(std::vector<CanFrame> frames)
    : frames_(std::move(frames)), by_id_(SortedIds(frames_)) {}

CanFrameMap CanFrameMap::Default() {
    return CanFrameMap(std::vector<CanFrame>(std::begin(kDefaultFrames), std::end(kDefaultFrames)));
}

CanFrameMap CanFrameMap::Load(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error(path + ": cannot open: " + std::strerror(errno));
    }
    std::vector<CanFrame> frames(std::begin(kDefaultFrames), std::end(kDefaultFrames));
    // The line that set each frame's identifier; 0 for a default one.
    std::vector<std::size_t> set_on(frames.size(), 0U);
    std::string text;
    std::size_t line = 0U;
    while (std::getline(in, text)) {
        ++line;
        std::string_view content{text};
        // Without a '#', find returns npos and substr keeps the whole line.
        content = content.substr(0U, content.find('#'));
        std::size_t at = 0U;
        const std::string_view name = NextWord(content, at);
        if (name.empty()) {
            continue;
        }
        const std::string_view id_word = NextWord(content, at);
        if (id_word.empty()) {
            Fail(path, line, "no identifier after '" + std::string(name) + "'");
        }
        if (!NextWord(content, at).empty()) {
            Fail(path, line, "more than a group name and an identifier");
        }
        const auto group =
            std::find_if(frames.begin(), frames.end(),
                         [name](const CanFrame& frame) { return frame.group == name; });
        if (group == frames.end()) {
            Fail(path, line, "unknown group '" + std::string(name) + "'");
        }
        const auto index = static_cast<std::size_t>(group - frames.begin());
        // Lines count from 1, so 0 can stand for a group not mapped yet.
        if (set_on[index] != 0U) {
            Fail(path, line,
                 "group " + std::string(name) + " was mapped on line " +
                     std::to_string(set_on[index]));
        }
        const std::optional<ParsedId> id = ParseId(id_word);
        if (!id) {
            Fail(path, line,
                 "'" + std::string(id_word) +
                     "' is not a CAN identifier (decimal or 0x hex, at most 0x1FFFFFFF)");
        }
        group->id = id->id;
        group->extended = id->extended;
        set_on[index] = line;
    }
    // getline also ends the loop on a read error; without this check, a partly read file would
    // pass for a complete one.
    if (in.bad()) {
        throw std::runtime_error(path + ": read error");
    }
    // Checked only after the last line, so that two groups may swap identifiers: after the first
    // of the two lines they clash for a moment.
    const auto ids = SortedIds(frames);
    const auto clash = std::adjacent_find(
        ids.begin(), ids.end(), [](const auto& a, const auto& b) { return a.first == b.first; });
    if (clash != ids.end()) {
        // Blame the mapping line that made the clash: the later of the two.
        std::size_t first = clash->second;
        std::size_t second = std::next(clash)->second;
        if (set_on[first] > set_on[second]) {
            std::swap(first, second);
        }
        Fail(path, set_on[second],
             "identifier " + FormatId(frames[second]) + " of " + std::string(frames[second].group) +
                 " is also that of " + std::string(frames[first].group));
    }
    return CanFrameMap(std::move(frames));
}

// Returns nullptr when no frame has this identifier in this format. The pointer refers to the
// map's own list, so it must not outlive the map.
const CanFrame* CanFrameMap::FindById(std::uint32_t id, bool extended) const {
    const std::uint32_t key = IdKey(id, extended);
    const auto found =
        std::lower_bound(by_id_.begin(), by_id_.end(), key,
                         [](const auto& entry, std::uint32_t k) { return entry.first < k; });
    return found != by_id_.end() && found->first == key ? &frames_[found->second] : nullptr;
}

const CanFrame* CanFrameMap::FindByGroup(std::string_view group) const {
    const auto found = std::find_if(frames_.begin(), frames_.end(), [group](const CanFrame& frame) {
        return frame.group == group;
    });
    return found != frames_.end() ? &frames_[static_cast<std::size_t>(found - frames_.begin())]
                                  : nullptr;
}

}  // namespace fsrl::tool
