// BoundedMap<K, V> and BoundedSet<T>: sorted associative containers with a
// capacity reserved once from a memory resource.
//
// Elements are kept sorted in one BoundedVector; lookup is a binary search.
// Inserting a new key into a full container throws std::bad_alloc. Keys must
// not be changed through an iterator. Lookup accepts any type comparable with
// the key (a string view for BoundedString keys). Not thread-safe.
#ifndef ORX_MEMORY_BOUNDED_MAP_H
#define ORX_MEMORY_BOUNDED_MAP_H

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <utility>

#include "orx/memory/bounded_vector.h"

namespace orx::memory {

template <typename K, typename V>
class BoundedMap {
  public:
    using key_type = K;
    using mapped_type = V;
    using value_type = std::pair<K, V>;
    using size_type = std::size_t;
    using iterator = value_type*;
    using const_iterator = const value_type*;

    explicit BoundedMap(size_type capacity,
                        pmr::memory_resource* resource = pmr::GetDefaultResource())
        : elements_{capacity, resource} {}

    // Inserts or replaces the value of `key`. Returns the element and whether
    // the key was new.
    template <typename Key, typename Value>
    std::pair<iterator, bool> insert_or_assign(Key&& key, Value&& value) {
        iterator position = LowerBound(key);
        if (position != end() && !(key < position->first)) {
            position->second = std::forward<Value>(value);
            return {position, false};
        }
        return {elements_.emplace(position, std::forward<Key>(key), std::forward<Value>(value)),
                true};
    }

    template <typename Key>
    [[nodiscard]] iterator find(const Key& key) noexcept {
        iterator position = LowerBound(key);
        return (position != end() && !(key < position->first)) ? position : end();
    }
    template <typename Key>
    [[nodiscard]] const_iterator find(const Key& key) const noexcept {
        return const_cast<BoundedMap*>(this)->find(key);
    }
    template <typename Key>
    [[nodiscard]] bool contains(const Key& key) const noexcept {
        return find(key) != end();
    }
    template <typename Key>
    [[nodiscard]] const V& at(const Key& key) const {
        const auto position = find(key);
        if (position == end()) {
            throw std::out_of_range{"BoundedMap key not found"};
        }
        return position->second;
    }
    template <typename Key>
    size_type erase(const Key& key) {
        const auto position = find(key);
        if (position == end()) {
            return 0U;
        }
        elements_.erase(position);
        return 1U;
    }

    [[nodiscard]] size_type size() const noexcept { return elements_.size(); }
    [[nodiscard]] size_type capacity() const noexcept { return elements_.capacity(); }
    [[nodiscard]] bool empty() const noexcept { return elements_.empty(); }
    iterator begin() noexcept { return elements_.begin(); }
    iterator end() noexcept { return elements_.end(); }
    const_iterator begin() const noexcept { return elements_.begin(); }
    const_iterator end() const noexcept { return elements_.end(); }

  private:
    template <typename Key>
    iterator LowerBound(const Key& key) noexcept {
        return std::lower_bound(
            elements_.begin(), elements_.end(), key,
            [](const value_type& element, const Key& k) { return element.first < k; });
    }

    BoundedVector<value_type> elements_;
};

template <typename T>
class BoundedSet {
  public:
    using value_type = T;
    using size_type = std::size_t;
    using const_iterator = const T*;

    explicit BoundedSet(size_type capacity,
                        pmr::memory_resource* resource = pmr::GetDefaultResource())
        : elements_{capacity, resource} {}

    // Inserts `value` unless present; returns whether it was new.
    bool insert(const T& value) {
        T* position = std::lower_bound(elements_.begin(), elements_.end(), value);
        if (position != elements_.end() && !(value < *position)) {
            return false;
        }
        elements_.emplace(position, value);
        return true;
    }
    size_type erase(const T& value) {
        T* position = std::lower_bound(elements_.begin(), elements_.end(), value);
        if (position == elements_.end() || value < *position) {
            return 0U;
        }
        elements_.erase(position);
        return 1U;
    }
    [[nodiscard]] bool contains(const T& value) const noexcept {
        return std::binary_search(elements_.begin(), elements_.end(), value);
    }
    [[nodiscard]] size_type count(const T& value) const noexcept {
        return contains(value) ? 1U : 0U;
    }

    [[nodiscard]] size_type size() const noexcept { return elements_.size(); }
    [[nodiscard]] size_type capacity() const noexcept { return elements_.capacity(); }
    [[nodiscard]] bool empty() const noexcept { return elements_.empty(); }
    const_iterator begin() const noexcept { return elements_.begin(); }
    const_iterator end() const noexcept { return elements_.end(); }

  private:
    BoundedVector<T> elements_;
};

}  // namespace orx::memory

#endif  // ORX_MEMORY_BOUNDED_MAP_H
