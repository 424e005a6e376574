// Tests of GenericPropertyBase: invalidation, the subscribers-changed
// reports, and dependencies.
#include "orx/afw/core/generic_property_base.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "orx/afw/core/base_object.h"
#include "orx/afw/core/notification_configuration.h"
#include "orx/afw/core/subscription.h"

namespace {

using orx::afw::core::AbstractProperty;
using orx::afw::core::BaseObject;
using orx::afw::core::GenericPropertyBase;
using orx::afw::core::NotificationConfiguration;
using orx::afw::core::Subscription;
using When = NotificationConfiguration::When;

// What a property's functions were asked.
struct Recorder {
    // In the expected lists below, 0 stands for kNever, 1 for kOnWrite and 2 for kOnChange. The
    // numbers are not in order of strength: kOnWrite, 1, is a stronger need than kOnChange, 2.
    std::vector<int> reported;  // the When values, as numbers
    int should_invalidate_calls{0};
    // The answer given when the property asks whether an invalidation should go through.
    bool invalidate{true};
};

// Builds a property whose two functions write to the recorder. They hold it by reference, so the
// recorder has to outlive the property; the tests declare it first for that reason.
std::unique_ptr<GenericPropertyBase> MakeProperty(
    Recorder& recorder, GenericPropertyBase::Dependencies dependencies = {},
    const BaseObject* owner = nullptr) {
    return std::make_unique<GenericPropertyBase>(
        owner, "prop", true,
        [&recorder] {
            ++recorder.should_invalidate_calls;
            return recorder.invalidate;
        },
        [&recorder](When when) { recorder.reported.push_back(static_cast<int>(when)); },
        dependencies);
}

NotificationConfiguration On(When when) {
    return NotificationConfiguration{when};
}

TEST(GenericPropertyBase, InvalidateCallsEverySubscriberWhateverItsWhen) {
    Recorder recorder;
    const auto sut = MakeProperty(recorder);
    // Each subscriber adds a different power of ten, so the sum shows who was called and how
    // often: 111 means each of the three exactly once, kNever included. The When describes what a
    // subscriber needs to have reported, and does not filter Invalidate.
    int calls = 0;
    const Subscription on_write = sut->Subscribe([&calls] { calls += 1; }, On(When::kOnWrite));
    const Subscription on_change = sut->Subscribe([&calls] { calls += 10; }, On(When::kOnChange));
    const Subscription never = sut->Subscribe([&calls] { calls += 100; }, On(When::kNever));
    EXPECT_EQ(sut->subscriber_count(), 3U);
    sut->Invalidate();
    EXPECT_EQ(calls, 111);
    sut->Invalidate();
    EXPECT_EQ(calls, 222);
}

TEST(GenericPropertyBase, TheShouldInvalidateFunctionDecides) {
    struct Case {
        const char* label;
        bool with_function;
        bool answer;
        int expected_calls;
    };
    const Case cases[] = {
        {"no function", false, false, 1},
        {"answers true", true, true, 1},
        {"answers false", true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Recorder recorder;
        recorder.invalidate = c.answer;
        // MakeProperty always supplies both functions, so the case without them builds the
        // property directly with null ones. Without a function to ask, Invalidate goes through.
        std::unique_ptr<GenericPropertyBase> sut =
            c.with_function
                ? MakeProperty(recorder)
                : std::make_unique<GenericPropertyBase>(nullptr, "plain", false, nullptr, nullptr);
        int calls = 0;
        const Subscription handle = sut->Subscribe([&calls] { ++calls; }, On(When::kOnWrite));
        sut->Invalidate();
        EXPECT_EQ(calls, c.expected_calls);
        // The function is asked once per Invalidate, not once per subscriber or during Subscribe.
        EXPECT_EQ(recorder.should_invalidate_calls, c.with_function ? 1 : 0);
    }
}

TEST(GenericPropertyBase, SubscribersChangedHearsTheStrongestWhenWheneverItChanges) {
    struct Step {
        bool subscribe;  // else drop
        // Index of the handle to fill or reset, which lets a case drop subscriptions in a
        // different order from the one they were made in.
        std::size_t slot;
        When when;
    };
    struct Case {
        const char* label;
        std::vector<Step> steps;
        std::vector<int> reported;
    };
    const auto sub = [](std::size_t slot, When when) { return Step{true, slot, when}; };
    // The When of a drop step is a filler that the loop does not read.
    const auto drop = [](std::size_t slot) { return Step{false, slot, When::kNever}; };
    // A report is expected only when the strongest need differs from the last one. In the second
    // case, kOnChange gives 2, the added kOnWrite raises it to 1, dropping that returns to 2, and
    // dropping the last gives 0. In the last case the value 7 is reported as 1, not as 7, so
    // kOnChange beside it changes nothing until slot 0 is dropped.
    const Case cases[] = {
        {"none, kOnWrite, none, kOnChange",
         {sub(0, When::kOnWrite), drop(0), sub(1, When::kOnChange)},
         {1, 0, 2}},
        {"kOnWrite outranks kOnChange",
         {sub(0, When::kOnChange), sub(1, When::kOnWrite), drop(1), drop(0)},
         {2, 1, 2, 0}},
        {"kOnChange does not lower kOnWrite",
         {sub(0, When::kOnWrite), sub(1, When::kOnChange), drop(1), drop(0)},
         {1, 0}},
        {"the same need twice is reported once",
         {sub(0, When::kOnWrite), sub(1, When::kOnWrite), drop(0), drop(1)},
         {1, 0}},
        {"a kNever subscriber needs nothing", {sub(0, When::kNever), drop(0)}, {}},
        {"kNever beside kOnChange",
         {sub(0, When::kOnChange), sub(1, When::kNever), drop(0), drop(1)},
         {2, 0}},
        {"a value outside the enumeration counts as kOnWrite",
         {sub(0, static_cast<When>(7)), sub(1, When::kOnChange), drop(0), drop(1)},
         {1, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Recorder recorder;
        const auto sut = MakeProperty(recorder);
        // Declared after the property, so handles still subscribed are released before it is
        // destroyed.
        std::array<Subscription, 2> handles;
        for (const Step& step : c.steps) {
            if (step.subscribe) {
                handles[step.slot] = sut->Subscribe([] {}, On(step.when));
            } else {
                handles[step.slot].Reset();
            }
        }
        // Compared before the handles go out of scope. The first case ends with slot 1 still
        // subscribed, so the 0 from its release is not part of the expected list.
        EXPECT_EQ(recorder.reported, c.reported);
    }
}

TEST(GenericPropertyBase, AnEmptyCallbackRegistersNothing) {
    Recorder recorder;
    const auto sut = MakeProperty(recorder);
    // The caller still gets a handle, but an unsubscribed one. The kOnWrite asked for here must
    // not count as a need either, so nothing is reported.
    const Subscription handle = sut->Subscribe(nullptr, On(When::kOnWrite));
    EXPECT_FALSE(handle.IsSubscribed());
    EXPECT_EQ(sut->subscriber_count(), 0U);
    EXPECT_TRUE(recorder.reported.empty());
}

TEST(GenericPropertyBase, AHandleMayOutliveTheProperty) {
    Recorder recorder;
    auto sut = MakeProperty(recorder);
    Subscription handle = sut->Subscribe([] {}, On(When::kOnChange));
    // Destroying the property with a live subscriber reports no closing 0: the list checked below
    // still holds just the 2 from subscribing.
    sut.reset();
    EXPECT_FALSE(handle.IsSubscribed());
    // Resetting a handle whose property is gone must do nothing, and above all not reach into the
    // destroyed object.
    handle.Reset();
    EXPECT_EQ(recorder.reported, std::vector<int>{2}) << "a gone property reports nothing more";
}

TEST(GenericPropertyBase, ASubscriberMayDestroyThePropertyWhileItIsInvalidated) {
    Recorder recorder;
    auto sut = MakeProperty(recorder);
    int later = 0;
    // The lambda holds the unique_ptr itself by reference, so it destroys the property while that
    // property's Invalidate is still on the call stack. Invalidate must therefore not touch its
    // own members after a callback without first knowing that the object still exists.
    const Subscription first = sut->Subscribe([&sut] { sut.reset(); }, On(When::kOnWrite));
    const Subscription second = sut->Subscribe([&later] { ++later; }, On(When::kOnWrite));
    sut->Invalidate();
    EXPECT_EQ(sut, nullptr);
    // The second subscriber comes after the first, and its call is dropped once the property is
    // gone, although its handle is still held.
    EXPECT_EQ(later, 0);
}

TEST(GenericPropertyBase, NamesAndFlag) {
    Recorder recorder;
    // The property keeps a pointer to its owner, so the owner is declared before it and destroyed
    // after it.
    const BaseObject owner{nullptr, "Adapter"};
    const auto owned = MakeProperty(recorder, {}, &owner);
    EXPECT_EQ(owned->name(), "prop");
    EXPECT_EQ(owned->qualified_name(), "Adapter.prop");
    EXPECT_EQ(owned->owner(), &owner);
    EXPECT_TRUE(owned->flag());
    // Without an owner there is no prefix, and the qualified name equals the plain name.
    const GenericPropertyBase unowned{nullptr, "alone", false, nullptr, nullptr};
    EXPECT_EQ(unowned.qualified_name(), "alone");
    EXPECT_FALSE(unowned.flag());
}

TEST(GenericPropertyBase, ADependentIsInvalidatedWithItsDependencies) {
    Recorder first_recorder;
    Recorder second_recorder;
    Recorder dependent_recorder;
    const auto first = MakeProperty(first_recorder);
    const auto second = MakeProperty(second_recorder);
    // The null entry in the middle checks that a missing dependency is skipped and that the one
    // after it is still connected.
    const std::array<AbstractProperty*, 3> dependencies{first.get(), nullptr, second.get()};
    const auto sut = MakeProperty(dependent_recorder, dependencies);

    first->Invalidate();
    EXPECT_EQ(dependent_recorder.should_invalidate_calls, 0)
        << "without subscribers the dependent does not listen";
    // The dependency has heard of no subscriber so far: the dependent does not register with it
    // merely by being constructed.
    EXPECT_TRUE(first_recorder.reported.empty());

    int calls = 0;
    Subscription on_change = sut->Subscribe([&calls] { ++calls; }, On(When::kOnChange));
    // Subscribing to the dependent makes it subscribe to its dependencies with the same need, so
    // both report kOnChange.
    EXPECT_EQ(first_recorder.reported, std::vector<int>{2});
    EXPECT_EQ(second_recorder.reported, std::vector<int>{2});
    first->Invalidate();
    second->Invalidate();
    // One call for each of the two dependencies invalidated.
    EXPECT_EQ(calls, 2);

    // A stronger need reaches the dependencies without a kNever in between.
    Subscription on_write = sut->Subscribe([&calls] { calls += 10; }, On(When::kOnWrite));
    EXPECT_EQ(first_recorder.reported, (std::vector<int>{2, 1}));
    first->Invalidate();
    // A single invalidation reaches both subscribers once: 2 + 1 + 10 = 13. Had the dependent kept
    // its old subscription beside the stronger one, the sum would be higher.
    EXPECT_EQ(calls, 13);

    // Dropping the stronger need first lowers the dependencies back to kOnChange, 2; dropping the
    // last subscriber then releases them, 0.
    on_write.Reset();
    on_change.Reset();
    EXPECT_EQ(first_recorder.reported, (std::vector<int>{2, 1, 2, 0}));
    EXPECT_EQ(second_recorder.reported, (std::vector<int>{2, 1, 2, 0}));
    // The count so far is remembered, so the check below concerns just the invalidation that
    // follows. It must not reach the dependent, which no longer listens.
    const int checks = dependent_recorder.should_invalidate_calls;
    first->Invalidate();
    EXPECT_EQ(dependent_recorder.should_invalidate_calls, checks);
}

}  // namespace
