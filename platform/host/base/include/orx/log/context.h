// A log context: the id and description under which a component logs.
//
// A Context is a small value (its id and description are kept in fixed
// arrays, cut to their length), it allocates nothing and may be used from any
// thread. Messages go to the process's log sink (orx/log/sink.h).
#ifndef ORX_LOG_CONTEXT_H
#define ORX_LOG_CONTEXT_H

#include <array>
#include <cstddef>
#include <string_view>

#include "orx/log/logging_level.h"

namespace orx::log {

class Context {
  public:
    static constexpr std::size_t kMaxIdLength = 8U;
    static constexpr std::size_t kMaxDescriptionLength = 63U;
    static constexpr std::string_view kDefaultId{"DFLT"};

    // The default context, id "DFLT", for code that has no context of its own.
    Context() noexcept;
    Context(std::string_view id, std::string_view description) noexcept;

    [[nodiscard]] std::string_view id() const noexcept;
    [[nodiscard]] std::string_view description() const noexcept;

    // Whether a message of `level` would be printed now.
    [[nodiscard]] bool IsLogLevelEnabled(LoggingLevel level) const noexcept;

    // Prints `length` characters of `text` at `level`, if that level is enabled.
    void Print(LoggingLevel level, const char* text, std::size_t length) const noexcept;

  private:
    std::array<char, kMaxIdLength + 1U> id_{};
    std::array<char, kMaxDescriptionLength + 1U> description_{};
};

}  // namespace orx::log

#endif  // ORX_LOG_CONTEXT_H
