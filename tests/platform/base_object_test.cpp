// Tests of BaseObject names and ContextualObject context lookup.
#include "orx/afw/core/base_object.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "orx/afw/core/contextual_object.h"
#include "orx/afw/core/execution_context.h"
#include "orx/testing/counting_memory_resource.h"

namespace {

using orx::afw::core::BaseObject;
using orx::afw::core::ContextualObject;
using orx::afw::core::ExecutionContext;

// An object that runs on a context of its own, as an executable does.
class ContextRoot : public ContextualObject {
  public:
    // The context may be null, which lets a test build a root that has nothing to offer. The name
    // is fixed, so two nested roots both show up as "Root" in a qualified name.
    ContextRoot(const ContextualObject* parent, std::shared_ptr<ExecutionContext> context)
        : ContextualObject{parent, "Root"}, context_{std::move(context)} {}
    // Returns the stored pointer as it is, even when null, and does not ask the parent. A lookup
    // that reaches this object therefore ends here.
    std::shared_ptr<ExecutionContext> context() const override { return context_; }

  private:
    std::shared_ptr<ExecutionContext> context_;
};

TEST(BaseObject, QualifiedNameJoinsTheNamesFromTheRoot) {
    const BaseObject root{nullptr, "App"};
    const BaseObject child{&root, "InitialFrontSideRadarLeftHal"};
    const BaseObject grandchild{&child, "SignalAdapter"};
    // An empty name still takes part in the join, so the separator stays: "App" + "." + "" gives
    // "App.".
    const BaseObject unnamed{&root, ""};

    EXPECT_EQ(root.qualified_name(), "App");
    EXPECT_EQ(child.qualified_name(), "App.InitialFrontSideRadarLeftHal");
    EXPECT_EQ(grandchild.qualified_name(), "App.InitialFrontSideRadarLeftHal.SignalAdapter");
    EXPECT_EQ(unnamed.qualified_name(), "App.");
    EXPECT_EQ(grandchild.name(), "SignalAdapter");
    EXPECT_EQ(grandchild.parent(), &child);
    EXPECT_EQ(root.parent(), nullptr);
}

TEST(BaseObject, KeepsItsOwnCopyOfTheName) {
    std::string name = "Original";
    const BaseObject sut{nullptr, name};
    // The new text has the same eight characters in length as the old one, so the string can
    // overwrite its buffer in place. An object that only pointed at the buffer would now read
    // "Changed!".
    name = "Changed!";
    EXPECT_EQ(sut.name(), "Original");
}

TEST(BaseObject, QualifiedNameComesFromTheDefaultResource) {
    // Both objects exist before the counting resource becomes the default, so their own names are
    // not counted. The joined name has 26 + 1 + 23 = 50 characters, too long for the usual
    // small-string buffer, so it needs an allocation.
    const BaseObject root{nullptr, "AnApplicationWithALongName"};
    const BaseObject child{&root, "AComponentWithALongName"};
    orx::testing::CountingMemoryResource resource;
    // Declared after the resource and before the string: destruction runs in reverse, so the
    // string returns its memory while the resource still exists.
    const orx::testing::ScopedDefaultResource scoped{&resource};
    const orx::pmr::string qualified = child.qualified_name();
    EXPECT_EQ(qualified.get_allocator().resource(), &resource);
    EXPECT_GT(resource.allocations(), 0U);
}

TEST(ContextualObject, FindsTheContextOfTheNearestAncestorThatHasOne) {
    const auto context = ExecutionContext::Create("Main");
    const auto other = ExecutionContext::Create("Other");

    const ContextualObject orphan{nullptr, "Orphan"};
    const ContextualObject child_of_orphan{&orphan, "Child"};
    const ContextRoot root{nullptr, context};
    const ContextualObject child{&root, "Child"};
    const ContextualObject grandchild{&child, "Grandchild"};
    // Its parent chain already leads to the first context, so the objects below it have two
    // candidates and must get the nearer one.
    const ContextRoot nested_root{&grandchild, other};
    const ContextualObject below_nested{&nested_root, "Below"};
    const ContextRoot root_without_context{nullptr, nullptr};
    const ContextualObject below_empty{&root_without_context, "Below"};

    struct Case {
        const char* label;
        const ContextualObject* object;
        const ExecutionContext* expected;
    };
    const Case cases[] = {
        {"no parent", &orphan, nullptr},
        {"ancestors without context", &child_of_orphan, nullptr},
        {"root itself", &root, context.get()},
        {"child of the root", &child, context.get()},
        {"grandchild", &grandchild, context.get()},
        {"an ancestor's own context wins", &below_nested, other.get()},
        {"root whose context is null", &below_empty, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Compares addresses, so a different context with the same name would not pass.
        EXPECT_EQ(c.object->context().get(), c.expected);
    }
    // The name runs through the nested root up to the outermost object, whereas the context lookup
    // stopped at the nested root.
    EXPECT_EQ(below_nested.qualified_name(), "Root.Child.Grandchild.Root.Below");
    EXPECT_EQ(child.contextual_parent(), &root);
}

}  // namespace
