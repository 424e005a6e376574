// CountingMemoryResource: a memory resource that counts what passes through
// it, for tests that prove "allocates nothing" or "exactly once".
//
// It forwards to an upstream resource (the heap by default). Counters are
// atomic, so allocations from other threads are counted too.
// ScopedDefaultResource makes a resource the default while it lives.
#ifndef ORX_TESTING_COUNTING_MEMORY_RESOURCE_H
#define ORX_TESTING_COUNTING_MEMORY_RESOURCE_H

#include <atomic>
#include <cstddef>

#include "orx/pmr/memory_resource.h"

namespace orx::testing {

class CountingMemoryResource final : public pmr::memory_resource {
  public:
    explicit CountingMemoryResource(
        pmr::memory_resource* upstream = pmr::NewDeleteResource()) noexcept
        : upstream_{upstream} {}

    [[nodiscard]] std::size_t allocations() const noexcept { return allocations_.load(); }
    [[nodiscard]] std::size_t deallocations() const noexcept { return deallocations_.load(); }
    [[nodiscard]] std::size_t bytes_in_use() const noexcept { return bytes_in_use_.load(); }
    [[nodiscard]] std::size_t blocks_in_use() const noexcept {
        return allocations_.load() - deallocations_.load();
    }
    void ResetCounts() noexcept {
        allocations_ = 0U;
        deallocations_ = 0U;
    }

  private:
    void* do_allocate(std::size_t bytes, std::size_t alignment) override {
        void* block = upstream_->allocate(bytes, alignment);
        allocations_.fetch_add(1U);
        bytes_in_use_.fetch_add(bytes);
        return block;
    }
    void do_deallocate(void* block, std::size_t bytes, std::size_t alignment) override {
        deallocations_.fetch_add(1U);
        bytes_in_use_.fetch_sub(bytes);
        upstream_->deallocate(block, bytes, alignment);
    }
    [[nodiscard]] bool do_is_equal(const pmr::memory_resource& other) const noexcept override {
        return this == &other;
    }

    pmr::memory_resource* upstream_;
    std::atomic<std::size_t> allocations_{0U};
    std::atomic<std::size_t> deallocations_{0U};
    std::atomic<std::size_t> bytes_in_use_{0U};
};

class ScopedDefaultResource {
  public:
    explicit ScopedDefaultResource(pmr::memory_resource* resource) noexcept
        : previous_{pmr::SetDefaultResource(resource)} {}
    ~ScopedDefaultResource() { pmr::SetDefaultResource(previous_); }
    ScopedDefaultResource(const ScopedDefaultResource&) = delete;
    ScopedDefaultResource& operator=(const ScopedDefaultResource&) = delete;

  private:
    pmr::memory_resource* previous_;
};

}  // namespace orx::testing

#endif  // ORX_TESTING_COUNTING_MEMORY_RESOURCE_H
