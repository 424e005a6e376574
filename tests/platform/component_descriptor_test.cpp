// Tests of ComponentDescriptor registration and lookup.
#include "orx/afw/core/component_descriptor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "orx/testing/counting_memory_resource.h"

namespace {

using orx::afw::core::ComponentDescriptor;
using orx::afw::core::ComponentDescriptorCollection;

// Copies the ids into standard strings, so that tests can compare them with plain vectors. The
// order is that of the collection. The temporary list lives until the loop ends, because the
// range-for binds to it.
std::vector<std::string> Ids(std::string_view interface_id) {
    std::vector<std::string> ids;
    for (const auto& id : ComponentDescriptorCollection::instance().instance_ids(interface_id)) {
        ids.emplace_back(id);
    }
    return ids;
}

// Registered during static initialisation, as a library's descriptor is.
const ComponentDescriptor g_static_descriptor{"static.interface", "Static"};

TEST(ComponentDescriptor, ADescriptorWithStaticStorageIsRegisteredBeforeMain) {
    // The collection is shared by the whole process, so each test uses interface ids of its own.
    // An exact comparison like this one would fail if another test registered the same interface.
    EXPECT_EQ(Ids("static.interface"), std::vector<std::string>{"Static"});
    EXPECT_EQ(ComponentDescriptorCollection::instance().Find("static.interface", "Static"),
              &g_static_descriptor);
}

TEST(ComponentDescriptor, RegistersListsAndFinds) {
    const ComponentDescriptor sut{"test.radar", "Initial"};
    EXPECT_EQ(sut.interface_id(), "test.radar");
    EXPECT_EQ(sut.instance_id(), "Initial");
    const auto& collection = ComponentDescriptorCollection::instance();
    EXPECT_EQ(Ids("test.radar"), std::vector<std::string>{"Initial"});
    // The result is the address of the registered object itself, not of a copy. It is therefore
    // usable only as long as the descriptor lives.
    EXPECT_EQ(collection.Find("test.radar", "Initial"), &sut);

    struct Case {
        const char* label;
        const char* interface_id;
        const char* instance_id;
    };
    // Each row differs from the registered pair in one respect or is empty. Both ids must match in
    // full: "Init" and "Initial2" are near misses on either side of "Initial".
    const Case misses[] = {
        {"unknown instance", "test.radar", "Other"},
        {"unknown interface", "test.other", "Initial"},
        {"prefix of the instance", "test.radar", "Init"},
        {"longer instance", "test.radar", "Initial2"},
        {"empty ids", "", ""},
    };
    for (const Case& c : misses) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(collection.Find(c.interface_id, c.instance_id), nullptr);
    }
    EXPECT_TRUE(Ids("test.other").empty());
}

TEST(ComponentDescriptor, TwoInstancesOfOneInterfaceAreListedInRegistrationOrder) {
    const ComponentDescriptor first{"test.two", "Initial"};
    const ComponentDescriptor second{"test.two", "Simulated"};
    // Its interface id begins with "test.two" and it shares the instance id of the first. It must
    // neither appear in the list for "test.two" nor be confused with the first in a lookup.
    const ComponentDescriptor elsewhere{"test.two.other", "Initial"};
    EXPECT_EQ(Ids("test.two"), (std::vector<std::string>{"Initial", "Simulated"}));
    const auto& collection = ComponentDescriptorCollection::instance();
    EXPECT_EQ(collection.Find("test.two", "Initial"), &first);
    EXPECT_EQ(collection.Find("test.two", "Simulated"), &second);
    EXPECT_EQ(collection.Find("test.two.other", "Initial"), &elsewhere);
}

TEST(ComponentDescriptor, ADescriptorLeavesTheCollectionWhenDestroyed) {
    // Held by pointer so that it can be destroyed before the one registered after it. Locals would
    // go in reverse order, and the removal of an earlier entry would stay untested.
    auto first = std::make_unique<ComponentDescriptor>("test.leave", "A");
    const ComponentDescriptor second{"test.leave", "B"};
    first.reset();
    EXPECT_EQ(Ids("test.leave"), std::vector<std::string>{"B"});
    // The entry has to go together with the object, or a lookup would return a dangling pointer.
    EXPECT_EQ(ComponentDescriptorCollection::instance().Find("test.leave", "A"), nullptr);
    EXPECT_EQ(ComponentDescriptorCollection::instance().Find("test.leave", "B"), &second);
}

TEST(ComponentDescriptor, ADuplicateIsListedTwiceAndTheFirstIsFound) {
    const ComponentDescriptor first{"test.duplicate", "Initial"};
    const ComponentDescriptor second{"test.duplicate", "Initial"};
    // Registering the same pair again is accepted without an error. Both entries are listed, and a
    // lookup settles on the earlier one.
    EXPECT_EQ(Ids("test.duplicate").size(), 2U);
    EXPECT_EQ(ComponentDescriptorCollection::instance().Find("test.duplicate", "Initial"), &first);
}

TEST(ComponentDescriptor, KeepsItsOwnCopiesOfTheIds) {
    std::string interface_id = "test.copy";
    std::string instance_id = "Initial";
    const ComponentDescriptor sut{interface_id, instance_id};
    // The replacements are as long as the old texts, 9 and 7 characters, so the strings can reuse
    // their buffers. A descriptor that only referred to those buffers would no longer be found
    // under "test.copy".
    interface_id = "changed!!";
    instance_id = "changed";
    EXPECT_EQ(ComponentDescriptorCollection::instance().Find("test.copy", "Initial"), &sut);
}

TEST(ComponentDescriptor, TheInstanceIdsComeFromTheDefaultResource) {
    // Created before the default resource is swapped, so its own storage is not counted. The long
    // id makes the returned string allocate, not just the list around it.
    const ComponentDescriptor sut{"test.memory", "AnInstanceIdLongerThanTheSmallStringBuffer"};
    orx::testing::CountingMemoryResource resource;
    const orx::testing::ScopedDefaultResource scoped{&resource};
    {
        // The inner block frees the list before the final check and while the resource is still
        // installed.
        const auto ids = ComponentDescriptorCollection::instance().instance_ids("test.memory");
        ASSERT_EQ(ids.size(), 1U);
        EXPECT_EQ(ids.get_allocator().resource(), &resource);
        // The list and the strings in it must use the same resource. If only the list did, the
        // text of the long id would come from elsewhere.
        EXPECT_EQ(ids.front().get_allocator().resource(), &resource);
    }
    EXPECT_EQ(resource.blocks_in_use(), 0U);
}

TEST(ComponentDescriptor, LookupsFromOtherThreadsSeeTheRegistrations) {
    const ComponentDescriptor sut{"test.threads", "Initial"};
    const ComponentDescriptor* found = nullptr;
    std::thread other{[&found] {
        found = ComponentDescriptorCollection::instance().Find("test.threads", "Initial");
    }};
    // join() must come before the read of the result: it ends the other thread's access and makes
    // its write visible here.
    other.join();
    EXPECT_EQ(found, &sut);
}

}  // namespace
