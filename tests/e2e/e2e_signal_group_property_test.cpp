// The E2E group property passes each constructor argument to the base in its
// place: the value, raw and subscribers-changed functions are the ones that
// run, and detaching drops them.
#include "orx/e2e/e2e_signal_group_property.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using orx::afw::core::ErrorCode;
using orx::afw::core::NotificationConfiguration;
using orx::afw::core::SignalPropertyStatus;
using orx::afw::core::SignalPropertyStatusCode;

struct Record {
    std::uint8_t counter;
};

// The property's functions write here through a plain pointer, so this object must outlive the
// property.
struct Calls {
    int get_value = 0;
    int get_raw = 0;
    std::vector<NotificationConfiguration::When> subscribers;
};

using Property = orx::e2e::E2ESignalGroupProperty<Record>;

// Builds the property with functions that leave a distinct trace each. The functions for setting
// are left empty on purpose, so that set and set_raw can be seen to report kNotImplemented.
Property MakeProperty(Calls* calls, std::uint8_t* bytes) {
    return Property{
        nullptr,
        "Client.group",
        true,
        [calls](Record* record, SignalPropertyStatus* status) {
            ++calls->get_value;
            record->counter = 7;
            // A caller may ask for the value without a status, so the pointer is tested before
            // use.
            if (status != nullptr) {
                status->status_code_ = SignalPropertyStatusCode::kE2eRepeated;
            }
            // A failure code beside a filled record is an unusual pair, so it can only have come
            // from this function.
            return ErrorCode::kFailure;
        },
        {},
        [calls, bytes](orx::memory::span<const std::uint8_t>& span, SignalPropertyStatus*) {
            ++calls->get_raw;
            // The span refers to the caller's two bytes without copying them, which the test
            // confirms by comparing addresses.
            span = {bytes, 2};
            return ErrorCode::kSuccess;
        },
        {},
        {},
        [calls](NotificationConfiguration::When when) { calls->subscribers.push_back(when); },
        {}};
}

TEST(E2ESignalGroupPropertyTest, RunsTheFunctionsItWasGiven) {
    Calls calls;
    std::uint8_t bytes[2] = {1, 2};
    Property sut = MakeProperty(&calls, bytes);
    EXPECT_EQ(sut.name(), "Client.group");
    EXPECT_TRUE(sut.flag());
    EXPECT_EQ(sut.owner(), nullptr);

    Record record{0};
    SignalPropertyStatus status;
    EXPECT_EQ(sut.get(&record, &status), ErrorCode::kFailure);
    EXPECT_EQ(record.counter, 7);
    EXPECT_EQ(status.status_code_, SignalPropertyStatusCode::kE2eRepeated);
    orx::memory::span<const std::uint8_t> raw;
    EXPECT_EQ(sut.get_raw(raw, nullptr), ErrorCode::kSuccess);
    EXPECT_EQ(raw.data(), bytes);
    EXPECT_EQ(sut.set(&record), ErrorCode::kNotImplemented);
    EXPECT_EQ(sut.set_raw(raw), ErrorCode::kNotImplemented);
    EXPECT_EQ(calls.get_value, 1);
    EXPECT_EQ(calls.get_raw, 1);

    {
        auto subscription = sut.Subscribe(
            [] {}, NotificationConfiguration{NotificationConfiguration::When::kOnChange});
        // Stops the test here if nothing was reported, since back() on an empty vector is
        // undefined.
        ASSERT_FALSE(calls.subscribers.empty());
        EXPECT_EQ(calls.subscribers.back(), NotificationConfiguration::When::kOnChange);
    }
    // The subscription ended with the block above, and losing the last subscriber is reported as
    // kNever.
    EXPECT_EQ(calls.subscribers.back(), NotificationConfiguration::When::kNever);

    sut.Detach();
    EXPECT_EQ(sut.get(&record), ErrorCode::kNotImplemented);
    EXPECT_EQ(sut.get_raw(raw, nullptr), ErrorCode::kNotImplemented);
    // Still 1 from the first get, so the call after Detach did not reach the function.
    EXPECT_EQ(calls.get_value, 1);
}

}  // namespace
