// ExecutionContext.
#include "orx/afw/core/execution_context.h"

#include <utility>

namespace orx::afw::core {

// Creates a shared context whose dispatch queue carries the same name; the queue begins stopped,
// refusing tasks until started, and uses the system clock if `clock` is null.
std::shared_ptr<ExecutionContext> ExecutionContext::Create(std::string_view name,
                                                           std::shared_ptr<const WallClock> clock) {
    return std::make_shared<ExecutionContext>(name, std::move(clock));
}

ExecutionContext::ExecutionContext(std::string_view name, std::shared_ptr<const WallClock> clock)
    : name_{name}, queue_{name, std::move(clock)} {}

ExecutionContext::~ExecutionContext() = default;

}  // namespace orx::afw::core
