// ContextualObject: an object that runs on an execution context.
//
// An object finds its execution context through its parent: context() answers
// the parent's context unless a class overrides it (the Executable at the root
// of an application owns one). Without a parent, or while no ancestor has a
// context, context() is null; components then have no dispatch queue and must
// cope with that.
//
// The first virtual function after the destructor is context(); components
// derive interfaces from this class and rely on that order.
//
// Ownership: the parent is not owned and must outlive the object.
// Threads: context() may be called from any thread.
#ifndef ORX_AFW_CORE_CONTEXTUAL_OBJECT_H
#define ORX_AFW_CORE_CONTEXTUAL_OBJECT_H

#include <memory>
#include <string_view>

#include "orx/afw/core/base_object.h"

namespace orx::afw::core {

class ExecutionContext;

class ContextualObject : public BaseObject {
  public:
    ContextualObject(const ContextualObject* parent, std::string_view name);
    ~ContextualObject() override;

    // The context this object runs on: its parent's, or null without a parent.
    [[nodiscard]] virtual std::shared_ptr<ExecutionContext> context() const;

    [[nodiscard]] const ContextualObject* contextual_parent() const noexcept { return parent_; }

  private:
    const ContextualObject* parent_;
};

}  // namespace orx::afw::core

#endif  // ORX_AFW_CORE_CONTEXTUAL_OBJECT_H
