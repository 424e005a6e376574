// The tool's log sink: prints up to the chosen level, stamped and collapsed.
#include "fsrl/tool/log_counter.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

namespace fsrl::tool {
namespace {

using orx::log::LoggingLevel;

// Lines kept to be counted while they repeat; more distinct lines than this
// within one call are printed as they come.
constexpr std::size_t kMaxRepeating = 256U;

}  // namespace

// The match is exact and case-sensitive, so "info" gives kInfo while "Info" or an empty text gives
// nullopt.
std::optional<LoggingLevel> ParseLogLevel(std::string_view text) {
    const std::pair<std::string_view, LoggingLevel> levels[] = {
        {"off", LoggingLevel::kOff},     {"error", LoggingLevel::kError},
        {"warn", LoggingLevel::kWarn},   {"info", LoggingLevel::kInfo},
        {"debug", LoggingLevel::kDebug},
    };
    for (const auto& [name, level] : levels) {
        if (name == text) {
            return level;
        }
    }
    return std::nullopt;
}

// Takes over the logging sink and threshold, keeping what was set before so that the destructor
// can put it back.
LogCounter::LogCounter(std::ostream& out, LoggingLevel print_level)
    : out_{out},
      print_level_{print_level},
      previous_sink_{orx::log::SetSink(this)},
      previous_threshold_{orx::log::SetThreshold(print_level)} {}

// Flush writes to the stream given at construction, so that stream must outlive this object.
LogCounter::~LogCounter() {
    Flush();
    orx::log::SetThreshold(previous_threshold_);
    orx::log::SetSink(previous_sink_);
}

void LogCounter::Write(const orx::log::LogRecord& record) noexcept {
    try {
        const std::lock_guard<std::mutex> lock{mutex_};
        // Levels grow with verbosity: a record above the print level is dropped before it is
        // counted or stamped.
        if (record.level == LoggingLevel::kOff || record.level > print_level_) {
            return;
        }
        const std::int64_t t_us = now_us_ ? now_us_() : 0;
        // At kDebug and above nothing is collapsed, so each record appears at its own place and
        // time.
        if (print_level_ < LoggingLevel::kDebug) {
            const auto same = std::find_if(
                repeating_.begin(), repeating_.end(), [&record](const Repeating& line) {
                    return line.level == record.level && line.text == record.text &&
                           line.context == record.context_id;
                });
            if (same != repeating_.end()) {
                // Counts only the occurrences after the first, which was printed at once: a line
                // written four times ends with repeats at 3.
                ++same->repeats;
                same->last_us = t_us;
                same->seen_in_call = true;
                return;
            }
            if (repeating_.size() < kMaxRepeating) {
                repeating_.push_back(Repeating{record.level, std::string{record.context_id},
                                               std::string{record.text}, 0U, t_us, true});
            }
        }
        Print(record.level, record.context_id, record.text, t_us, 0U);
    } catch (...) {
        // A sink must not throw into the logging code; the line is lost.
    }
}

// Callers hold mutex_. The line is built whole and then written in one insertion.
void LogCounter::Print(LoggingLevel level, std::string_view context, std::string_view text,
                       std::int64_t t_us, std::uint64_t repeats) {
    static constexpr char kLetters[] = "-FEWIDV";
    std::string line;
    if (now_us_) {
        // Whole microseconds as seconds, without floating point.
        const std::uint64_t magnitude =
            t_us < 0 ? 0U - static_cast<std::uint64_t>(t_us) : static_cast<std::uint64_t>(t_us);
        std::array<char, 48> stamp{};
        // For example, -1500000 is stamped "[-1.500000 s] "; the sign is written apart because the
        // magnitude is unsigned, which also covers the smallest int64 value.
        std::snprintf(stamp.data(), stamp.size(), "[%s%llu.%06llu s] ", t_us < 0 ? "-" : "",
                      static_cast<unsigned long long>(magnitude / 1000000U),
                      static_cast<unsigned long long>(magnitude % 1000000U));
        line += stamp.data();
    }
    const auto index = static_cast<std::size_t>(level);
    // The subtraction leaves out the string's terminating null, so a level past the last letter
    // prints '?'.
    line += index < sizeof kLetters - 1U ? kLetters[index] : '?';
    line += ' ';
    line += context;
    line += ": ";
    line += text;
    // A single repetition is printed as a plain second line, without a count.
    if (repeats > 1U) {
        line += " (repeated " + std::to_string(repeats) + " times)";
    }
    line += '\n';
    out_ << line;
}

// Prints nothing for a line that never came back, since its first occurrence is already out;
// otherwise the stamp is that of the last occurrence.
void LogCounter::Close(const Repeating& line) {
    if (line.repeats > 0U) {
        Print(line.level, line.context, line.text, line.last_us, line.repeats);
    }
}

// An empty function turns stamps off. Write calls the clock with mutex_ held, so the clock must
// not log through this sink.
void LogCounter::SetClock(std::function<std::int64_t()> now_us) {
    const std::lock_guard<std::mutex> lock{mutex_};
    now_us_ = std::move(now_us);
}

// A line stays open while every call repeats it. Written once in each of calls 1 to 3 but not in
// call 4, it is printed in call 1 and closed at the end of call 4 as "(repeated 2 times)".
void LogCounter::CallEnded() {
    const std::lock_guard<std::mutex> lock{mutex_};
    try {
        // The stable partition keeps both halves in order of first appearance, so closing lines
        // come out in that order.
        const auto ended =
            std::stable_partition(repeating_.begin(), repeating_.end(),
                                  [](const Repeating& line) { return line.seen_in_call; });
        std::for_each(ended, repeating_.end(), [this](const Repeating& line) { Close(line); });
        repeating_.erase(ended, repeating_.end());
        for (Repeating& line : repeating_) {
            line.seen_in_call = false;
        }
    } catch (...) {
        repeating_.clear();  // the counts are lost, not the process
    }
}

void LogCounter::Flush() {
    const std::lock_guard<std::mutex> lock{mutex_};
    try {
        for (const Repeating& line : repeating_) {
            Close(line);
        }
    } catch (...) {
        // Nothing more to do: the stream is gone or full.
    }
    // Clearing outside the try forgets the lines even when printing failed; the next occurrence of
    // each counts as a first one again.
    repeating_.clear();
}

}  // namespace fsrl::tool
