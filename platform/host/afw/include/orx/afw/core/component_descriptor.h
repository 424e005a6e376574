// ComponentDescriptor: how a component variant makes itself findable.
//
// A library that offers a component defines a descriptor object with static
// storage; constructing it registers it in the process's descriptor
// collection under an interface id and an instance id, destroying it (when
// the library is unloaded) removes it again. An application finds the
// variants of an interface with ComponentDescriptorCollection::instance():
// instance_ids() lists them, Find() gives the descriptor, which a derived
// descriptor class turns into the component.
//
// Registration runs during static initialisation; the collection is a
// function-local static that is never destroyed, so descriptors may register
// and leave in any order of static construction and destruction.
//
// Threads: the collection may be used from any thread (it takes a lock). A
// pointer from Find() stays valid while its descriptor exists.
#ifndef ORX_AFW_CORE_COMPONENT_DESCRIPTOR_H
#define ORX_AFW_CORE_COMPONENT_DESCRIPTOR_H

#include <memory_resource>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "orx/pmr/memory_resource.h"

namespace orx::afw::core {

class ComponentDescriptor {
  public:
    // Registers the descriptor; the ids are copied.
    ComponentDescriptor(std::string_view interface_id, std::string_view instance_id);
    // Unregisters the descriptor.
    virtual ~ComponentDescriptor();

    ComponentDescriptor(const ComponentDescriptor&) = delete;
    ComponentDescriptor& operator=(const ComponentDescriptor&) = delete;

    [[nodiscard]] std::string_view interface_id() const noexcept { return interface_id_; }
    [[nodiscard]] std::string_view instance_id() const noexcept { return instance_id_; }

  private:
    std::string interface_id_;
    std::string instance_id_;
};

class ComponentDescriptorCollection {
  public:
    using InstanceIds = std::pmr::vector<pmr::string>;

    [[nodiscard]] static ComponentDescriptorCollection& instance();

    ComponentDescriptorCollection(const ComponentDescriptorCollection&) = delete;
    ComponentDescriptorCollection& operator=(const ComponentDescriptorCollection&) = delete;

    // The instance ids registered under `interface_id`, in registration
    // order (an id registered twice is listed twice). Allocated from the
    // default memory resource.
    [[nodiscard]] InstanceIds instance_ids(std::string_view interface_id) const;

    // The descriptor registered first under both ids; null if there is none.
    [[nodiscard]] const ComponentDescriptor* Find(std::string_view interface_id,
                                                  std::string_view instance_id) const;

  private:
    friend class ComponentDescriptor;

    ComponentDescriptorCollection() = default;
    ~ComponentDescriptorCollection() = default;
    void Register(const ComponentDescriptor* descriptor);
    void Unregister(const ComponentDescriptor* descriptor) noexcept;

    mutable std::mutex mutex_;
    std::vector<const ComponentDescriptor*> descriptors_;
};

}  // namespace orx::afw::core

#endif  // ORX_AFW_CORE_COMPONENT_DESCRIPTOR_H
