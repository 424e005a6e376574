// BoundedVector<T>: a vector whose capacity is reserved once, from a memory
// resource, and never grows.
//
// Appending to a full vector throws std::bad_alloc instead of reallocating:
// the capacity is part of the design, not a hint. reserve() allocates only on
// a vector without storage; asking for more than an existing capacity throws
// std::bad_alloc too. Not thread-safe.
#ifndef ORX_MEMORY_BOUNDED_VECTOR_H
#define ORX_MEMORY_BOUNDED_VECTOR_H

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "orx/pmr/memory_resource.h"

namespace orx::memory {

template <typename T>
class BoundedVector {
  public:
    using value_type = T;
    using size_type = std::size_t;
    using iterator = T*;
    using const_iterator = const T*;
    using reference = T&;
    using const_reference = const T&;

    explicit BoundedVector(pmr::memory_resource* resource = pmr::GetDefaultResource()) noexcept
        : resource_{resource} {}
    explicit BoundedVector(size_type capacity,
                           pmr::memory_resource* resource = pmr::GetDefaultResource())
        : resource_{resource} {
        reserve(capacity);
    }

    BoundedVector(const BoundedVector& other) : resource_{other.resource_} {
        reserve(other.capacity_);
        for (const T& element : other) {
            push_back(element);
        }
    }
    BoundedVector& operator=(const BoundedVector& other) {
        if (this != &other) {
            BoundedVector copy{other};
            swap(copy);
        }
        return *this;
    }
    BoundedVector(BoundedVector&& other) noexcept
        : resource_{other.resource_},
          data_{std::exchange(other.data_, nullptr)},
          size_{std::exchange(other.size_, 0U)},
          capacity_{std::exchange(other.capacity_, 0U)} {}
    BoundedVector& operator=(BoundedVector&& other) noexcept {
        if (this != &other) {
            Release();
            resource_ = other.resource_;
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0U);
            capacity_ = std::exchange(other.capacity_, 0U);
        }
        return *this;
    }
    ~BoundedVector() { Release(); }

    void swap(BoundedVector& other) noexcept {
        std::swap(resource_, other.resource_);
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

    // Allocates room for `capacity` elements once; later calls may only ask
    // for what is there already.
    void reserve(size_type capacity) {
        if (capacity <= capacity_) {
            return;
        }
        if (data_ != nullptr) {
            throw std::bad_alloc{};
        }
        data_ = static_cast<T*>(resource_->allocate(capacity * sizeof(T), alignof(T)));
        capacity_ = capacity;
    }

    template <typename... Args>
    T& emplace_back(Args&&... args) {
        if (size_ == capacity_) {
            throw std::bad_alloc{};
        }
        T* slot = ::new (static_cast<void*>(data_ + size_)) T(std::forward<Args>(args)...);
        ++size_;
        return *slot;
    }
    void push_back(const T& value) { emplace_back(value); }
    void push_back(T&& value) { emplace_back(std::move(value)); }

    // Replaces the contents with copies of the `count` elements at `first`,
    // which must not lie in this vector. Throws std::bad_alloc, leaving the
    // vector as it was, when `count` exceeds the capacity.
    void assign(const T* first, size_type count) {
        if (count > capacity_) {
            throw std::bad_alloc{};
        }
        clear();
        if constexpr (std::is_trivially_copyable_v<T>) {
            if (count != 0U) {
                std::memcpy(static_cast<void*>(data_), first, count * sizeof(T));
            }
            size_ = count;
        } else {
            for (size_type i = 0U; i < count; ++i) {
                emplace_back(first[i]);
            }
        }
    }

    // Replaces the contents with `count` copies of `value`, which must not lie
    // in this vector. Throws std::bad_alloc, leaving the vector as it was,
    // when `count` exceeds the capacity.
    void assign(size_type count, const T& value) {
        if (count > capacity_) {
            throw std::bad_alloc{};
        }
        clear();
        if constexpr (std::is_trivially_copyable_v<T>) {
            std::uninitialized_fill_n(data_, count, value);
            size_ = count;
        } else {
            for (size_type i = 0U; i < count; ++i) {
                emplace_back(value);
            }
        }
    }

    // Sets the size to `count` without writing the elements: the caller
    // writes every element below `count` before anything reads it. For
    // element types that need no construction only. Throws std::bad_alloc,
    // leaving the vector as it was, when `count` exceeds the capacity.
    void resize_for_overwrite(size_type count) {
        static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                      "elements that need construction cannot be left unwritten");
        if (count > capacity_) {
            throw std::bad_alloc{};
        }
        size_ = count;
    }

    void pop_back() noexcept {
        --size_;
        data_[size_].~T();
    }
    void clear() noexcept {
        if constexpr (std::is_trivially_destructible_v<T>) {
            size_ = 0U;
        } else {
            while (size_ != 0U) {
                pop_back();
            }
        }
    }
    // Removes the element at `position`, keeping the order of the others.
    iterator erase(const_iterator position) {
        const auto index = static_cast<size_type>(position - data_);
        for (size_type i = index; i + 1U < size_; ++i) {
            data_[i] = std::move(data_[i + 1U]);
        }
        pop_back();
        return data_ + index;
    }
    // Inserts before `position`, keeping the order; throws std::bad_alloc when full.
    template <typename... Args>
    iterator emplace(const_iterator position, Args&&... args) {
        const auto index = static_cast<size_type>(position - data_);
        emplace_back(std::forward<Args>(args)...);
        for (size_type i = size_ - 1U; i > index; --i) {
            std::swap(data_[i], data_[i - 1U]);
        }
        return data_ + index;
    }

    [[nodiscard]] size_type size() const noexcept { return size_; }
    [[nodiscard]] size_type capacity() const noexcept { return capacity_; }
    [[nodiscard]] bool empty() const noexcept { return size_ == 0U; }
    [[nodiscard]] bool full() const noexcept { return size_ == capacity_; }
    [[nodiscard]] pmr::memory_resource* resource() const noexcept { return resource_; }

    T* data() noexcept { return data_; }
    const T* data() const noexcept { return data_; }
    T& operator[](size_type index) noexcept { return data_[index]; }
    const T& operator[](size_type index) const noexcept { return data_[index]; }
    T& at(size_type index) { return data_[Checked(index)]; }
    const T& at(size_type index) const { return data_[Checked(index)]; }
    T& front() noexcept { return data_[0]; }
    const T& front() const noexcept { return data_[0]; }
    T& back() noexcept { return data_[size_ - 1U]; }
    const T& back() const noexcept { return data_[size_ - 1U]; }

    iterator begin() noexcept { return data_; }
    iterator end() noexcept { return data_ + size_; }
    const_iterator begin() const noexcept { return data_; }
    const_iterator end() const noexcept { return data_ + size_; }

  private:
    size_type Checked(size_type index) const {
        if (index >= size_) {
            throw std::out_of_range{"BoundedVector index out of range"};
        }
        return index;
    }
    void Release() noexcept {
        clear();
        if (data_ != nullptr) {
            resource_->deallocate(data_, capacity_ * sizeof(T), alignof(T));
            data_ = nullptr;
            capacity_ = 0U;
        }
    }

    pmr::memory_resource* resource_;
    T* data_{nullptr};
    size_type size_{0U};
    size_type capacity_{0U};
};

}  // namespace orx::memory

#endif  // ORX_MEMORY_BOUNDED_VECTOR_H
