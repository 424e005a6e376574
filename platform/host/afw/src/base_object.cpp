// BaseObject and ContextualObject.
#include "orx/afw/core/base_object.h"

#include "orx/afw/core/contextual_object.h"
#include "orx/afw/core/execution_context.h"

namespace orx::afw::core {

BaseObject::BaseObject(const BaseObject* parent, std::string_view name)
    : parent_{parent}, name_{name} {}

BaseObject::~BaseObject() = default;

pmr::string BaseObject::qualified_name() const {
    return QualifiedName(parent_, name_);
}

// Recurses through the parent's qualified_name() up to the root: "c" under "b" under root "a"
// gives "a.b.c".
pmr::string QualifiedName(const BaseObject* parent, std::string_view name) {
    if (parent == nullptr) {
        return pmr::ToPmrString(name);
    }
    pmr::string qualified = parent->qualified_name();
    qualified.append(".");
    qualified.append(name);
    return qualified;
}

// Keeps the parent a second time, with its contextual type, so that context() can ask it; the
// parent must still exist at that call.
ContextualObject::ContextualObject(const ContextualObject* parent, std::string_view name)
    : BaseObject{parent, name}, parent_{parent} {}

ContextualObject::~ContextualObject() = default;

// Caches nothing: the call climbs to an ancestor that overrides it, such as Executable, so the
// answer follows Start() and Stop().
std::shared_ptr<ExecutionContext> ContextualObject::context() const {
    return parent_ == nullptr ? nullptr : parent_->context();
}

}  // namespace orx::afw::core
