// Tests of SizedAllocatorDeleter and MakeUnique: blocks go back whole, to the
// resource they came from.
#include "orx/pmr/sized_allocator_deleter.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>

#include "orx/testing/counting_memory_resource.h"

namespace {

using orx::pmr::MakeUnique;
using orx::pmr::SizedAllocatorDeleter;
using orx::testing::CountingMemoryResource;

// Remembers each block's size and alignment and fails the test when a block
// is returned with others, or was not allocated here.
class CheckingResource final : public orx::pmr::memory_resource {
  public:
    // Blocks handed out and not yet returned; zero at the end of a test means that each one came
    // back.
    [[nodiscard]] std::size_t live() const { return blocks_.size(); }

  private:
    // What the block was requested with, kept until its return so that do_deallocate can compare
    // it with what the deleter passes.
    struct Block {
        std::size_t bytes;
        std::size_t alignment;
    };
    void* do_allocate(std::size_t bytes, std::size_t alignment) override {
        void* block = upstream_.allocate(bytes, alignment);
        // The entry is erased on return, so an address that upstream_ hands out again starts with
        // a fresh record.
        blocks_[block] = Block{bytes, alignment};
        return block;
    }
    void do_deallocate(void* block, std::size_t bytes, std::size_t alignment) override {
        const auto found = blocks_.find(block);
        // An unknown address is reported and goes no further: there is no entry to compare with,
        // and upstream_ never handed it out.
        if (found == blocks_.end()) {
            ADD_FAILURE() << "block returned that was not allocated here";
            return;
        }
        EXPECT_EQ(found->second.bytes, bytes);
        EXPECT_EQ(found->second.alignment, alignment);
        blocks_.erase(found);
        upstream_.deallocate(block, bytes, alignment);
    }
    // Equality is identity, because a block is recorded only in the map of the instance that
    // allocated it.
    [[nodiscard]] bool do_is_equal(const memory_resource& other) const noexcept override {
        return this == &other;
    }

    CountingMemoryResource upstream_;
    std::map<void*, Block> blocks_;
};

struct Base {
    virtual ~Base() = default;
    std::uint64_t base_value{1U};
};

struct OtherBase {
    virtual ~OtherBase() = default;
    std::uint8_t other_value{2U};
};

// Larger than either base, and OtherBase does not start at the block's start.
struct Derived final : Base, OtherBase {
    explicit Derived(int* destroyed) : destroyed_{destroyed} {}
    // Counts through a pointer to the test's variable, since the object itself is gone when the
    // test looks.
    ~Derived() override { ++*destroyed_; }
    int* destroyed_;
    std::uint8_t payload[40]{};
};

struct alignas(64) OverAligned {
    std::uint8_t bytes[3]{};
};

struct Throwing {
    Throwing() { throw std::runtime_error{"constructor fails"}; }
};

// The deleter records size and alignment while the type is still Derived, and the conversion to
// OtherBase has to carry them along. Had it used sizeof(OtherBase) instead, the size check in
// CheckingResource would fail.
TEST(SizedAllocatorDeleter, ADerivedObjectThroughABasePointerReturnsItsWholeBlock) {
    CheckingResource resource;
    int destroyed = 0;
    orx::pmr::unique_ptr<Derived> derived = MakeUnique<Derived>(&resource, &destroyed);
    const SizedAllocatorDeleter& deleter = derived.get_deleter();
    EXPECT_EQ(deleter.type_size(), sizeof(Derived));
    EXPECT_EQ(deleter.alignment(), alignof(Derived));
    EXPECT_EQ(deleter.allocator(), &resource);

    orx::pmr::unique_ptr<OtherBase> as_other_base{std::move(derived)};
    // dynamic_cast to void* gives the start of the whole object, static_cast the address of the
    // OtherBase part. They must differ here, or the test could not show that the deleter finds its
    // way back to the block's start.
    ASSERT_NE(static_cast<void*>(as_other_base.get()), dynamic_cast<void*>(as_other_base.get()))
        << "the test needs a base that does not start at the block";
    as_other_base.reset();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(resource.live(), 0U);
}

TEST(SizedAllocatorDeleter, ReturnsTheBlockToItsOwnResourceNotTheDefault) {
    CountingMemoryResource own;
    CountingMemoryResource default_resource;
    const orx::testing::ScopedDefaultResource scoped{&default_resource};
    int destroyed = 0;
    {
        // Converts from a Derived to a Base pointer at once; the inner scope destroys it before
        // the counters are read.
        orx::pmr::unique_ptr<Base> sut = MakeUnique<Derived>(&own, &destroyed);
        EXPECT_EQ(own.blocks_in_use(), 1U);
    }
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(own.blocks_in_use(), 0U);
    EXPECT_EQ(own.bytes_in_use(), 0U);
    // Zero on both counters shows that neither the allocation nor the return went through the
    // default resource.
    EXPECT_EQ(default_resource.allocations(), 0U);
    EXPECT_EQ(default_resource.deallocations(), 0U);
}

TEST(SizedAllocatorDeleter, KeepsTheAlignmentOfOverAlignedTypes) {
    CheckingResource resource;
    orx::pmr::unique_ptr<OverAligned> sut = MakeUnique<OverAligned>(&resource);
    // The members take 3 bytes, but the alignment of 64 also makes sizeof(OverAligned) 64.
    EXPECT_EQ(sut.get_deleter().alignment(), 64U);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(sut.get()) % 64U, 0U);
    sut.reset();
    EXPECT_EQ(resource.live(), 0U);
}

TEST(SizedAllocatorDeleter, AThrowingConstructorGivesTheBlockBack) {
    CountingMemoryResource resource;
    // The caller never receives a pointer whose deleter could clean up, so MakeUnique has to
    // return the block itself. The single allocation below shows that the block had been taken
    // before the constructor threw.
    EXPECT_THROW(static_cast<void>(MakeUnique<Throwing>(&resource)), std::runtime_error);
    EXPECT_EQ(resource.allocations(), 1U);
    EXPECT_EQ(resource.blocks_in_use(), 0U);
}

TEST(SizedAllocatorDeleter, NullIsNoOp) {
    // A default-made deleter has no resource, so calling it with null must not try to reach one.
    const SizedAllocatorDeleter empty;
    EXPECT_EQ(empty.allocator(), nullptr);
    empty(static_cast<Base*>(nullptr));
    const orx::pmr::unique_ptr<Base> none;
    EXPECT_EQ(none.get(), nullptr);
}

}  // namespace
