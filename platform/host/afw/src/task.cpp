// Task's out-of-line members.
#include "orx/afw/core/task.h"

namespace orx::afw::core {

Task::~Task() = default;

bool Task::is_valid() const {
    return true;
}

}  // namespace orx::afw::core
