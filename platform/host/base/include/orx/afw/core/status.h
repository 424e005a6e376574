// Status and StatusOr<T>: results as values.
//
// A Status holds one ErrorCode. StatusOr<T> holds either a value (with status
// kSuccess or another non-error code) or an error Status, never both. Both are
// [[nodiscard]]: a dropped result is a compile warning, hence an error here.
// Reading the value of an error StatusOr throws std::logic_error: that is a
// programming fault of the caller, who must test ok() first.
#ifndef ORX_AFW_CORE_STATUS_H
#define ORX_AFW_CORE_STATUS_H

#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "orx/afw/core/error_code.h"

namespace orx::afw::core {

class [[nodiscard]] Status {
  public:
    // Implicit on purpose: `return ErrorCode::kFailure;` reads well.
    constexpr Status(ErrorCode code) noexcept
        : code_{code} {}  // NOLINT(google-explicit-constructor)

    [[nodiscard]] constexpr ErrorCode code() const noexcept { return code_; }
    [[nodiscard]] constexpr bool ok() const noexcept { return !core::IsError(code_); }
    [[nodiscard]] constexpr bool IsError() const noexcept { return core::IsError(code_); }

    friend constexpr bool operator==(Status a, Status b) noexcept { return a.code_ == b.code_; }
    friend constexpr bool operator!=(Status a, Status b) noexcept { return a.code_ != b.code_; }

  private:
    ErrorCode code_;
};

template <typename T>
class [[nodiscard]] StatusOr {
  public:
    using value_type = T;

    // A value, with status kSuccess.
    StatusOr(const T& value) : status_{ErrorCode::kSuccess}, value_{value} {}  // NOLINT
    StatusOr(T&& value) noexcept(std::is_nothrow_move_constructible_v<T>)      // NOLINT
        : status_{ErrorCode::kSuccess}, value_{std::move(value)} {}

    // An error. A non-error status without a value is refused: it would hide a
    // missing value behind a success code.
    StatusOr(Status status) : status_{status} {  // NOLINT(google-explicit-constructor)
        if (!status.IsError()) {
            throw std::logic_error("StatusOr constructed from a non-error status without a value");
        }
    }
    StatusOr(ErrorCode code)  // NOLINT(google-explicit-constructor,
                              // cppcoreguidelines-pro-type-member-init)
        : StatusOr(Status{code}) {}

    [[nodiscard]] Status status() const noexcept { return status_; }
    [[nodiscard]] bool ok() const noexcept { return value_.has_value(); }

    [[nodiscard]] const T& value() const& { return Checked(); }
    [[nodiscard]] T& value() & { return Checked(); }
    [[nodiscard]] T&& value() && { return std::move(Checked()); }

    const T& operator*() const& { return Checked(); }
    T& operator*() & { return Checked(); }
    const T* operator->() const { return &Checked(); }
    T* operator->() { return &Checked(); }

  private:
    T& Checked() {
        if (!value_) {
            throw std::logic_error("value() called on a StatusOr holding an error");
        }
        return *value_;
    }
    const T& Checked() const {
        if (!value_) {
            throw std::logic_error("value() called on a StatusOr holding an error");
        }
        return *value_;
    }

    Status status_;
    std::optional<T> value_;
};

}  // namespace orx::afw::core

#endif  // ORX_AFW_CORE_STATUS_H
