// BaseObject: a named object in the application's tree of objects.
//
// Every framework object has a name and, except the root, a parent. The
// qualified name joins the names from the root down with "." and is what logs
// and diagnostics show ("App.InitialFrontSideRadarLeftHal").
//
// Ownership: an object does not own its parent, which must outlive it. The
// name is copied at construction.
// Threads: the name and the parent never change, so every member may be
// called from any thread.
#ifndef ORX_AFW_CORE_BASE_OBJECT_H
#define ORX_AFW_CORE_BASE_OBJECT_H

#include <string>
#include <string_view>

#include "orx/pmr/memory_resource.h"

namespace orx::afw::core {

class BaseObject {
  public:
    BaseObject(const BaseObject* parent, std::string_view name);
    virtual ~BaseObject();

    BaseObject(const BaseObject&) = delete;
    BaseObject& operator=(const BaseObject&) = delete;

    [[nodiscard]] std::string_view name() const noexcept { return name_; }
    [[nodiscard]] const BaseObject* parent() const noexcept { return parent_; }

    // The parent's qualified name, "." and this name; the name alone for a
    // root. Allocated from the default memory resource.
    [[nodiscard]] pmr::string qualified_name() const;

  private:
    const BaseObject* parent_;
    std::string name_;
};

// `parent`'s qualified name, "." and `name`; `name` alone without parent.
[[nodiscard]] pmr::string QualifiedName(const BaseObject* parent, std::string_view name);

}  // namespace orx::afw::core

#endif  // ORX_AFW_CORE_BASE_OBJECT_H
