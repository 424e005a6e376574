// The tool's log sink: prints up to the chosen level, counts E2E rejections.
#include "fsrl/tool/log_counter.h"

#include <algorithm>
#include <charconv>

#include "orx/afw/core/signal_property_status.h"

namespace fsrl::tool {
namespace {

using orx::log::LoggingLevel;

constexpr std::string_view kRejection{"Failed to decode and check E2E for signal group '"};
constexpr std::string_view kExtended{"Extended: "};

// The extended status of a rejection line by name; numbers are named too.
std::optional<std::string> RejectionOutcome(std::string_view text) {
    if (text.substr(0U, kRejection.size()) != kRejection) {
        return std::nullopt;
    }
    const std::size_t at = text.rfind(kExtended);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view outcome = text.substr(at + kExtended.size());
    if (!outcome.empty() && outcome.back() == '.') {
        outcome.remove_suffix(1U);
    }
    std::int32_t number = 0;
    const auto parsed = std::from_chars(outcome.data(), outcome.data() + outcome.size(), number);
    if (parsed.ec == std::errc{} && parsed.ptr == outcome.data() + outcome.size()) {
        const std::string_view name =
            orx::afw::core::ToString(static_cast<orx::afw::core::SignalPropertyStatusCode>(number));
        if (!name.empty()) {
            return std::string{name};
        }
    }
    return std::string{outcome};
}

}  // namespace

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

LogCounter::LogCounter(std::ostream& out, LoggingLevel print_level)
    : out_{out},
      print_level_{print_level},
      previous_sink_{orx::log::SetSink(this)},
      previous_threshold_{orx::log::SetThreshold(std::max(print_level, LoggingLevel::kError))} {}

LogCounter::~LogCounter() {
    orx::log::SetThreshold(previous_threshold_);
    orx::log::SetSink(previous_sink_);
}

void LogCounter::Write(const orx::log::LogRecord& record) noexcept {
    static constexpr char kLetters[] = "-FEWIDV";
    try {
        const std::lock_guard<std::mutex> lock{mutex_};
        if (const auto outcome = RejectionOutcome(record.text)) {
            ++rejections_[*outcome];
        }
        if (record.level == LoggingLevel::kOff || record.level > print_level_) {
            return;
        }
        const auto index = static_cast<std::size_t>(record.level);
        out_ << (index < sizeof kLetters - 1U ? kLetters[index] : '?') << ' ' << record.context_id
             << ": " << record.text << '\n';
    } catch (...) {
        // A sink must not throw into the logging code; the line is lost.
    }
}

std::map<std::string, std::uint64_t> LogCounter::e2e_rejections() const {
    const std::lock_guard<std::mutex> lock{mutex_};
    return rejections_;
}

}  // namespace fsrl::tool
