// Tests of SignalGroupProperty<T>: what get, get_raw, set and set_raw answer,
// what Detach leaves, and that operations from several threads neither
// overlap nor outlast a Detach.
#include "orx/afw/core/signal_group_property.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "orx/afw/core/error_code.h"
#include "orx/afw/core/signal_property_status.h"
#include "orx/memory/span.h"

namespace {

using orx::afw::core::ErrorCode;
using orx::afw::core::NotificationConfiguration;
using orx::afw::core::PropertyAttribute;
using orx::afw::core::SignalGroupProperty;
using orx::afw::core::SignalPropertyStatus;
using orx::afw::core::SignalPropertyStatusCode;
using orx::afw::core::Subscription;
using orx::memory::span;
using When = NotificationConfiguration::When;

struct Record {
    std::uint8_t scan_id{0U};
    float range{0.0F};
};

using Property = SignalGroupProperty<Record>;

// What the component's functions were asked, and what they answer.
struct Component {
    // One answer shared by the read and write functions, so a test can set it and look for the
    // same code at the property.
    ErrorCode code{ErrorCode::kSuccess};
    bool grant{true};
    int value_calls{0};
    int raw_calls{0};
    int set_calls{0};
    int set_raw_calls{0};
    bool status_was_null{false};
    std::vector<std::uint32_t> asked;  // attributes asked, as numbers
    std::vector<int> reported;         // subscribers-changed values
    Record written{};
    std::array<std::uint8_t, 3> bytes{1U, 2U, 3U};
};

// The functions capture a plain pointer to the component, which must therefore outlive the
// property or its functions. With with_functions false the property has a name but no functions,
// the state the kNotImplemented test needs.
Property MakeProperty(Component& component, bool with_functions = true) {
    Component* const c = &component;
    if (!with_functions) {
        return Property{nullptr, "empty", true,    nullptr, nullptr,
                        nullptr, nullptr, nullptr, nullptr};
    }
    return Property{
        nullptr,
        "InitialFrontSideRadarLeftHal.rsds4sigsts1",
        true,
        [c](Record* record, SignalPropertyStatus* status) {
            ++c->value_calls;
            c->status_was_null = status == nullptr;
            // Written whatever code is returned, so a test can tell that the function ran even
            // when it answers a failure.
            record->scan_id = 7U;
            if (status != nullptr) {
                status->status_code_ = SignalPropertyStatusCode::kE2eOk;
            }
            return c->code;
        },
        [c](const Record* record) {
            ++c->set_calls;
            c->written = *record;
            return c->code;
        },
        [c](span<const std::uint8_t>& bytes, SignalPropertyStatus* status) {
            ++c->raw_calls;
            c->status_was_null = status == nullptr;
            // Points the caller's span at the component's own array without copying, so the view
            // is valid only as long as the component.
            bytes = span<const std::uint8_t>{c->bytes.data(), c->bytes.size()};
            return c->code;
        },
        [c](span<const std::uint8_t>) {
            ++c->set_raw_calls;
            return c->code;
        },
        nullptr,
        [c](When when) { c->reported.push_back(static_cast<int>(when)); },
    };
}

// Installs an attribute function that notes each question before it answers, so refused requests
// show up in asked too. The answer is read from grant at call time, which lets a test change it
// without installing the function again.
void DenyOrGrant(Property& property, Component& component) {
    Component* const c = &component;
    property.set_attribute_func([c](PropertyAttribute attribute) {
        c->asked.push_back(static_cast<std::uint32_t>(attribute));
        return c->grant;
    });
}

TEST(SignalGroupProperty, GetPassesOnTheValueFunctionsCodeWithANullStatus) {
    // Besides named codes the list holds a bare number, -42, since the property must return what
    // the function answered without translating it.
    for (const ErrorCode code : {ErrorCode::kSuccess, ErrorCode::kPending, ErrorCode::kFailure,
                                 ErrorCode::kNotFound, static_cast<ErrorCode>(-42)}) {
        SCOPED_TRACE(static_cast<int>(code));
        Component component;
        component.code = code;
        Property sut = MakeProperty(component);
        Record record;
        EXPECT_EQ(sut.get(&record), code);
        EXPECT_EQ(component.value_calls, 1);
        EXPECT_TRUE(component.status_was_null);
        EXPECT_EQ(record.scan_id, 7U);
    }
}

TEST(SignalGroupProperty, GetWithStatusHandsTheStatusOn) {
    Component component;
    Property sut = MakeProperty(component);
    Record record;
    SignalPropertyStatus status;
    EXPECT_EQ(sut.get(&record, &status), ErrorCode::kSuccess);
    EXPECT_FALSE(component.status_was_null);
    EXPECT_EQ(status.status_code_, SignalPropertyStatusCode::kE2eOk);
}

TEST(SignalGroupProperty, ReadsAndWritesWithoutTheirFunctionAreNotImplemented) {
    Component component;
    Property sut = MakeProperty(component, false);
    Record record;
    SignalPropertyStatus status;
    span<const std::uint8_t> bytes;
    EXPECT_EQ(sut.get(&record), ErrorCode::kNotImplemented);
    EXPECT_EQ(sut.get(&record, &status), ErrorCode::kNotImplemented);
    // The missing function is found before the null pointer: this call gives kNotImplemented,
    // whereas the same call on a property with functions gives kBadArgument.
    EXPECT_EQ(sut.get(nullptr), ErrorCode::kNotImplemented);
    EXPECT_EQ(sut.get_raw(bytes, &status), ErrorCode::kNotImplemented);
    EXPECT_EQ(sut.set(&record), ErrorCode::kNotImplemented);
    EXPECT_EQ(sut.set_raw(bytes), ErrorCode::kNotImplemented);
    EXPECT_EQ(status.status_code_, SignalPropertyStatusCode::kNotAvailable);
}

TEST(SignalGroupProperty, TheAttributeFunctionGuardsEachOperation) {
    struct Case {
        const char* label;
        ErrorCode (*call)(Property&);
        // The number the attribute function must be asked with: 1 for the three reads, 2 for the
        // two writes.
        std::uint32_t attribute;
        // Picks the counter of the one component function the operation should reach, so the same
        // loop body serves every case.
        int Component::*calls;
    };
    const Case cases[] = {
        {"get",
         [](Property& p) {
             Record r;
             return p.get(&r);
         },
         1U, &Component::value_calls},
        {"get with status",
         [](Property& p) {
             Record r;
             SignalPropertyStatus s;
             return p.get(&r, &s);
         },
         1U, &Component::value_calls},
        {"get_raw",
         [](Property& p) {
             span<const std::uint8_t> b;
             return p.get_raw(b, nullptr);
         },
         1U, &Component::raw_calls},
        {"set",
         [](Property& p) {
             const Record r;
             return p.set(&r);
         },
         2U, &Component::set_calls},
        {"set_raw", [](Property& p) { return p.set_raw({}); }, 2U, &Component::set_raw_calls},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Component component;
        Property sut = MakeProperty(component);
        DenyOrGrant(sut, component);

        component.grant = false;
        EXPECT_EQ(c.call(sut), ErrorCode::kAccessDenied);
        EXPECT_EQ(component.*c.calls, 0) << "a denied operation must not reach the function";
        EXPECT_EQ(component.asked, std::vector<std::uint32_t>{c.attribute});

        component.grant = true;
        EXPECT_EQ(c.call(sut), ErrorCode::kSuccess);
        EXPECT_EQ(component.*c.calls, 1);

        sut.set_attribute_func(nullptr);
        // Set to false after the function is removed, so a property that still asked it would
        // answer kAccessDenied here.
        component.grant = false;
        EXPECT_EQ(c.call(sut), ErrorCode::kSuccess) << "without attribute function all is granted";
    }
}

TEST(SignalGroupProperty, GetRawAndSetPassThrough) {
    Component component;
    Property sut = MakeProperty(component);
    span<const std::uint8_t> bytes;
    EXPECT_EQ(sut.get_raw(bytes, nullptr), ErrorCode::kSuccess);
    // Comparing addresses shows that the caller gets the component's bytes themselves and no copy.
    EXPECT_EQ(bytes.data(), component.bytes.data());
    EXPECT_EQ(bytes.size(), 3U);
    EXPECT_TRUE(component.status_was_null);

    const Record written{9U, 1.5F};
    EXPECT_EQ(sut.set(&written), ErrorCode::kSuccess);
    EXPECT_EQ(component.written.scan_id, 9U);
    EXPECT_EQ(component.written.range, 1.5F);
    component.code = ErrorCode::kBusy;
    EXPECT_EQ(sut.set_raw(bytes), ErrorCode::kBusy);
}

TEST(SignalGroupProperty, NullValuePointersAreRefusedBeforeTheFunction) {
    Component component;
    Property sut = MakeProperty(component);
    // The component's value function writes through the pointer unchecked, so the property has to
    // refuse null itself; both counters stay at 0.
    EXPECT_EQ(sut.get(nullptr), ErrorCode::kBadArgument);
    EXPECT_EQ(sut.set(nullptr), ErrorCode::kBadArgument);
    EXPECT_EQ(component.value_calls, 0);
    EXPECT_EQ(component.set_calls, 0);
}

TEST(SignalGroupProperty, DetachDropsTheFunctionsAndTheSubscribersChangedReports) {
    Component component;
    Property sut = MakeProperty(component);
    Subscription first = sut.Subscribe([] {}, NotificationConfiguration{When::kOnChange});
    // The braces make a list with the single element 2, the number of kOnChange, not two zeros.
    EXPECT_EQ(component.reported, std::vector<int>{2});

    sut.Detach();
    Record record;
    span<const std::uint8_t> bytes;
    EXPECT_EQ(sut.get(&record), ErrorCode::kNotImplemented);
    EXPECT_EQ(sut.get_raw(bytes, nullptr), ErrorCode::kNotImplemented);
    EXPECT_EQ(sut.set(&record), ErrorCode::kNotImplemented);
    EXPECT_EQ(sut.set_raw(bytes), ErrorCode::kNotImplemented);
    EXPECT_EQ(
        component.value_calls + component.raw_calls + component.set_calls + component.set_raw_calls,
        0);

    // Dropping the only subscription would be reported on an attached property; after the detach
    // the list must stay at its single entry.
    first.Reset();
    const Subscription second = sut.Subscribe([] {}, NotificationConfiguration{When::kOnWrite});
    EXPECT_EQ(component.reported, std::vector<int>{2}) << "a detached property reports nothing";

    int calls = 0;
    const Subscription third = sut.Subscribe([&calls] { ++calls; }, NotificationConfiguration{});
    // Detach takes away the component's functions but leaves subscribing in place, so Invalidate
    // still calls the third callback.
    sut.Invalidate();
    EXPECT_EQ(calls, 1) << "subscribers are still told";
    EXPECT_EQ(sut.name(), "InitialFrontSideRadarLeftHal.rsds4sigsts1");
}

// The value function of the threaded tests: counts the calls inside it at
// once and can be held inside until released.
struct SlowComponent {
    std::atomic<int> inside{0};
    // Set once and never cleared, so a single overlap among thousands of calls is still seen at
    // the end.
    std::atomic<bool> overlapped{false};
    std::atomic<bool> entered{false};
    // True from the start, so calls pass straight through unless a test sets it to false
    // beforehand.
    std::atomic<bool> release{true};
    std::atomic<int> calls{0};
};

Property MakeSlowProperty(SlowComponent& component) {
    SlowComponent* const c = &component;
    return Property{nullptr,
                    "slow",
                    true,
                    [c](Record* record, SignalPropertyStatus*) {
                        // fetch_add returns the count before the increment: a call that enters
                        // alone gets 0, one that finds another inside gets 1 or more and flags the
                        // overlap.
                        if (c->inside.fetch_add(1) != 0) {
                            c->overlapped = true;
                        }
                        // Raised before the wait, since the test needs to learn that the call is
                        // inside while it is held there.
                        c->entered = true;
                        while (!c->release.load()) {
                            std::this_thread::yield();
                        }
                        record->scan_id = 9U;
                        c->calls.fetch_add(1);
                        c->inside.fetch_sub(1);
                        return ErrorCode::kSuccess;
                    },
                    nullptr,
                    nullptr,
                    nullptr,
                    nullptr,
                    nullptr};
}

TEST(SignalGroupProperty, GetsFromSeveralThreadsRunOneAtATime) {
    SlowComponent component;
    Property sut = MakeSlowProperty(component);
    constexpr int kThreads = 4;
    constexpr int kReads = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&sut] {
            for (int i = 0; i < kReads; ++i) {
                Record record;
                EXPECT_EQ(sut.get(&record), ErrorCode::kSuccess);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_FALSE(component.overlapped.load());
    // 4 * 2000 = 8000: waiting for another get may delay a call but must not drop it.
    EXPECT_EQ(component.calls.load(), kThreads * kReads);
}

TEST(SignalGroupProperty, DetachWaitsForAGetInProgressAndLaterGetsAreNotImplemented) {
    SlowComponent component;
    // Must be set before the reader starts, or its get could run through without being held.
    component.release = false;
    Property sut = MakeSlowProperty(component);
    Record record;
    ErrorCode in_progress = ErrorCode::kFailure;
    std::thread reader{[&] { in_progress = sut.get(&record); }};
    // Makes sure the get is inside the value function before Detach is called; otherwise Detach
    // could come first and the reader would receive kNotImplemented.
    while (!component.entered.load()) {
        std::this_thread::yield();
    }
    std::atomic<bool> detached{false};
    std::thread detacher{[&] {
        sut.Detach();
        detached = true;
    }};
    // Gives a Detach that does not wait time to return and set the flag.
    std::this_thread::sleep_for(std::chrono::milliseconds{20});
    // An expectation that lets the test go on when it fails: leaving here would destroy threads
    // not yet joined, which ends the program, with the reader still held.
    EXPECT_FALSE(detached.load()) << "Detach returned while the value function ran";
    component.release = true;
    // The joins come before the plain variables are read, so the reader's writes to them are
    // finished and visible.
    reader.join();
    detacher.join();
    EXPECT_EQ(in_progress, ErrorCode::kSuccess);
    EXPECT_EQ(record.scan_id, 9U);
    EXPECT_EQ(sut.get(&record), ErrorCode::kNotImplemented);
    // Only the held get reached the function; the one after the detach was answered without it.
    EXPECT_EQ(component.calls.load(), 1);
}

}  // namespace
