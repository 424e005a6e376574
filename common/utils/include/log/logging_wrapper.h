// LoggingWrapper: the HAL's log context with "{}" formatting.
//
// Owns one orx::log::Context made from a context id and a description.
// LogError, LogWarn and LogDebug format their text with the values filled in
// (orx/format/format.h) into a 512-byte buffer on the stack, so a message has
// at most 511 characters, and print it at kError, kWarn and kDebug. Nothing is
// formatted when the level is not enabled. Nothing allocates. Callable from
// any thread; the HAL calls it from its own.
#ifndef COMMON_UTILS_LOG_LOGGING_WRAPPER_H
#define COMMON_UTILS_LOG_LOGGING_WRAPPER_H

#include <cstddef>
#include <string_view>

#include "orx/format/format.h"
#include "orx/log/context.h"
#include "orx/log/logging_level.h"

class LoggingWrapper {
  public:
    static constexpr std::size_t kMessageBufferSize = 512U;

    LoggingWrapper(std::string_view context_id, std::string_view description) noexcept
        : m_context{context_id, description} {}

    template <typename... Args>
    void LogError(std::string_view format, const Args&... args) const {
        Log(orx::log::LoggingLevel::kError, format, args...);
    }
    template <typename... Args>
    void LogWarn(std::string_view format, const Args&... args) const {
        Log(orx::log::LoggingLevel::kWarn, format, args...);
    }
    template <typename... Args>
    void LogDebug(std::string_view format, const Args&... args) const {
        Log(orx::log::LoggingLevel::kDebug, format, args...);
    }

    [[nodiscard]] bool CheckIsLogLevelEnabled(orx::log::LoggingLevel level) const noexcept {
        return m_context.IsLogLevelEnabled(level);
    }

    [[nodiscard]] const orx::log::Context& context() const noexcept { return m_context; }

  private:
    // The level test stays in the caller; formatting and printing, which run
    // only when the level is enabled, are kept out of its way.
    template <typename... Args>
    void Log(orx::log::LoggingLevel level, std::string_view format, const Args&... args) const {
        if (m_context.IsLogLevelEnabled(level)) {
            FormatAndPrint(level, format, args...);
        }
    }

    template <typename... Args>
    [[gnu::cold, gnu::noinline]] void FormatAndPrint(orx::log::LoggingLevel level,
                                                     std::string_view format,
                                                     const Args&... args) const {
        char buffer[kMessageBufferSize];
        const std::size_t length = orx::format::FormatTo(buffer, sizeof buffer, format, args...);
        m_context.Print(level, buffer, length);
    }

    orx::log::Context m_context;
};

#endif  // COMMON_UTILS_LOG_LOGGING_WRAPPER_H
