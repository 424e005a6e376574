// span<T>: a view of `size` contiguous elements, like C++20's std::span with a
// dynamic extent. It owns nothing; the viewed memory must outlive it.
#ifndef ORX_MEMORY_SPAN_H
#define ORX_MEMORY_SPAN_H

#include <array>
#include <cstddef>
#include <type_traits>

namespace orx::memory {

template <typename T>
class span {
  public:
    using element_type = T;
    using value_type = std::remove_cv_t<T>;
    using size_type = std::size_t;
    using iterator = T*;

    constexpr span() noexcept = default;
    constexpr span(T* data, size_type size) noexcept : data_{data}, size_{size} {}
    template <std::size_t N>
    constexpr span(T (&array)[N]) noexcept : data_{array}, size_{N} {}  // NOLINT
    template <typename U, std::size_t N,
              typename = std::enable_if_t<std::is_convertible_v<U (*)[], T (*)[]>>>
    constexpr span(std::array<U, N>& array) noexcept : data_{array.data()}, size_{N} {}  // NOLINT
    template <typename U, std::size_t N,
              typename = std::enable_if_t<std::is_convertible_v<const U (*)[], T (*)[]>>>
    constexpr span(const std::array<U, N>& array) noexcept  // NOLINT
        : data_{array.data()}, size_{N} {}
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U (*)[], T (*)[]>>>
    constexpr span(const span<U>& other) noexcept  // NOLINT
        : data_{other.data()}, size_{other.size()} {}

    [[nodiscard]] constexpr T* data() const noexcept { return data_; }
    [[nodiscard]] constexpr size_type size() const noexcept { return size_; }
    [[nodiscard]] constexpr size_type size_bytes() const noexcept { return size_ * sizeof(T); }
    [[nodiscard]] constexpr bool empty() const noexcept { return size_ == 0U; }
    constexpr T& operator[](size_type index) const noexcept { return data_[index]; }
    constexpr iterator begin() const noexcept { return data_; }
    constexpr iterator end() const noexcept { return data_ + size_; }
    [[nodiscard]] constexpr span subspan(size_type offset, size_type count) const noexcept {
        return {data_ + offset, count};
    }

  private:
    T* data_{nullptr};
    size_type size_{0U};
};

}  // namespace orx::memory

#endif  // ORX_MEMORY_SPAN_H
