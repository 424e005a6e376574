// Tests of "{}" formatting into fixed buffers.
#include "orx/format/format.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "orx/afw/core/error_code.h"
#include "orx/afw/core/signal_property_status.h"
#include "orx/log/logging_level.h"

namespace {

using orx::afw::core::ErrorCode;
using orx::afw::core::SignalPropertyStatusCode;
using orx::format::FormatTo;

// Runs FormatTo on a local buffer and returns the text as a string. Each use also checks that the
// returned length matches the terminated text, so expected texts must stay below 512 characters
// and contain no null character.
template <typename... Args>
std::string Format(std::string_view text, const Args&... args) {
    std::array<char, 512> buffer{};
    const std::size_t length = FormatTo(buffer.data(), buffer.size(), text, args...);
    EXPECT_EQ(length, std::strlen(buffer.data())) << "returned length differs from the text";
    return std::string{buffer.data(), length};
}

// A signed underlying type with a negative value, so that the numeric fallback for enumerations is
// also checked for keeping the sign.
enum class Plain : std::int16_t { kA = -3 };

TEST(FormatTo, PlaceholdersTakeTheValuesInOrder) {
    EXPECT_EQ(Format("a {} b {} c", 1, 2), "a 1 b 2 c");
    EXPECT_EQ(Format("{}{}", "x", 'y'), "xy");
}

TEST(FormatTo, SurplusValuesAreAppendedWithOneSpace) {
    struct Case {
        const char* label;
        // Filled while the table is built, before the loop sets its trace; a length mismatch
        // reported by Format therefore carries no case label.
        std::string actual;
        std::string expected;
    };
    // The space goes in only where it is needed: a text that already ends in one gets no second,
    // and an empty text gets none in front. In "a={}" with 1 and 2, the 1 fills the placeholder
    // and the 2 is appended as " 2".
    const Case cases[] = {
        {"text ends in a space", Format("Initialized status for scan: ", 7),
         "Initialized status for scan: 7"},
        {"text without space", Format("count", 3), "count 3"},
        {"two surplus values", Format("x", 1, 2), "x 1 2"},
        {"after a placeholder", Format("a={}", 1, 2), "a=1 2"},
        {"empty text", Format("", 5), "5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST(FormatTo, PlaceholderWithoutValueIsKept) {
    // One value for two placeholders: the second stays in the output as literal text.
    EXPECT_EQ(Format("a {} b {}", 1), "a 1 b {}");
}

TEST(FormatTo, PlaceholderInsideAValueIsPrintedAsItStands) {
    // Inserted text is not scanned again. If it were, the 5 would land in the braces that came
    // from the first value and the result would be "v=5 w={}".
    EXPECT_EQ(Format("v={} w={}", std::string_view{"{}"}, 5), "v={} w=5");
    EXPECT_EQ(Format("{}", std::string{"{}{}"}), "{}{}");
}

TEST(FormatTo, CutsAt511CharactersInA512ByteBuffer) {
    const std::string long_text(600U, 'x');
    // One byte more than the size given to FormatTo; the mark at index 512 reveals a write past
    // the end.
    std::array<char, 513> buffer{};
    buffer[512] = '#';
    const std::size_t length = FormatTo(buffer.data(), 512U, "{}", long_text);
    // The result is the number of characters stored, 511 plus the terminator in 512 bytes, not the
    // 600 the whole text would need as snprintf would report.
    EXPECT_EQ(length, 511U);
    EXPECT_EQ(buffer[511], '\0');
    EXPECT_EQ(std::strlen(buffer.data()), 511U);
    EXPECT_EQ(buffer[512], '#') << "wrote past the buffer";

    // A value that crosses the end is cut too.
    const std::size_t with_value = FormatTo(buffer.data(), 512U, std::string(505U, 'y'), 1234567);
    // The 505 characters and the separating space take 506 of the 511 places, which leaves five
    // for the digits: 1234567 ends up as 12345.
    EXPECT_EQ(with_value, 511U);
    EXPECT_EQ(std::string(buffer.data()).substr(505U), " 12345");
}

TEST(FormatTo, TinyBuffers) {
    char untouched = '#';
    // With size 0 not even the terminator may be written, so the character keeps its mark.
    EXPECT_EQ(FormatTo(&untouched, 0U, "text {}", 1), 0U);
    EXPECT_EQ(untouched, '#');

    char one = '#';
    // One byte has room for the terminator alone, so the text is empty and its length 0.
    EXPECT_EQ(FormatTo(&one, 1U, "text {}", 1), 0U);
    EXPECT_EQ(one, '\0');
}

TEST(FormatTo, ValueTypes) {
    // Needed for its address alone; the value is never printed.
    int value = 0;
    struct Case {
        const char* label;
        std::string actual;
        std::string expected;
    };
    // The 8-bit integers are usually character types, so they must be told apart from char: 200
    // prints as digits, 'z' as itself. Enumerations print a name where one is known and the number
    // otherwise. The casts on nullptr choose between the C string case, "(null)", and the plain
    // pointer case, "0x0". A real address differs between runs, so just its prefix is compared.
    const Case cases[] = {
        {"ErrorCode by name", Format("{}", ErrorCode::kFailure), "kFailure"},
        {"ErrorCode success", Format("{}", ErrorCode::kSuccess), "kSuccess"},
        {"unknown ErrorCode by number", Format("{}", static_cast<ErrorCode>(-99)), "-99"},
        {"status code by name", Format("{}", SignalPropertyStatusCode::kE2eWrongCRC),
         "kE2eWrongCRC"},
        {"logging level by name", Format("{}", orx::log::LoggingLevel::kWarn), "kWarn"},
        {"enumeration without names", Format("{}", Plain::kA), "-3"},
        {"uint8 as number", Format("{}", std::uint8_t{200}), "200"},
        {"int8 as number", Format("{}", std::int8_t{-5}), "-5"},
        {"char as character", Format("{}", 'z'), "z"},
        {"bool", Format("{} {}", true, false), "true false"},
        {"int64 minimum", Format("{}", INT64_MIN), "-9223372036854775808"},
        {"uint64 maximum", Format("{}", UINT64_MAX), "18446744073709551615"},
        {"double shortest", Format("{}", 0.1), "0.1"},
        {"float shortest", Format("{}", 1.5F), "1.5"},
        {"null C string", Format("{}", static_cast<const char*>(nullptr)), "(null)"},
        {"null pointer", Format("{}", static_cast<const int*>(nullptr)), "0x0"},
        {"pointer in hex", Format("{}", &value).substr(0U, 2U), "0x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.actual, c.expected);
    }
}

}  // namespace
