// propagate_const<P>: a pointer-like wrapper through which a const owner sees
// a const pointee (const operations of a handle see a const implementation).
#ifndef ORX_MEMORY_PROPAGATE_CONST_H
#define ORX_MEMORY_PROPAGATE_CONST_H

#include <memory>
#include <type_traits>
#include <utility>

namespace orx::memory {

template <typename P>
class propagate_const {
  public:
    using element_type = std::remove_reference_t<decltype(*std::declval<P&>())>;

    constexpr propagate_const() = default;
    constexpr propagate_const(P pointer) noexcept(
        std::is_nothrow_move_constructible_v<P>)  // NOLINT
        : pointer_{std::move(pointer)} {}
    propagate_const(propagate_const&&) noexcept = default;
    propagate_const& operator=(propagate_const&&) noexcept = default;
    propagate_const(const propagate_const&) = delete;
    propagate_const& operator=(const propagate_const&) = delete;
    ~propagate_const() = default;

    element_type* get() noexcept { return Raw(); }
    const element_type* get() const noexcept { return Raw(); }
    element_type* operator->() noexcept { return Raw(); }
    const element_type* operator->() const noexcept { return Raw(); }
    element_type& operator*() noexcept { return *Raw(); }
    const element_type& operator*() const noexcept { return *Raw(); }
    explicit operator bool() const noexcept { return static_cast<bool>(pointer_); }

    P& get_underlying() noexcept { return pointer_; }
    const P& get_underlying() const noexcept { return pointer_; }

  private:
    element_type* Raw() const noexcept {
        if constexpr (std::is_pointer_v<P>) {
            return pointer_;
        } else {
            return pointer_.get();
        }
    }

    P pointer_{};
};

}  // namespace orx::memory

#endif  // ORX_MEMORY_PROPAGATE_CONST_H
