// Executable: the root object that owns the application's execution context.
#include "orx/afw/core/executable.h"

#include <exception>
#include <utility>

namespace orx::afw::core {

// Runs an application's start and stop hooks on the dispatch queue of the execution context it
// holds. Start() starts the queue before OnWillStart() runs, and Stop() stops it after
// OnWillStop() has run. Both go through RunOnQueue(), which covers a queue with its own thread as
// well as one stepped by the caller. The started_ flag decides whether context() hands out the
// context or null.
Executable::Executable(std::string_view name, std::shared_ptr<const WallClock> clock)
    : ContextualObject{nullptr, name},
      execution_context_{ExecutionContext::Create(name, std::move(clock))} {}

Executable::~Executable() {
    // OnWillStop() is not run from here; it runs only through Stop().
    started_.store(false);
    execution_context_->dispatch_queue().Stop();
}

std::shared_ptr<ExecutionContext> Executable::context() const {
    return started_.load() ? execution_context_ : nullptr;
}

void Executable::RunOnQueue(void (*function)(Executable&, ErrorCode&), ErrorCode& result) {
    DispatchQueue& queue = execution_context_->dispatch_queue();
    if (queue.IsCurrentThread()) {
        // Already on the queue (Stop() from inside a task): run it here.
        function(*this, result);
        return;
    }
    if (mode_ == ExecutionMode::kThread) {
        // Capturing `result` by reference works because RunAndWait() blocks until the task has run
        // or was destroyed, and it rethrows what the hook threw.
        const ErrorCode ran =
            queue.RunAndWait([this, function, &result] { function(*this, result); });
        if (IsError(ran)) {
            result = ran;
        }
        return;
    }
    // Stepping: the caller is the queue's thread. Tasks posted before this
    // one run first, as they would on a queue thread.
    bool ran = false;
    const ErrorCode posted = PostFunction(queue, [this, function, &result, &ran] {
        ran = true;
        function(*this, result);
    });
    if (IsError(posted)) {
        result = posted;
        return;
    }
    // With three tasks already ready, this one is fourth and a single RunPending() reaches it. If
    // an earlier task stops the queue, this one is discarded, the next call returns 0 and `ran`
    // stays false.
    while (!ran && queue.RunPending() != 0U) {
    }
    if (!ran) {
        result = ErrorCode::kBadState;
    }
}

ErrorCode Executable::Start(ExecutionMode mode) {
    if (started_.load()) {
        return ErrorCode::kBadState;
    }
    mode_ = mode;
    DispatchQueue& queue = execution_context_->dispatch_queue();
    if (mode == ExecutionMode::kThread) {
        queue.Start();
    } else {
        queue.StartStepping();
    }
    // Set before the hook runs, so that OnWillStart() can already obtain context().
    started_.store(true);
    ErrorCode result = ErrorCode::kSuccess;
    try {
        RunOnQueue([](Executable& self, ErrorCode& code) { code = self.OnWillStart(); }, result);
    } catch (...) {
        started_.store(false);
        queue.Stop();
        throw;
    }
    if (IsError(result)) {
        started_.store(false);
        queue.Stop();
    }
    return result;
}

void Executable::Stop() {
    if (!started_.load()) {
        return;
    }
    ErrorCode ignored = ErrorCode::kSuccess;
    try {
        RunOnQueue([](Executable& self, ErrorCode&) { self.OnWillStop(); }, ignored);
    } catch (...) {
        started_.store(false);
        execution_context_->dispatch_queue().Stop();
        throw;
    }
    // Cleared only after the hook, which may still need context().
    started_.store(false);
    execution_context_->dispatch_queue().Stop();
}

ErrorCode Executable::OnWillStart() {
    return ErrorCode::kSuccess;
}

void Executable::OnWillStop() {}

}  // namespace orx::afw::core
