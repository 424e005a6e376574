// Result codes of the application framework.
//
// Every fallible framework operation returns an ErrorCode (or a Status holding
// one). A code below zero is an error; kSuccess and kPending are not.
#ifndef ORX_AFW_CORE_ERROR_CODE_H
#define ORX_AFW_CORE_ERROR_CODE_H

#include <cstdint>
#include <string_view>

namespace orx::afw::core {

enum class ErrorCode : std::int32_t {
    kPending = 1,          // accepted, the result comes later
    kSuccess = 0,          // done
    kFailure = -1,         // failed for a reason not listed below
    kBadArgument = -2,     // an argument is invalid: fix the call
    kAccessDenied = -3,    // the caller may not do this
    kNotImplemented = -4,  // the operation has no implementation (e.g. a detached property)
    kBusy = -5,            // try again later
    kNotSupported = -6,    // the object cannot do this at all
    kNotAvailable = -7,    // the data or service is not there (yet)
    kNotFound = -8,        // what was named does not exist
    kValueTooLarge = -9,   // a value or a count exceeds a fixed capacity
    kBadState = -10,       // the object is not in a state that allows the call
    kTimeout = -11,        // the operation did not finish in time
};

[[nodiscard]] constexpr bool IsError(ErrorCode code) noexcept {
    return static_cast<std::int32_t>(code) < 0;
}

[[nodiscard]] constexpr std::int32_t ToInt(ErrorCode code) noexcept {
    return static_cast<std::int32_t>(code);
}

// The enumerator's name ("kFailure"), or "ErrorCode(<n>)" for other values is
// left to the formatter; this returns an empty view for unknown values.
[[nodiscard]] std::string_view ToString(ErrorCode code) noexcept;

}  // namespace orx::afw::core

#endif  // ORX_AFW_CORE_ERROR_CODE_H
