// ComponentDescriptor and the process's descriptor collection.
#include "orx/afw/core/component_descriptor.h"

#include <algorithm>
#include <new>

namespace orx::afw::core {

// Keeps a process-wide list of the descriptors that are currently alive: constructing one adds it,
// destroying it takes it out again. The collection holds plain pointers and owns none of them. One
// mutex guards the list, and lookups scan it in registration order. Find() gives up the lock
// before returning, so its pointer is good only while that descriptor lives.
ComponentDescriptor::ComponentDescriptor(std::string_view interface_id,
                                         std::string_view instance_id)
    : interface_id_{interface_id}, instance_id_{instance_id} {
    // Done in the body, when both ids are initialised, because another thread may compare them as
    // soon as the pointer is listed.
    ComponentDescriptorCollection::instance().Register(this);
}

ComponentDescriptor::~ComponentDescriptor() {
    // The ids are still intact here, and taking the mutex waits for any scan that is reading them.
    ComponentDescriptorCollection::instance().Unregister(this);
}

ComponentDescriptorCollection& ComponentDescriptorCollection::instance() {
    // Never destroyed: descriptors of libraries unloaded late still find it.
    static ComponentDescriptorCollection* const collection = new ComponentDescriptorCollection;
    return *collection;
}

ComponentDescriptorCollection::InstanceIds ComponentDescriptorCollection::instance_ids(
    std::string_view interface_id) const {
    InstanceIds ids{std::pmr::polymorphic_allocator<pmr::string>{pmr::GetDefaultResource()}};
    const std::lock_guard<std::mutex> lock{mutex_};
    for (const ComponentDescriptor* descriptor : descriptors_) {
        if (descriptor->interface_id() == interface_id) {
            ids.emplace_back(descriptor->instance_id());
        }
    }
    return ids;
}

const ComponentDescriptor* ComponentDescriptorCollection::Find(std::string_view interface_id,
                                                               std::string_view instance_id) const {
    const std::lock_guard<std::mutex> lock{mutex_};
    const auto found = std::find_if(descriptors_.begin(), descriptors_.end(),
                                    [&](const ComponentDescriptor* descriptor) {
                                        return descriptor->interface_id() == interface_id &&
                                               descriptor->instance_id() == instance_id;
                                    });
    // When two live descriptors carry the same pair of ids, the one registered first is returned.
    return found == descriptors_.end() ? nullptr : *found;
}

void ComponentDescriptorCollection::Register(const ComponentDescriptor* descriptor) {
    const std::lock_guard<std::mutex> lock{mutex_};
    // Duplicates are not rejected, so instance_ids() lists an instance id twice if two descriptors
    // share it.
    descriptors_.push_back(descriptor);
}

void ComponentDescriptorCollection::Unregister(const ComponentDescriptor* descriptor) noexcept {
    const std::lock_guard<std::mutex> lock{mutex_};
    // The order of the remaining descriptors is kept, and an unlisted pointer changes nothing.
    descriptors_.erase(std::remove(descriptors_.begin(), descriptors_.end(), descriptor),
                       descriptors_.end());
}

}  // namespace orx::afw::core
