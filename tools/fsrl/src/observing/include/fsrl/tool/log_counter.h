// LogCounter: the tool's log sink. It prints the platform's log lines up to
// the level the user chose, in the platform's format ("W FLH: text") after
// the session's time once a clock is set ("[12.340000 s] W FLH: text"). The
// platform's threshold is set to that level while it is installed, so that
// lines nobody prints are not made.
//
// Below kDebug, a line that comes back in every processing call is printed
// once: its repetitions are counted while they follow call after call, and
// the first call without it ends the run with one line at the same level, at
// the time of the last repetition: "[t s] W FLH: text (repeated N times)"
// (a single repetition is printed as the line itself). At kDebug every line
// is printed as it comes. Flush() prints what is still counted; the
// destructor does too.
//
// Ownership: installs itself as the process's sink on construction and
// restores the previous sink and threshold on destruction; borrows the
// stream it prints to. Threads: Write may be called from any thread.
#ifndef FSRL_TOOL_LOG_COUNTER_H
#define FSRL_TOOL_LOG_COUNTER_H

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "orx/log/logging_level.h"
#include "orx/log/sink.h"

namespace fsrl::tool {

// "off", "error", "warn", "info", "debug"; nullopt for other text.
[[nodiscard]] std::optional<orx::log::LoggingLevel> ParseLogLevel(std::string_view text);

class LogCounter final : public orx::log::Sink {
  public:
    LogCounter(std::ostream& out, orx::log::LoggingLevel print_level);
    ~LogCounter() override;
    LogCounter(const LogCounter&) = delete;
    LogCounter& operator=(const LogCounter&) = delete;

    void Write(const orx::log::LogRecord& record) noexcept override;

    // The session's time in microseconds for the lines' time stamps; called
    // while a line is written, on the thread that logs it.
    void SetClock(std::function<std::int64_t()> now_us);

    // A processing call ended: the lines counted as repeating that did not
    // come back during it are printed with their counts.
    void CallEnded();
    // Prints every line still counted as repeating.
    void Flush();

  private:
    std::ostream& out_;
    const orx::log::LoggingLevel print_level_;
    orx::log::Sink* previous_sink_;
    orx::log::LoggingLevel previous_threshold_;
    mutable std::mutex mutex_;

    // A line printed recently, and how often it came back since.
    struct Repeating {
        orx::log::LoggingLevel level;
        std::string context;
        std::string text;
        std::uint64_t repeats{0U};
        std::int64_t last_us{0};
        bool seen_in_call{true};
    };
    void Print(orx::log::LoggingLevel level, std::string_view context, std::string_view text,
               std::int64_t t_us, std::uint64_t repeats);
    void Close(const Repeating& line);
    std::function<std::int64_t()> now_us_;
    std::vector<Repeating> repeating_;
};

}  // namespace fsrl::tool

#endif  // FSRL_TOOL_LOG_COUNTER_H
