// Tests of ErrorCode, Status and StatusOr.
#include "orx/afw/core/status.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "orx/afw/core/error_code.h"

namespace {

using orx::afw::core::ErrorCode;
using orx::afw::core::Status;
using orx::afw::core::StatusOr;

// What is expected of one code. The same rows drive the tests of ErrorCode, Status and StatusOr,
// so a row added here is checked in all three.
struct CodeCase {
    ErrorCode code;
    const char* name;
    std::int32_t value;
    bool is_error;
};

// The sign decides: negative values are errors, while 0 and the positive kPending are not.
constexpr CodeCase kCodes[] = {
    {ErrorCode::kPending, "kPending", 1, false},
    {ErrorCode::kSuccess, "kSuccess", 0, false},
    {ErrorCode::kFailure, "kFailure", -1, true},
    {ErrorCode::kBadArgument, "kBadArgument", -2, true},
    {ErrorCode::kAccessDenied, "kAccessDenied", -3, true},
    {ErrorCode::kNotImplemented, "kNotImplemented", -4, true},
    {ErrorCode::kBusy, "kBusy", -5, true},
    {ErrorCode::kNotSupported, "kNotSupported", -6, true},
    {ErrorCode::kNotAvailable, "kNotAvailable", -7, true},
    {ErrorCode::kNotFound, "kNotFound", -8, true},
    {ErrorCode::kValueTooLarge, "kValueTooLarge", -9, true},
    {ErrorCode::kBadState, "kBadState", -10, true},
    {ErrorCode::kTimeout, "kTimeout", -11, true},
};

TEST(ErrorCode, ValuesNamesAndErrorness) {
    for (const CodeCase& c : kCodes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(orx::afw::core::ToInt(c.code), c.value);
        EXPECT_EQ(orx::afw::core::ToString(c.code), c.name);
        EXPECT_EQ(orx::afw::core::IsError(c.code), c.is_error);
    }
    // -12 lies just past the last listed code and has no name, which gives an empty text and not a
    // failure.
    EXPECT_TRUE(orx::afw::core::ToString(static_cast<ErrorCode>(-12)).empty());
    // A value without a name still counts as an error when it is negative.
    EXPECT_TRUE(orx::afw::core::IsError(static_cast<ErrorCode>(-100)));
}

TEST(Status, FollowsItsCode) {
    for (const CodeCase& c : kCodes) {
        SCOPED_TRACE(c.name);
        const Status sut{c.code};
        EXPECT_EQ(sut.code(), c.code);
        // ok() means "not an error", so a pending status is ok as well as a successful one.
        EXPECT_EQ(sut.ok(), !c.is_error);
        EXPECT_EQ(sut.IsError(), c.is_error);
        EXPECT_TRUE(sut == Status{c.code});
        EXPECT_FALSE(sut != Status{c.code});
    }
    // Two different errors are unequal: the comparison looks at the code, not just at whether it
    // is an error.
    EXPECT_TRUE(Status{ErrorCode::kFailure} != Status{ErrorCode::kBadState});
}

TEST(StatusOr, HoldsAValueWithSuccess) {
    StatusOr<std::string> sut{std::string{"value"}};
    EXPECT_TRUE(sut.ok());
    EXPECT_EQ(sut.status().code(), ErrorCode::kSuccess);
    EXPECT_EQ(sut.value(), "value");
    EXPECT_EQ(*sut, "value");
    EXPECT_EQ(sut->size(), 5U);
    // value() on a non-const object gives access to the stored string itself, so the change shows
    // in the next read.
    sut.value() += "!";
    EXPECT_EQ(std::move(sut).value(), "value!");
}

TEST(StatusOr, HoldsAnErrorWithoutValue) {
    for (const CodeCase& c : kCodes) {
        // The two codes that are not errors cannot be held without a value;
        // RefusesASuccessStatusWithoutValue covers them.
        if (!c.is_error) {
            continue;
        }
        SCOPED_TRACE(c.name);
        const StatusOr<int> sut{c.code};
        EXPECT_FALSE(sut.ok());
        EXPECT_EQ(sut.status().code(), c.code);
        // Reading a missing value throws through value() and through operator* alike, so neither
        // can hand out an unset int.
        EXPECT_THROW(static_cast<void>(sut.value()), std::logic_error);
        EXPECT_THROW(static_cast<void>(*sut), std::logic_error);
    }
}

// Were this accepted, ok() would be true with no value behind it. kPending is refused for the same
// reason, as it is not an error either.
TEST(StatusOr, RefusesASuccessStatusWithoutValue) {
    EXPECT_THROW(static_cast<void>(StatusOr<int>{ErrorCode::kSuccess}), std::logic_error);
    EXPECT_THROW(static_cast<void>(StatusOr<int>{Status{ErrorCode::kPending}}), std::logic_error);
}

TEST(StatusOr, CarriesMoveOnlyValues) {
    StatusOr<std::unique_ptr<int>> sut{std::make_unique<int>(7)};
    ASSERT_TRUE(sut.ok());
    // A unique_ptr cannot be copied, so the value has to be moved in and moved out; calling
    // value() on an rvalue gives up ownership.
    std::unique_ptr<int> taken = std::move(sut).value();
    EXPECT_EQ(*taken, 7);
}

}  // namespace
