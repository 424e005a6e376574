// Tests of PropertyOwner<P>: it hands out the property and detaches it when
// it goes, so that clients still holding it no longer reach the component.
#include "orx/afw/core/property_owner.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "orx/afw/core/signal_group_property.h"

namespace {

using orx::afw::core::ErrorCode;
using orx::afw::core::NotificationConfiguration;
using orx::afw::core::PropertyOwner;
using orx::afw::core::SignalGroupProperty;
using orx::afw::core::SignalPropertyStatus;
using orx::afw::core::Subscription;
using When = NotificationConfiguration::When;
using Property = SignalGroupProperty<int>;

// The component that gives the property its functions.
struct Component {
    int reads{0};
    std::vector<int> reported;
};

// The functions keep a plain pointer to the component, so the component must outlive the property
// or the property must be detached first; the shared pointer does not keep the component alive.
std::shared_ptr<Property> MakeProperty(Component& component) {
    Component* const c = &component;
    return std::make_shared<Property>(
        nullptr, "group", true,
        [c](int* value, SignalPropertyStatus*) {
            ++c->reads;
            *value = 5;
            return ErrorCode::kSuccess;
        },
        nullptr, nullptr, nullptr, nullptr,
        [c](When when) { c->reported.push_back(static_cast<int>(when)); });
}

TEST(PropertyOwner, HandsOutTheInstalledProperty) {
    Component component;
    PropertyOwner<Property> sut;
    EXPECT_EQ(sut.property(), nullptr);
    const auto property = MakeProperty(component);
    sut.Install(property);
    EXPECT_EQ(sut.property(), property);
    EXPECT_EQ(sut.property(), sut.property());
    int value = 0;
    EXPECT_EQ(sut.property()->get(&value), ErrorCode::kSuccess);
    EXPECT_EQ(value, 5);
}

TEST(PropertyOwner, WhenTheOwnerGoesAClientsPropertyNoLongerReachesTheComponent) {
    // Declared before the owner's block, so property and subscription live on after the owner has
    // gone, as a client's would.
    std::shared_ptr<Property> held;
    Subscription subscription;
    auto component = std::make_unique<Component>();
    {
        PropertyOwner<Property> sut;
        sut.Install(MakeProperty(*component));
        held = sut.property();
        subscription = held->Subscribe([] {}, NotificationConfiguration{When::kOnWrite});
        // One reference here and one in the owner; it drops to 1 when the block ends.
        EXPECT_EQ(held.use_count(), 2);
    }
    EXPECT_EQ(held.use_count(), 1) << "the owner must release its reference";
    // Subscribing reported kOnWrite, whose number is 1; the end of the owner added no entry.
    EXPECT_EQ(component->reported, std::vector<int>{1});
    // Copied while the component exists, since nothing may read its members after the reset below.
    const Component seen = *component;
    component.reset();  // the component is gone; its functions must not run

    int value = 0;
    // The function holding the dangling pointer was dropped by the detach, so get answers
    // kNotImplemented instead of calling it.
    EXPECT_EQ(held->get(&value), ErrorCode::kNotImplemented);
    subscription.Reset();  // would report kNever to the gone component
    EXPECT_EQ(seen.reads, 0);
}

TEST(PropertyOwner, InstallingAgainDetachesTheEarlierProperty) {
    Component first_component;
    Component second_component;
    PropertyOwner<Property> sut;
    const auto first = MakeProperty(first_component);
    sut.Install(first);
    // The owner detaches the first property although the test still holds it; reads through that
    // pointer then find no function, while the newer property reaches the second component.
    sut.Install(MakeProperty(second_component));
    int value = 0;
    EXPECT_EQ(first->get(&value), ErrorCode::kNotImplemented);
    EXPECT_EQ(sut.property()->get(&value), ErrorCode::kSuccess);
    EXPECT_EQ(second_component.reads, 1);
}

TEST(PropertyOwner, MovingHandsThePropertyOver) {
    Component component;
    PropertyOwner<Property> source;
    const auto property = MakeProperty(component);
    source.Install(property);

    PropertyOwner<Property> target{std::move(source)};
    EXPECT_EQ(source.property(), nullptr);  // NOLINT(bugprone-use-after-move): empty by contract
    EXPECT_EQ(target.property(), property);
    int value = 0;
    EXPECT_EQ(property->get(&value), ErrorCode::kSuccess) << "a move must not detach";

    Component other_component;
    PropertyOwner<Property> assigned;
    const auto replaced = MakeProperty(other_component);
    assigned.Install(replaced);
    // Move assignment meets two properties and treats them differently: the one replaced is
    // detached, as by a second Install, while the one taken over keeps its functions and goes on
    // answering kSuccess.
    assigned = std::move(target);
    EXPECT_EQ(assigned.property(), property);
    EXPECT_EQ(replaced->get(&value), ErrorCode::kNotImplemented);
    EXPECT_EQ(property->get(&value), ErrorCode::kSuccess);
}

}  // namespace
