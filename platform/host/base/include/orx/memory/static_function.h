// StaticFunction<R(Args...), Capacity>: a move-only callable kept in
// `Capacity` bytes of inline storage.
//
// Unlike std::function it never allocates: a callable larger than the storage
// (or over-aligned, or with a throwing move) does not compile. Calling an
// empty StaticFunction throws std::bad_function_call. Not thread-safe: a
// StaticFunction is used by one thread at a time.
#ifndef ORX_MEMORY_STATIC_FUNCTION_H
#define ORX_MEMORY_STATIC_FUNCTION_H

#include <cstddef>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

namespace orx::memory {

template <typename Signature, std::size_t Capacity>
class StaticFunction;

template <typename R, typename... Args, std::size_t Capacity>
class StaticFunction<R(Args...), Capacity> {
  public:
    StaticFunction() noexcept = default;
    StaticFunction(std::nullptr_t) noexcept {}  // NOLINT(google-explicit-constructor)

    template <typename F, typename Fn = std::decay_t<F>,
              typename = std::enable_if_t<!std::is_same_v<Fn, StaticFunction> &&
                                          std::is_invocable_r_v<R, Fn&, Args...>>>
    StaticFunction(F&& callable) {  // NOLINT(google-explicit-constructor)
        static_assert(sizeof(Fn) <= Capacity,
                      "callable does not fit the inline storage of this StaticFunction");
        static_assert(alignof(Fn) <= alignof(std::max_align_t),
                      "callable is over-aligned for the inline storage of this StaticFunction");
        static_assert(std::is_nothrow_move_constructible_v<Fn>,
                      "callable must be nothrow move constructible");
        ::new (static_cast<void*>(storage_)) Fn(std::forward<F>(callable));
        ops_ = &kOps<Fn>;
    }

    StaticFunction(StaticFunction&& other) noexcept { MoveFrom(other); }
    StaticFunction& operator=(StaticFunction&& other) noexcept {
        if (this != &other) {
            Reset();
            MoveFrom(other);
        }
        return *this;
    }
    StaticFunction(const StaticFunction&) = delete;
    StaticFunction& operator=(const StaticFunction&) = delete;
    ~StaticFunction() { Reset(); }

    [[nodiscard]] explicit operator bool() const noexcept { return ops_ != nullptr; }

    R operator()(Args... args) const {
        if (ops_ == nullptr) {
            throw std::bad_function_call{};
        }
        return ops_->invoke(storage_, std::forward<Args>(args)...);
    }

    void Reset() noexcept {
        if (ops_ != nullptr) {
            ops_->destroy(storage_);
            ops_ = nullptr;
        }
    }

  private:
    struct Ops {
        R (*invoke)(void* storage, Args&&... args);
        void (*move)(void* from, void* to) noexcept;
        void (*destroy)(void* storage) noexcept;
    };

    template <typename Fn>
    static constexpr Ops kOps{
        [](void* storage, Args&&... args) -> R {
            return std::invoke(*static_cast<Fn*>(storage), std::forward<Args>(args)...);
        },
        [](void* from, void* to) noexcept {
            ::new (to) Fn(std::move(*static_cast<Fn*>(from)));
            static_cast<Fn*>(from)->~Fn();
        },
        [](void* storage) noexcept { static_cast<Fn*>(storage)->~Fn(); },
    };

    void MoveFrom(StaticFunction& other) noexcept {
        if (other.ops_ != nullptr) {
            other.ops_->move(other.storage_, storage_);
            ops_ = other.ops_;
            other.ops_ = nullptr;
        }
    }

    alignas(std::max_align_t) mutable unsigned char storage_[Capacity]{};
    const Ops* ops_{nullptr};
};

}  // namespace orx::memory

#endif  // ORX_MEMORY_STATIC_FUNCTION_H
