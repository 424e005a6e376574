// LogCapture: records every log line while it lives, for tests that check
// what was logged. Installs itself as the process's sink with threshold
// kVerbose (or the one given) and restores both when destroyed.
#ifndef ORX_TESTING_LOG_CAPTURE_H
#define ORX_TESTING_LOG_CAPTURE_H

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "orx/log/sink.h"

namespace orx::testing {

struct CapturedLine {
    std::string context_id;
    log::LoggingLevel level;
    std::string text;
};

class LogCapture final : public log::Sink {
  public:
    explicit LogCapture(log::LoggingLevel threshold = log::LoggingLevel::kVerbose)
        : previous_sink_{log::SetSink(this)}, previous_threshold_{log::SetThreshold(threshold)} {}
    ~LogCapture() override {
        log::SetThreshold(previous_threshold_);
        log::SetSink(previous_sink_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    void Write(const log::LogRecord& record) noexcept override {
        const std::lock_guard<std::mutex> lock{mutex_};
        lines_.push_back({std::string{record.context_id}, record.level, std::string{record.text}});
    }

    [[nodiscard]] std::vector<CapturedLine> lines() const {
        const std::lock_guard<std::mutex> lock{mutex_};
        return lines_;
    }
    // Lines whose text equals `text` exactly.
    [[nodiscard]] std::size_t Count(std::string_view text) const {
        const std::lock_guard<std::mutex> lock{mutex_};
        std::size_t n = 0U;
        for (const auto& line : lines_) {
            n += line.text == text ? 1U : 0U;
        }
        return n;
    }
    // Lines whose text contains `fragment`.
    [[nodiscard]] std::size_t CountContaining(std::string_view fragment) const {
        const std::lock_guard<std::mutex> lock{mutex_};
        std::size_t n = 0U;
        for (const auto& line : lines_) {
            n += line.text.find(fragment) != std::string::npos ? 1U : 0U;
        }
        return n;
    }
    void Clear() {
        const std::lock_guard<std::mutex> lock{mutex_};
        lines_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<CapturedLine> lines_;
    log::Sink* previous_sink_;
    log::LoggingLevel previous_threshold_;
};

}  // namespace orx::testing

#endif  // ORX_TESTING_LOG_CAPTURE_H
