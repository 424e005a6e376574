// Tests of the fixed-capacity containers: BoundedVector, BoundedString,
// BoundedMap and BoundedSet.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orx/memory/bounded_map.h"
#include "orx/memory/bounded_set.h"
#include "orx/memory/bounded_string.h"
#include "orx/memory/bounded_vector.h"
#include "orx/testing/counting_memory_resource.h"

namespace {

using orx::memory::BoundedMap;
using orx::memory::BoundedSet;
using orx::memory::BoundedString;
using orx::memory::BoundedVector;
using orx::testing::CountingMemoryResource;

// Counts live objects, to prove that every element is destroyed exactly once.
struct Tracked {
    // Shared by all tests that use the type, so each of them must destroy its elements before it
    // ends, or the next one starts from a wrong count.
    static int live;
    int value;
    explicit Tracked(int v) : value{v} { ++live; }
    Tracked(const Tracked& other) : value{other.value} { ++live; }
    // A moved-from object still runs its destructor later, so the new object must add one of its
    // own. Without this the count would fall below zero.
    Tracked(Tracked&& other) noexcept : value{other.value} { ++live; }
    // Assignment changes the value of an object that is already counted, so the count stays as it
    // is.
    Tracked& operator=(const Tracked&) = default;
    Tracked& operator=(Tracked&&) noexcept = default;
    ~Tracked() { --live; }
};
int Tracked::live = 0;

// Copies the values into plain ints, so that one comparison covers both content and order. It
// reads by reference and creates no Tracked, which leaves the live count alone.
std::vector<int> Values(const BoundedVector<Tracked>& vector) {
    std::vector<int> values;
    for (const Tracked& t : vector) {
        values.push_back(t.value);
    }
    return values;
}

TEST(BoundedVector, AppendingPastCapacityThrowsAndKeepsTheElements) {
    CountingMemoryResource resource;
    BoundedVector<int> sut{2U, &resource};
    sut.push_back(1);
    sut.push_back(2);
    EXPECT_TRUE(sut.full());
    // Both ways in are tried on the full vector: appending, and inserting at the front, which
    // would have to shift elements. The checks below show that the shift had not begun when the
    // exception was thrown.
    EXPECT_THROW(sut.push_back(3), std::bad_alloc);
    EXPECT_THROW(sut.emplace(sut.begin(), 0), std::bad_alloc);
    EXPECT_EQ(sut.size(), 2U);
    EXPECT_EQ(sut[0], 1);
    EXPECT_EQ(sut[1], 2);
    EXPECT_EQ(resource.allocations(), 1U) << "a full vector must not reallocate";
}

TEST(BoundedVector, ReservesOnce) {
    CountingMemoryResource resource;
    // Without a capacity the constructor takes no memory. The first reserve() takes the one block
    // and fixes the capacity.
    BoundedVector<int> sut{&resource};
    EXPECT_EQ(resource.allocations(), 0U);
    sut.reserve(4U);
    EXPECT_EQ(resource.allocations(), 1U);
    EXPECT_EQ(sut.capacity(), 4U);
    sut.reserve(3U);  // within the capacity: nothing to do
    sut.reserve(4U);
    EXPECT_EQ(resource.allocations(), 1U);
    // Once the block exists, a larger request throws rather than moving the elements to a new
    // block, and the old capacity stays in force.
    EXPECT_THROW(sut.reserve(5U), std::bad_alloc);
    EXPECT_EQ(sut.capacity(), 4U);
    EXPECT_EQ(resource.allocations(), 1U);
}

TEST(BoundedVector, ReturnsItsBlockAndDestroysEachElementOnce) {
    CountingMemoryResource resource;
    {
        BoundedVector<Tracked> sut{3U, &resource};
        sut.emplace_back(1);
        sut.emplace_back(2);
        sut.emplace_back(3);
        EXPECT_EQ(Tracked::live, 3);
        // Erasing the front element moves 2 and 3 down one place. However many moves that takes,
        // the net effect must be one live object fewer.
        sut.erase(sut.begin());
        EXPECT_EQ(Tracked::live, 2);
        EXPECT_EQ(Values(sut), (std::vector<int>{2, 3}));
        sut.pop_back();
        EXPECT_EQ(Tracked::live, 1);
    }
    // One element was still in the vector at the end of the block, so the step from 1 to 0 is the
    // work of the vector's destructor.
    EXPECT_EQ(Tracked::live, 0);
    EXPECT_EQ(resource.blocks_in_use(), 0U);
    EXPECT_EQ(resource.bytes_in_use(), 0U);
}

TEST(BoundedVector, EmplaceAndEraseKeepTheOrder) {
    BoundedVector<Tracked> sut{5U};
    sut.emplace_back(1);
    sut.emplace_back(3);
    // Covers the middle, the front and the end in turn: {1, 3} becomes {1, 2, 3}, then {0, 1, 2,
    // 3}, then {0, 1, 2, 3, 4}, which fills the capacity of 5.
    sut.emplace(sut.begin() + 1, 2);
    sut.emplace(sut.begin(), 0);
    sut.emplace(sut.end(), 4);
    EXPECT_EQ(Values(sut), (std::vector<int>{0, 1, 2, 3, 4}));
    sut.erase(sut.begin() + 2);
    EXPECT_EQ(Values(sut), (std::vector<int>{0, 1, 3, 4}));
    // Erasing the last element leaves nothing to shift, the edge case next to the erase from the
    // middle above.
    sut.erase(sut.end() - 1);
    EXPECT_EQ(Values(sut), (std::vector<int>{0, 1, 3}));
}

TEST(BoundedVector, ResizeForOverwriteKeepsWhatTheStorageHeldOrThrows) {
    BoundedVector<int> numbers{3U};
    // Gives all three slots a known value first. clear() only sets the size to zero for ints, so
    // growing to 2 brings back {5, 5}, and writing 6 into slot 1 makes {5, 6}. Slot 0 is the one
    // that proves nothing was overwritten.
    numbers.assign(3U, 5);
    numbers.clear();
    numbers.resize_for_overwrite(2U);
    ASSERT_EQ(numbers.size(), 2U);
    numbers[1] = 6;
    EXPECT_EQ(std::vector<int>(numbers.begin(), numbers.end()), (std::vector<int>{5, 6}));
    // 4 exceeds the capacity of 3. The size must stay at 2, since a larger one would expose memory
    // beyond the block.
    EXPECT_THROW(numbers.resize_for_overwrite(4U), std::bad_alloc);
    EXPECT_EQ(numbers.size(), 2U);
    numbers.resize_for_overwrite(0U);
    EXPECT_TRUE(numbers.empty());
}

TEST(BoundedVector, AssignReplacesTheContentsOrThrowsAndKeepsThem) {
    BoundedVector<int> numbers{3U};
    numbers.push_back(9);
    const int three[] = {1, 2, 3};
    // The form with a pointer and a count. It replaces the 9 rather than appending to it,
    // otherwise three more values would not fit.
    numbers.assign(three, 3U);
    EXPECT_EQ(std::vector<int>(numbers.begin(), numbers.end()), (std::vector<int>{1, 2, 3}));
    // Starts at the second array element and takes one, so {1, 2, 3} shrinks to {2}.
    numbers.assign(three + 1, 1U);
    EXPECT_EQ(std::vector<int>(numbers.begin(), numbers.end()), (std::vector<int>{2}));
    const int four[] = {4, 5, 6, 7};
    // The count is checked before the old contents are given up, so the vector still holds {2}
    // after the exception.
    EXPECT_THROW(numbers.assign(four, 4U), std::bad_alloc);
    EXPECT_EQ(std::vector<int>(numbers.begin(), numbers.end()), (std::vector<int>{2}));

    // The form with a count and a value: two copies of 8. It must keep the old contents on failure
    // just as the pointer form does.
    numbers.assign(2U, 8);
    EXPECT_EQ(std::vector<int>(numbers.begin(), numbers.end()), (std::vector<int>{8, 8}));
    EXPECT_THROW(numbers.assign(4U, 0), std::bad_alloc);
    EXPECT_EQ(std::vector<int>(numbers.begin(), numbers.end()), (std::vector<int>{8, 8}));

    // Elements that are not trivially copyable are copied one by one.
    BoundedVector<std::string> texts{2U};
    // One string is in place before two arrive, so the assignment meets both a slot in use and an
    // unused one.
    texts.push_back("old");
    const std::string two[] = {"a fairly long text, kept on the heap", "b"};
    texts.assign(two, 2U);
    ASSERT_EQ(texts.size(), 2U);
    EXPECT_EQ(texts[0], two[0]);
    EXPECT_EQ(texts[1], "b");
    // Going from two strings to one must also remove the second, which the size check shows.
    texts.assign(1U, two[0]);
    ASSERT_EQ(texts.size(), 1U);
    EXPECT_EQ(texts[0], two[0]);
}

TEST(BoundedVector, AtChecksTheIndex) {
    BoundedVector<int> sut{2U};
    sut.push_back(7);
    EXPECT_EQ(sut.at(0U), 7);
    // Index 1 lies within the capacity of 2 but past the size of 1. The check is against the size,
    // so an unused slot cannot be read.
    EXPECT_THROW(static_cast<void>(sut.at(1U)), std::out_of_range);
}

TEST(BoundedVector, CopyHasItsOwnStorageAndMoveStealsIt) {
    CountingMemoryResource resource;
    BoundedVector<int> original{3U, &resource};
    original.push_back(1);

    BoundedVector<int> copy{original};
    // The second allocation is counted on the same resource, so the copy draws on its source's
    // resource and not on the default one. It also takes over the capacity of 3, not just the size
    // of 1.
    EXPECT_EQ(resource.allocations(), 2U);
    EXPECT_EQ(copy.capacity(), 3U);
    copy.push_back(2);
    EXPECT_EQ(original.size(), 1U);

    // The address is saved before the move, since the source no longer has it afterwards.
    const int* storage = original.data();
    BoundedVector<int> moved{std::move(original)};
    EXPECT_EQ(moved.data(), storage);
    EXPECT_EQ(resource.allocations(), 2U);
    EXPECT_EQ(original.capacity(), 0U);  // NOLINT(bugprone-use-after-move): moved-from is empty

    moved = copy;
    EXPECT_EQ(moved.size(), 2U);
    // One block belongs to the copy and one to the assigned vector; the moved-from original holds
    // none. A third block would be the storage that the assignment replaced.
    EXPECT_EQ(resource.blocks_in_use(), 2U) << "the replaced storage must be returned";
}

TEST(BoundedString, HoldsTextUpToItsCapacity) {
    BoundedString sut{"FS", 4U};
    EXPECT_EQ(sut.capacity(), 4U);
    // 2 + 2 characters fill the capacity of 4 exactly. c_str() still ends correctly, so the
    // terminator is not charged against the capacity.
    sut.append("RL");
    EXPECT_EQ(sut, std::string_view{"FSRL"});
    EXPECT_STREQ(sut.c_str(), "FSRL");
    EXPECT_THROW(sut.append("X"), std::bad_alloc);
    EXPECT_EQ(sut.view(), "FSRL");

    // Without a capacity argument the text's own length is used, which leaves no room to append.
    const BoundedString sized_to_text{"FSRL"};
    EXPECT_EQ(sized_to_text.capacity(), 4U);
    const BoundedString empty;
    EXPECT_TRUE(empty.empty());
    // c_str() gives a readable empty text even for a string that was built without any, so callers
    // need no null check.
    EXPECT_STREQ(empty.c_str(), "");
}

TEST(BoundedString, ComparesByContent) {
    // Capacity 10 against 3 for the same text: the spare room must not affect equality or order.
    const BoundedString a{"ABC", 10U};
    const BoundedString b{"ABC"};
    const BoundedString c{"ABD"};
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    EXPECT_TRUE(a != c);
    EXPECT_TRUE(a < c);
    // The first differing character decides, so the longer "ABC" comes before "B". When one text
    // is the start of the other, the shorter comes first, as with "AB" below.
    EXPECT_TRUE(a < std::string_view{"B"});
    EXPECT_TRUE(std::string_view{"AB"} < a);
    EXPECT_TRUE(a == std::string_view{"ABC"});
}

TEST(BoundedMap, KeepsKeysSortedWhateverTheInsertionOrder) {
    BoundedMap<int, char> sut{4U};
    // The keys arrive as 3, 1, 4, 2, so they go in at the end, the front, the end again and the
    // middle. Each is new, which is why insertion is reported every time.
    for (const auto& [key, value] : {std::pair{3, 'c'}, {1, 'a'}, {4, 'd'}, {2, 'b'}}) {
        EXPECT_TRUE(sut.insert_or_assign(key, value).second);
    }
    std::string values;
    // Starts below the smallest key, so that the first comparison holds too.
    int previous = 0;
    for (const auto& [key, value] : sut) {
        EXPECT_LT(previous, key);
        previous = key;
        values += value;
    }
    EXPECT_EQ(values, "abcd");
}

TEST(BoundedMap, InsertingANewKeyIntoAFullMapThrowsButReplacingWorks) {
    CountingMemoryResource resource;
    BoundedMap<int, int> sut{2U, &resource};
    sut.insert_or_assign(1, 10);
    sut.insert_or_assign(2, 20);
    EXPECT_THROW(sut.insert_or_assign(3, 30), std::bad_alloc);
    // The key exists, so its value is replaced in place and no free slot is needed. The full map
    // accepts this although it has just refused key 3.
    const auto [position, inserted] = sut.insert_or_assign(2, 21);
    EXPECT_FALSE(inserted);
    EXPECT_EQ(position->second, 21);
    EXPECT_EQ(sut.size(), 2U);
    EXPECT_EQ(sut.at(2), 21);
    EXPECT_EQ(resource.allocations(), 1U);
}

TEST(BoundedMap, LooksUpStringKeysByStringView) {
    // Lookups may pass a string_view, so a caller need not build a BoundedString, and perhaps
    // allocate, just to ask for a key.
    BoundedMap<BoundedString, bool> sut{3U};
    sut.insert_or_assign(BoundedString{"FSRL"}, true);
    sut.insert_or_assign(BoundedString{"FSRR"}, false);
    sut.insert_or_assign(BoundedString{"AAAA"}, false);

    EXPECT_TRUE(sut.contains(std::string_view{"FSRL"}));
    EXPECT_TRUE(sut.find(std::string_view{"FSRL"})->second);
    // A text that is only the start of a key, or longer than one, must not match. Both lie next to
    // "FSRL" in the sort order, where a sloppy comparison would show.
    EXPECT_FALSE(sut.contains(std::string_view{"FSR"}));
    EXPECT_FALSE(sut.contains(std::string_view{"FSRLX"}));
    EXPECT_EQ(sut.find(std::string_view{"ZZZZ"}), sut.end());
    EXPECT_TRUE(sut.contains(BoundedString{"FSRR"}));
    // "AAAA" went in last but sorts first.
    EXPECT_EQ(sut.begin()->first, std::string_view{"AAAA"});
    EXPECT_THROW(static_cast<void>(sut.at(std::string_view{"none"})), std::out_of_range);
}

TEST(BoundedMap, EraseRemovesOnlyTheKey) {
    BoundedMap<int, int> sut{3U};
    sut.insert_or_assign(1, 1);
    sut.insert_or_assign(2, 2);
    sut.insert_or_assign(3, 3);
    EXPECT_EQ(sut.erase(2), 1U);
    // The result is the number of entries removed, so erasing an absent key gives 0 and is no
    // error.
    EXPECT_EQ(sut.erase(2), 0U);
    EXPECT_FALSE(sut.contains(2));
    EXPECT_TRUE(sut.contains(1));
    EXPECT_TRUE(sut.contains(3));
    // The freed slot takes a new key.
    EXPECT_TRUE(sut.insert_or_assign(0, 0).second);
    // Key 0 is smaller than the remaining 1 and 3, so it goes to the front and not into the gap
    // that 2 left.
    EXPECT_EQ(sut.begin()->first, 0);
}

TEST(BoundedSet, KeepsEachValueOnceInOrder) {
    BoundedSet<int> sut{3U};
    EXPECT_TRUE(sut.insert(5));
    EXPECT_TRUE(sut.insert(1));
    EXPECT_FALSE(sut.insert(5));
    EXPECT_TRUE(sut.insert(3));
    EXPECT_EQ(std::vector<int>(sut.begin(), sut.end()), (std::vector<int>{1, 3, 5}));
    EXPECT_FALSE(sut.insert(3)) << "a duplicate in a full set is no error";
    // The set is full with 1, 3 and 5. Looking for the value comes before checking for room, so 3
    // is merely refused while the new value 4 throws.
    EXPECT_THROW(sut.insert(4), std::bad_alloc);
    EXPECT_EQ(sut.count(3), 1U);
    EXPECT_EQ(sut.count(4), 0U);
    EXPECT_EQ(sut.erase(3), 1U);
    EXPECT_EQ(sut.erase(3), 0U);
    EXPECT_FALSE(sut.contains(3));
}

TEST(BoundedSet, ZeroCapacityAllocatesNothing) {
    CountingMemoryResource resource;
    // Zero is a valid capacity: the set behaves as both empty and full, and the failed insert must
    // not fetch memory either.
    BoundedSet<int> sut{0U, &resource};
    EXPECT_TRUE(sut.empty());
    EXPECT_THROW(sut.insert(1), std::bad_alloc);
    EXPECT_EQ(resource.allocations(), 0U);
}

}  // namespace
