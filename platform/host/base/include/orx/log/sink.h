// Where log messages go: one sink per process, stderr by default.
//
// The threshold is the most verbose level printed (kInfo by default); a tool
// sets it from its command line, a test raises it to capture debug lines.
// SetSink and SetThreshold may be called from any thread; a sink's Write is
// called on the logging thread and must be thread-safe.
#ifndef ORX_LOG_SINK_H
#define ORX_LOG_SINK_H

#include <string_view>

#include "orx/log/logging_level.h"

namespace orx::log {

struct LogRecord {
    std::string_view context_id;
    LoggingLevel level;
    std::string_view text;
};

class Sink {
  public:
    virtual ~Sink() = default;
    virtual void Write(const LogRecord& record) noexcept = 0;
};

// Installs `sink` (not owned; it must outlive its installation), or the
// stderr sink for nullptr. Returns the sink installed before.
Sink* SetSink(Sink* sink) noexcept;

// Sets the most verbose level that is printed; kOff silences everything.
// Returns the threshold set before.
LoggingLevel SetThreshold(LoggingLevel level) noexcept;
[[nodiscard]] LoggingLevel Threshold() noexcept;

}  // namespace orx::log

#endif  // ORX_LOG_SINK_H
