// The registry of shared decode plans: one plan for every group of the same
// steps and memory resource, counted by its holders and freed by the last.
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

#include "orx/e2e/decode_plan.h"
#include "orx/pmr/sized_allocator_deleter.h"

namespace orx::e2e {

// A shared plan and its place in the list of the plans held. The list and
// every holder count change under the registry's mutex.
struct detail::SharedPlanNode {
    explicit SharedPlanNode(pmr::memory_resource* from) noexcept : plan{from}, resource{from} {}

    DecodePlan plan;
    pmr::memory_resource* resource;
    std::size_t holders{1U};
    SharedPlanNode* previous{nullptr};
    SharedPlanNode* next{nullptr};
};

namespace {

using Node = detail::SharedPlanNode;

struct PlanRegistry {
    std::mutex mutex;
    Node* first{nullptr};
};

// Never destroyed, so that plans released during the program's exit (by
// protections of static lifetime) find it.
PlanRegistry& Registry() {
    alignas(PlanRegistry) static unsigned char storage[sizeof(PlanRegistry)];
    static PlanRegistry* const registry = ::new (static_cast<void*>(storage)) PlanRegistry{};
    return *registry;
}

}  // namespace

SharedDecodePlan SharedDecodePlan::Acquire(const SignalAdapter_Signal* signals, std::size_t count,
                                           std::size_t payload_length) {
    pmr::memory_resource* const resource = pmr::GetDefaultResource();
    DecodePlan candidate{resource};
    if (!candidate.Build(signals, count, payload_length)) {
        return SharedDecodePlan{};
    }
    PlanRegistry& registry = Registry();
    const std::lock_guard<std::mutex> lock{registry.mutex};
    for (Node* node = registry.first; node != nullptr; node = node->next) {
        // Plans of another resource are not shared: a plan must not outlive
        // the resource its steps came from, and every holder of a plan of
        // this resource came from it too.
        if (node->resource == resource && node->plan.SameSteps(candidate)) {
            ++node->holders;
            return SharedDecodePlan{node};
        }
    }
    auto owned = pmr::MakeUnique<Node>(resource, resource);
    owned->plan = std::move(candidate);
    Node* node = owned.release();
    node->next = registry.first;
    if (registry.first != nullptr) {
        registry.first->previous = node;
    }
    registry.first = node;
    return SharedDecodePlan{node};
}

SharedDecodePlan::SharedDecodePlan(const SharedDecodePlan& other) noexcept
    : node_{other.node_}, plan_{other.plan_} {
    if (node_ != nullptr) {
        const std::lock_guard<std::mutex> lock{Registry().mutex};
        ++node_->holders;
    }
}

SharedDecodePlan& SharedDecodePlan::operator=(const SharedDecodePlan& other) noexcept {
    if (this != &other) {
        SharedDecodePlan copy{other};
        *this = std::move(copy);
    }
    return *this;
}

SharedDecodePlan::SharedDecodePlan(SharedDecodePlan&& other) noexcept
    : node_{std::exchange(other.node_, nullptr)}, plan_{std::exchange(other.plan_, nullptr)} {}

SharedDecodePlan& SharedDecodePlan::operator=(SharedDecodePlan&& other) noexcept {
    if (this != &other) {
        Release();
        node_ = std::exchange(other.node_, nullptr);
        plan_ = std::exchange(other.plan_, nullptr);
    }
    return *this;
}

SharedDecodePlan::~SharedDecodePlan() {
    Release();
}

SharedDecodePlan::SharedDecodePlan(Node* node) noexcept
    : node_{node}, plan_{node != nullptr ? &node->plan : nullptr} {}

const DecodePlan& SharedDecodePlan::Empty() noexcept {
    static const DecodePlan empty{nullptr};
    return empty;
}

std::size_t SharedDecodePlan::use_count() const noexcept {
    if (node_ == nullptr) {
        return 0U;
    }
    const std::lock_guard<std::mutex> lock{Registry().mutex};
    return node_->holders;
}

void SharedDecodePlan::Release() noexcept {
    Node* const node = std::exchange(node_, nullptr);
    plan_ = nullptr;
    if (node == nullptr) {
        return;
    }
    {
        PlanRegistry& registry = Registry();
        const std::lock_guard<std::mutex> lock{registry.mutex};
        if (--node->holders != 0U) {
            return;
        }
        if (node->previous != nullptr) {
            node->previous->next = node->next;
        } else {
            registry.first = node->next;
        }
        if (node->next != nullptr) {
            node->next->previous = node->previous;
        }
    }
    pmr::memory_resource* const resource = node->resource;
    pmr::SizedAllocatorDeleter{static_cast<std::uint32_t>(sizeof(Node)),
                               static_cast<std::uint32_t>(alignof(Node)), resource}(node);
}

}  // namespace orx::e2e
