// LogCounter: the tool's log sink. It prints the platform's log lines up to
// the level the user chose, in the platform's format ("W FLH: text"), and
// counts the E2E rejections that the HAL's signal adapter reports, by the
// check's extended status, whatever the printing level.
//
// The HAL offers no counters of its own, so its log lines are the record of
// what it rejected: "Failed to decode and check E2E for signal group 'G'.
// Code: C, Extended: E." To see them, the platform threshold is raised to
// at least kError while the counter is installed.
//
// Ownership: installs itself as the process's sink on construction and
// restores the previous sink and threshold on destruction; borrows the
// stream it prints to. Threads: Write may be called from any thread.
#ifndef FSRL_TOOL_LOG_COUNTER_H
#define FSRL_TOOL_LOG_COUNTER_H

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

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

    // E2E rejections so far by extended status name ("kE2eWrongCRC"), in
    // name order.
    [[nodiscard]] std::map<std::string, std::uint64_t> e2e_rejections() const;

  private:
    std::ostream& out_;
    const orx::log::LoggingLevel print_level_;
    orx::log::Sink* previous_sink_;
    orx::log::LoggingLevel previous_threshold_;
    mutable std::mutex mutex_;
    std::map<std::string, std::uint64_t> rejections_;
};

}  // namespace fsrl::tool

#endif  // FSRL_TOOL_LOG_COUNTER_H
