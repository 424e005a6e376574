// ExecutionContext: where a group of components runs.
//
// A context owns one dispatch queue; the components that belong to it run
// their work, and are called, on that queue's thread. Contexts are shared:
// components keep a shared pointer to the context they were created on, so a
// context lives as long as its longest user.
//
// Threads: every member may be called from any thread.
#ifndef ORX_AFW_CORE_EXECUTION_CONTEXT_H
#define ORX_AFW_CORE_EXECUTION_CONTEXT_H

#include <memory>
#include <string>
#include <string_view>

#include "orx/afw/core/dispatch_queue.h"
#include "orx/afw/core/wall_clock.h"

namespace orx::afw::core {

class ExecutionContext {
  public:
    // A context named `name` whose queue is stopped and reads `clock` (the
    // system clock when null). Start the queue with dispatch_queue().Start()
    // or StartStepping(), or let an Executable do it.
    [[nodiscard]] static std::shared_ptr<ExecutionContext> Create(
        std::string_view name, std::shared_ptr<const WallClock> clock = nullptr);

    ExecutionContext(std::string_view name, std::shared_ptr<const WallClock> clock);
    ExecutionContext(const ExecutionContext&) = delete;
    ExecutionContext& operator=(const ExecutionContext&) = delete;
    // Stops the queue.
    ~ExecutionContext();

    [[nodiscard]] std::string_view name() const noexcept { return name_; }
    [[nodiscard]] DispatchQueue& dispatch_queue() noexcept { return queue_; }
    [[nodiscard]] const DispatchQueue& dispatch_queue() const noexcept { return queue_; }

  private:
    std::string name_;
    DispatchQueue queue_;
};

}  // namespace orx::afw::core

#endif  // ORX_AFW_CORE_EXECUTION_CONTEXT_H
