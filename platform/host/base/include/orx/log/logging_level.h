// Severity of a log message; a sink prints messages up to its threshold.
#ifndef ORX_LOG_LOGGING_LEVEL_H
#define ORX_LOG_LOGGING_LEVEL_H

#include <cstdint>
#include <string_view>

namespace orx::log {

enum class LoggingLevel : std::uint8_t {
    kOff = 0,
    kFatal = 1,
    kError = 2,
    kWarn = 3,
    kInfo = 4,
    kDebug = 5,
    kVerbose = 6,
};

// "kError" and so on; empty for values outside the list.
[[nodiscard]] std::string_view ToString(LoggingLevel level) noexcept;

}  // namespace orx::log

#endif  // ORX_LOG_LOGGING_LEVEL_H
