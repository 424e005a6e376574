// Log contexts and the process's log sink.
#include <atomic>
#include <cstdio>
#include <mutex>

#include "orx/log/context.h"
#include "orx/log/sink.h"

namespace orx::log {
namespace {

// Prints "<level> <context>: <text>" lines to stderr, one write per line.
class StderrSink final : public Sink {
  public:
    void Write(const LogRecord& record) noexcept override {
        static constexpr char kLetters[] = "-FEWIDV";
        const auto index = static_cast<std::size_t>(record.level);
        const char letter = index < sizeof kLetters - 1U ? kLetters[index] : '?';
        const std::lock_guard<std::mutex> lock{mutex_};
        std::fprintf(stderr, "%c %.*s: %.*s\n", letter, static_cast<int>(record.context_id.size()),
                     record.context_id.data(), static_cast<int>(record.text.size()),
                     record.text.data());
    }

  private:
    std::mutex mutex_;
};

StderrSink& DefaultSink() noexcept {
    static StderrSink sink;
    return sink;
}

std::atomic<Sink*> g_sink{nullptr};
std::atomic<LoggingLevel> g_threshold{LoggingLevel::kInfo};

template <std::size_t N>
void CopyCut(std::array<char, N>& target, std::string_view text) noexcept {
    const std::size_t n = text.size() < N - 1U ? text.size() : N - 1U;
    for (std::size_t i = 0; i < n; ++i) {
        target[i] = text[i];
    }
    target[n] = '\0';
}

}  // namespace

Sink* SetSink(Sink* sink) noexcept {
    return g_sink.exchange(sink);
}

LoggingLevel SetThreshold(LoggingLevel level) noexcept {
    return g_threshold.exchange(level);
}

LoggingLevel Threshold() noexcept {
    return g_threshold.load();
}

Context::Context() noexcept : Context(kDefaultId, "Default context") {}

Context::Context(std::string_view id, std::string_view description) noexcept {
    CopyCut(id_, id);
    CopyCut(description_, description);
}

std::string_view Context::id() const noexcept {
    return id_.data();
}

std::string_view Context::description() const noexcept {
    return description_.data();
}

bool Context::IsLogLevelEnabled(LoggingLevel level) const noexcept {
    return level != LoggingLevel::kOff && level <= g_threshold.load(std::memory_order_relaxed);
}

void Context::Print(LoggingLevel level, const char* text, std::size_t length) const noexcept {
    if (!IsLogLevelEnabled(level) || text == nullptr) {
        return;
    }
    Sink* sink = g_sink.load();
    if (sink == nullptr) {
        sink = &DefaultSink();
    }
    sink->Write(LogRecord{id(), level, std::string_view{text, length}});
}

}  // namespace orx::log
