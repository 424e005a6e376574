// Task: a unit of work that a dispatch queue runs on its thread.
//
// A task is posted as an owning pointer (TaskPtr) whose deleter returns the
// block to the memory resource it came from; the queue owns the task from the
// post on and destroys it after Execute() returns, or unrun when the queue is
// stopped. The queue calls Execute() only if is_valid() is true when the task
// is due; a task that has lost its purpose (its target is gone) answers false
// and is destroyed unrun.
//
// MakeTask and MakeFunctionTask allocate tasks from the default memory
// resource; PostFunction posts a small callable in one call.
//
// Threads: Execute() and is_valid() run on the queue's thread; the
// destructor runs there too, or on the thread that stops the queue or whose
// post was refused.
#ifndef ORX_AFW_CORE_TASK_H
#define ORX_AFW_CORE_TASK_H

#include <type_traits>
#include <utility>

#include "orx/afw/core/error_code.h"
#include "orx/pmr/memory_resource.h"
#include "orx/pmr/sized_allocator_deleter.h"

namespace orx::afw::core {

class Task {
  public:
    virtual ~Task();
    // Does the work. The code is the task's own result; the queue does not
    // act on it.
    [[nodiscard]] virtual ErrorCode Execute() = 0;
    // Whether the task should still run; true unless a task overrides it.
    [[nodiscard]] virtual bool is_valid() const;
};

using TaskPtr = pmr::unique_ptr<Task>;

// A task of type T (derived from Task), constructed from `args` in a block of
// the default memory resource.
template <typename T, typename... Args>
[[nodiscard]] TaskPtr MakeTask(Args&&... args) {
    static_assert(std::is_base_of_v<Task, T>, "MakeTask needs a type derived from Task");
    return pmr::MakeUnique<T>(pmr::GetDefaultResource(), std::forward<Args>(args)...);
}

// A task that calls a callable. A callable returning ErrorCode gives the
// task's result; one returning anything else gives kSuccess.
template <typename F>
class FunctionTask final : public Task {
  public:
    explicit FunctionTask(F function) : function_{std::move(function)} {}

    ErrorCode Execute() override {
        if constexpr (std::is_same_v<std::invoke_result_t<F&>, ErrorCode>) {
            return function_();
        } else {
            function_();
            return ErrorCode::kSuccess;
        }
    }

  private:
    F function_;
};

template <typename F>
[[nodiscard]] TaskPtr MakeFunctionTask(F&& function) {
    return MakeTask<FunctionTask<std::decay_t<F>>>(std::forward<F>(function));
}

// Posts `function` to `queue` (a DispatchQueue) as a task; returns the result
// of AsyncTask. A template so that this header does not need the queue's.
template <typename Queue, typename F>
[[nodiscard]] ErrorCode PostFunction(Queue& queue, F&& function) {
    return queue.AsyncTask(MakeFunctionTask(std::forward<F>(function)));
}

}  // namespace orx::afw::core

#endif  // ORX_AFW_CORE_TASK_H
