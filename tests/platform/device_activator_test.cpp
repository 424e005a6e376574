// Tests of the device activator client against the host device supervisor.
#include "device_activator/device_activator.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "orx/afw/core/contextual_object.h"
#include "orx/testing/counting_memory_resource.h"
#include "orx/testing/device_supervisor_controls.h"

namespace {

using device_activator::DeviceActivator;
using device_activator::DeviceErrorCode;
using device_activator::DeviceErrors;
using device_activator::DeviceId;
using device_activator::DeviceStates;
using orx::afw::core::ErrorCode;
using orx::afw::core::Status;
using orx::testing::DeviceActivatorCallCount;
using orx::testing::DeviceActivatorOperation;
using Op = DeviceActivatorOperation;

// Gives a new id on each call, so that a test can pass it as a temporary and no two calls share
// one.
DeviceId Fsrl() {
    return DeviceId{"FSRL", 4U};
}

class DeviceActivatorTest : public ::testing::Test {
  protected:
    // The supervisor's state belongs to the process and not to the fixture. Resetting before the
    // test removes what others left behind; resetting afterwards keeps faults and requests from
    // reaching tests that do not use this fixture.
    void SetUp() override { orx::testing::ResetDeviceSupervisor(); }
    void TearDown() override { orx::testing::ResetDeviceSupervisor(); }

    // A created and initialised client.
    DeviceActivator Connected() {
        auto created = DeviceActivator::Create(&parent_);
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and so work only
        // in void functions. Each call of this helper adds one kCreate and one kInit to the
        // counters, which the counting tests include in their numbers.
        EXPECT_TRUE(created.ok());
        DeviceActivator client = std::move(created).value();
        EXPECT_EQ(client.Init().code(), ErrorCode::kSuccess);
        return client;
    }

    // A member of the fixture, so it outlives the clients that the test bodies create as locals.
    const orx::afw::core::ContextualObject parent_{nullptr, "Hal"};
};

// Each operation of the client, called with "FSRL" where it takes a device.
struct Call {
    const char* label;
    Op operation;
    // A plain function pointer is enough, as the lambdas in the table capture nothing. They reduce
    // the differing return types, a status or a result with a value, to one error code, so that
    // loops can treat the operations alike.
    ErrorCode (*run)(DeviceActivator&);
};

// Create is missing because it is what produces a client, while these entries need one to run on.
// A new operation added here is picked up by the tests for empty, uninitialised and failing
// clients.
const Call kCalls[] = {
    {"Init", Op::kInit, [](DeviceActivator& c) { return c.Init().code(); }},
    {"RequestDeviceActive", Op::kRequestDeviceActive,
     [](DeviceActivator& c) { return c.RequestDeviceActive(Fsrl()).code(); }},
    {"CancelDeviceActiveRequest", Op::kCancelDeviceActiveRequest,
     [](DeviceActivator& c) { return c.CancelDeviceActiveRequest(Fsrl()).code(); }},
    {"GetRequestedDeviceStates", Op::kGetRequestedDeviceStates,
     [](DeviceActivator& c) { return c.GetRequestedDeviceStates().status().code(); }},
    {"GetRequestedDeviceErrors", Op::kGetRequestedDeviceErrors,
     [](DeviceActivator& c) { return c.GetRequestedDeviceErrors().status().code(); }},
};

TEST_F(DeviceActivatorTest, AnEmptyClientAnswersBadStateToEverything) {
    for (const Call& call : kCalls) {
        SCOPED_TRACE(call.label);
        // A new empty client for each call, so that no earlier call can influence the answer.
        DeviceActivator empty;
        EXPECT_EQ(call.run(empty), ErrorCode::kBadState);
        // The count of 0 shows that the client refuses the call itself and the supervisor never
        // hears of it.
        EXPECT_EQ(DeviceActivatorCallCount(call.operation), 0U);
    }
    DeviceActivator source = Connected();
    DeviceActivator target{std::move(source)};
    EXPECT_EQ(source.GetRequestedDeviceStates().status().code(),  // NOLINT(bugprone-use-after-move)
              ErrorCode::kBadState)
        << "a moved-from client is empty";
    // The connection has gone to the target along with its initialised state, so no second Init is
    // needed.
    EXPECT_TRUE(target.GetRequestedDeviceStates().ok());
}

TEST_F(DeviceActivatorTest, AClientThatWasNotInitialisedOnlyAcceptsInit) {
    auto created = DeviceActivator::Create(&parent_);
    ASSERT_TRUE(created.ok());
    DeviceActivator sut = std::move(created).value();
    for (const Call& call : kCalls) {
        // Init is left out because it would succeed and connect the client, after which the
        // remaining calls would no longer be refused.
        if (call.operation == Op::kInit) {
            continue;
        }
        SCOPED_TRACE(call.label);
        EXPECT_EQ(call.run(sut), ErrorCode::kBadState);
    }
    // The client has been refused four times by now. Those refusals must not spoil it: Init still
    // succeeds and opens the other operations.
    EXPECT_EQ(sut.Init().code(), ErrorCode::kSuccess);
    EXPECT_EQ(sut.Init().code(), ErrorCode::kSuccess) << "a second Init is harmless";
    EXPECT_TRUE(sut.GetRequestedDeviceStates().ok());
}

TEST_F(DeviceActivatorTest, CreateWorksWithoutParentAndIsCounted) {
    auto created = DeviceActivator::Create(nullptr);
    EXPECT_TRUE(created.ok());
    // SetUp cleared the counters and this test does not use Connected(), so the one call is the
    // one made here.
    EXPECT_EQ(DeviceActivatorCallCount(Op::kCreate), 1U);
}

TEST_F(DeviceActivatorTest, ARequestMakesTheDeviceActiveAndACancellationInactive) {
    DeviceActivator sut = Connected();
    EXPECT_TRUE(sut.GetRequestedDeviceStates()->empty());

    ASSERT_EQ(sut.RequestDeviceActive(Fsrl()).code(), ErrorCode::kSuccess);
    // The answer is a snapshot. It does not follow later requests, which is why it is fetched
    // again after the cancellation.
    auto states = sut.GetRequestedDeviceStates();
    ASSERT_TRUE(states.ok());
    ASSERT_EQ(states->size(), 1U);
    EXPECT_TRUE(states->at(std::string_view{"FSRL"}));
    // Asks the supervisor directly, past the client. The optional tells three cases apart: active,
    // cancelled, and never requested, which gives no value.
    EXPECT_EQ(orx::testing::RequestedDeviceState("FSRL"), std::optional<bool>{true});

    ASSERT_EQ(sut.CancelDeviceActiveRequest(Fsrl()).code(), ErrorCode::kSuccess);
    states = sut.GetRequestedDeviceStates();
    ASSERT_EQ(states->size(), 1U) << "a cancelled device stays among the requested";
    EXPECT_FALSE(states->at(std::string_view{"FSRL"}));
    EXPECT_EQ(orx::testing::RequestedDeviceState("FSRL"), std::optional<bool>{false});

    // A cancelled device can be requested again, and its entry turns back from false to true.
    ASSERT_EQ(sut.RequestDeviceActive(Fsrl()).code(), ErrorCode::kSuccess);
    EXPECT_TRUE(sut.GetRequestedDeviceStates()->at(std::string_view{"FSRL"}));
}

TEST_F(DeviceActivatorTest, CountsCallsAndRemembersTheDeviceIds) {
    DeviceActivator sut = Connected();
    ASSERT_EQ(sut.RequestDeviceActive(Fsrl()).code(), ErrorCode::kSuccess);
    EXPECT_EQ(DeviceActivatorCallCount(Op::kRequestDeviceActive), 1U);
    EXPECT_EQ(orx::testing::LastRequestedDeviceId(), std::optional<std::string>{"FSRL"});
    EXPECT_EQ(orx::testing::LastCancelledDeviceId(), std::nullopt);

    // Uses another id than the request did, so that a mix-up of the two remembered ids would show.
    // FSRR was never requested, yet the call succeeds and its id is remembered.
    ASSERT_EQ(sut.CancelDeviceActiveRequest(DeviceId{"FSRR"}).code(), ErrorCode::kSuccess);
    EXPECT_EQ(orx::testing::LastCancelledDeviceId(), std::optional<std::string>{"FSRR"});
    EXPECT_EQ(orx::testing::LastRequestedDeviceId(), std::optional<std::string>{"FSRL"});
    EXPECT_EQ(DeviceActivatorCallCount(Op::kCancelDeviceActiveRequest), 1U);
    EXPECT_EQ(DeviceActivatorCallCount(Op::kCreate), 1U);
    EXPECT_EQ(DeviceActivatorCallCount(Op::kInit), 1U);
    EXPECT_EQ(DeviceActivatorCallCount(Op::kGetRequestedDeviceStates), 0U);
    // kCount is not an operation, and asking for its count gives 0 instead of failing.
    EXPECT_EQ(DeviceActivatorCallCount(Op::kCount), 0U);

    // A reset clears the counters, the remembered ids and the device states together, although the
    // client still exists.
    orx::testing::ResetDeviceSupervisor();
    EXPECT_EQ(DeviceActivatorCallCount(Op::kRequestDeviceActive), 0U);
    EXPECT_EQ(orx::testing::LastRequestedDeviceId(), std::nullopt);
    EXPECT_EQ(orx::testing::RequestedDeviceState("FSRL"), std::nullopt);
}

TEST_F(DeviceActivatorTest, CancellingADeviceNeverRequestedChangesNothing) {
    DeviceActivator sut = Connected();
    EXPECT_EQ(sut.CancelDeviceActiveRequest(Fsrl()).code(), ErrorCode::kSuccess);
    // No entry appears for the device. Adding one with the value false would make it look like a
    // device that had once been requested.
    EXPECT_TRUE(sut.GetRequestedDeviceStates()->empty());
    EXPECT_EQ(orx::testing::RequestedDeviceState("FSRL"), std::nullopt);
}

TEST_F(DeviceActivatorTest, AnEmptyDeviceIdIsABadArgument) {
    DeviceActivator sut = Connected();
    // The client is initialised here, so the answer is about the argument. An uninitialised one
    // would answer kBadState.
    EXPECT_EQ(sut.RequestDeviceActive(DeviceId{}).code(), ErrorCode::kBadArgument);
    EXPECT_EQ(sut.CancelDeviceActiveRequest(DeviceId{}).code(), ErrorCode::kBadArgument);
    EXPECT_TRUE(sut.GetRequestedDeviceStates()->empty());
}

TEST_F(DeviceActivatorTest, TheStatesAreSortedAndSizedToWhatTheyHold) {
    DeviceActivator sut = Connected();
    // Requested in an order that is not sorted, and with ids of 4 and 5 characters, so that both
    // the sorting and the fitted capacity of each id are put to the test.
    for (const char* id : {"FSRR", "FSRL", "ALPHA"}) {
        ASSERT_EQ(sut.RequestDeviceActive(DeviceId{id}).code(), ErrorCode::kSuccess);
    }
    ASSERT_EQ(sut.CancelDeviceActiveRequest(DeviceId{"FSRR"}).code(), ErrorCode::kSuccess);

    orx::testing::CountingMemoryResource resource;
    {
        // Installed only after the requests, so the count covers the answer and not what the
        // supervisor stored for them. The inner block ends before the last check, when the answer
        // must have returned its memory.
        const orx::testing::ScopedDefaultResource scoped{&resource};
        const auto states = sut.GetRequestedDeviceStates();
        ASSERT_TRUE(states.ok());
        EXPECT_EQ(states->size(), 3U);
        // The capacity equals the number of devices, so this map has no room for a further key.
        EXPECT_EQ(states->capacity(), 3U);
        std::vector<std::pair<std::string, bool>> seen;
        for (const auto& [id, active] : *states) {
            // The copies use standard strings and a standard vector, which do not draw on the
            // default pmr resource and so do not disturb the count.
            seen.emplace_back(std::string{id.view()}, active);
            EXPECT_EQ(id.capacity(), id.size());
        }
        EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{
                            {"ALPHA", true}, {"FSRL", true}, {"FSRR", false}}));
        EXPECT_GT(resource.allocations(), 0U) << "the answer must come from the default resource";
    }
    EXPECT_EQ(resource.blocks_in_use(), 0U);
}

TEST_F(DeviceActivatorTest, TheErrorsListEveryKnownDeviceWithItsCurrentErrors) {
    DeviceActivator sut = Connected();
    EXPECT_TRUE(sut.GetRequestedDeviceErrors()->empty());

    // The two devices cover the two ways of becoming known: FSRR is requested and has no errors,
    // FSRL has errors and was not requested.
    ASSERT_EQ(sut.RequestDeviceActive(DeviceId{"FSRR"}).code(), ErrorCode::kSuccess);
    orx::testing::SetDeviceError("FSRL", DeviceErrorCode::kAliveTimeoutExceeded);
    orx::testing::SetDeviceError("FSRL", DeviceErrorCode::kSecOCFailure);
    // The same error is set twice on purpose. With the timeout that makes three calls but two
    // distinct errors, so the set must have size 2.
    orx::testing::SetDeviceError("FSRL", DeviceErrorCode::kSecOCFailure);

    orx::testing::CountingMemoryResource resource;
    {
        const orx::testing::ScopedDefaultResource scoped{&resource};
        const auto errors = sut.GetRequestedDeviceErrors();
        ASSERT_TRUE(errors.ok());
        ASSERT_EQ(errors->size(), 2U);
        EXPECT_EQ(errors->capacity(), 2U);
        const auto& fsrl = errors->at(std::string_view{"FSRL"});
        EXPECT_EQ(fsrl.size(), 2U);
        EXPECT_EQ(fsrl.capacity(), 2U);
        EXPECT_TRUE(fsrl.contains(DeviceErrorCode::kAliveTimeoutExceeded));
        EXPECT_TRUE(fsrl.contains(DeviceErrorCode::kSecOCFailure));
        EXPECT_TRUE(errors->at(std::string_view{"FSRR"}).empty())
            << "a requested device without errors is listed with none";
    }
    EXPECT_EQ(resource.blocks_in_use(), 0U);

    // Removes one of the two errors; the other must stay.
    orx::testing::ClearDeviceError("FSRL", DeviceErrorCode::kAliveTimeoutExceeded);
    auto errors = sut.GetRequestedDeviceErrors();
    EXPECT_FALSE(
        errors->at(std::string_view{"FSRL"}).contains(DeviceErrorCode::kAliveTimeoutExceeded));
    EXPECT_TRUE(errors->at(std::string_view{"FSRL"}).contains(DeviceErrorCode::kSecOCFailure));

    // Even with no errors left the device stays listed with an empty set. That is why the test
    // first asserts that the key exists, before at() could throw.
    orx::testing::ClearDeviceErrors("FSRL");
    errors = sut.GetRequestedDeviceErrors();
    ASSERT_TRUE(errors->contains(std::string_view{"FSRL"}));
    EXPECT_TRUE(errors->at(std::string_view{"FSRL"}).empty());
    // States and errors are kept apart: FSRR is in both answers, FSRL in the errors alone.
    EXPECT_TRUE(sut.GetRequestedDeviceStates()->contains(std::string_view{"FSRR"}));
    EXPECT_FALSE(sut.GetRequestedDeviceStates()->contains(std::string_view{"FSRL"}))
        << "errors alone do not make a device requested";
}

TEST_F(DeviceActivatorTest, EachOperationFailsWithAnInjectedCode) {
    // Five operations with two codes each make ten rounds. Two codes are used so that a client
    // that returned one fixed error would be found out.
    for (const Call& call : kCalls) {
        for (const ErrorCode code : {ErrorCode::kFailure, ErrorCode::kTimeout}) {
            SCOPED_TRACE(std::string{call.label} + " " + std::string{ToString(code)});
            // SetUp runs once for the whole test, so each round has to clear the counters itself
            // or the expected counts would grow from round to round.
            orx::testing::ResetDeviceSupervisor();
            DeviceActivator sut = Connected();
            // Set after Connected(), which would otherwise fail itself in the round that injects a
            // fault into Init.
            orx::testing::SetDeviceActivatorFault(call.operation, code);
            EXPECT_EQ(call.run(sut), code);
            // Connected() made one Init call already.
            const std::size_t expected_calls = call.operation == Op::kInit ? 2U : 1U;
            // Must come before the loop and the retry below, since both make further calls. For
            // Init the expected 2 is one successful call plus the failed one.
            EXPECT_EQ(DeviceActivatorCallCount(call.operation), expected_calls)
                << "a failed call is counted too";
            // The other operations are unaffected.
            for (const Call& other : kCalls) {
                if (other.operation != call.operation) {
                    // A fault belongs to one operation. This also shows that a failed Init on a
                    // connected client does not disconnect it, as the other calls still succeed.
                    EXPECT_EQ(other.run(sut), ErrorCode::kSuccess) << other.label;
                }
            }
            // A fault stays until it is cleared and is not used up by one call. The same client
            // works again afterwards, without being created anew.
            orx::testing::ClearDeviceActivatorFault(call.operation);
            EXPECT_EQ(call.run(sut), ErrorCode::kSuccess);
        }
    }
}

TEST_F(DeviceActivatorTest, AFailedRequestChangesNoState) {
    DeviceActivator sut = Connected();
    orx::testing::SetDeviceActivatorFault(Op::kRequestDeviceActive, ErrorCode::kBusy);
    EXPECT_EQ(sut.RequestDeviceActive(Fsrl()).code(), ErrorCode::kBusy);
    // The id is remembered before the fault takes effect, so a test can see which device a failed
    // request was for. The device states below stay empty.
    EXPECT_EQ(orx::testing::LastRequestedDeviceId(), std::optional<std::string>{"FSRL"});
    EXPECT_TRUE(sut.GetRequestedDeviceStates()->empty());
}

TEST_F(DeviceActivatorTest, AFailingCreateGivesNoClient) {
    orx::testing::SetDeviceActivatorFault(Op::kCreate, ErrorCode::kNotAvailable);
    const auto created = DeviceActivator::Create(&parent_);
    EXPECT_FALSE(created.ok());
    EXPECT_EQ(created.status().code(), ErrorCode::kNotAvailable);
    // The failed attempt counts as a call, just as with the other operations.
    EXPECT_EQ(DeviceActivatorCallCount(Op::kCreate), 1U);
    orx::testing::ClearDeviceActivatorFaults();
    EXPECT_TRUE(DeviceActivator::Create(&parent_).ok());
}

TEST_F(DeviceActivatorTest, AFailingInitLeavesTheClientUnconnected) {
    auto created = DeviceActivator::Create(&parent_);
    ASSERT_TRUE(created.ok());
    DeviceActivator sut = std::move(created).value();
    orx::testing::SetDeviceActivatorFault(Op::kInit, ErrorCode::kFailure);
    EXPECT_EQ(sut.Init().code(), ErrorCode::kFailure);
    // The code is kBadState and not the injected kFailure: the request itself has no fault, but
    // the client is still in the state it had before Init.
    EXPECT_EQ(sut.RequestDeviceActive(Fsrl()).code(), ErrorCode::kBadState);
    orx::testing::ClearDeviceActivatorFaults();
    // The same client can repeat Init once the fault is gone; there is no need to create another.
    EXPECT_EQ(sut.Init().code(), ErrorCode::kSuccess);
    EXPECT_EQ(sut.RequestDeviceActive(Fsrl()).code(), ErrorCode::kSuccess);
}

TEST_F(DeviceActivatorTest, FaultsMustBeErrorsOfRealOperations) {
    // Injecting success would be no fault, and kPending is refused in the same way. Throwing makes
    // a mistake in a test's set-up visible at once.
    EXPECT_THROW(orx::testing::SetDeviceActivatorFault(Op::kInit, ErrorCode::kSuccess),
                 std::invalid_argument);
    EXPECT_THROW(orx::testing::SetDeviceActivatorFault(Op::kInit, ErrorCode::kPending),
                 std::invalid_argument);
    // The code is a proper error here, so the refusal is due to kCount, which stands for no
    // operation.
    EXPECT_THROW(orx::testing::SetDeviceActivatorFault(Op::kCount, ErrorCode::kFailure),
                 std::invalid_argument);
}

TEST_F(DeviceActivatorTest, TwoClientsShareTheSupervisor) {
    DeviceActivator first = Connected();
    // Both clients are connected before the first request, so the second one sees a change made
    // after its own Init.
    DeviceActivator second = Connected();
    ASSERT_EQ(first.RequestDeviceActive(Fsrl()).code(), ErrorCode::kSuccess);
    EXPECT_TRUE(second.GetRequestedDeviceStates()->at(std::string_view{"FSRL"}));
    // The cancellation comes from the client that did not make the request. Requests are kept per
    // device and not per client, so it takes effect for both.
    ASSERT_EQ(second.CancelDeviceActiveRequest(Fsrl()).code(), ErrorCode::kSuccess);
    EXPECT_FALSE(first.GetRequestedDeviceStates()->at(std::string_view{"FSRL"}));
}

TEST_F(DeviceActivatorTest, ErrorCodesHaveNames) {
    EXPECT_EQ(ToString(DeviceErrorCode::kAliveTimeoutExceeded), "kAliveTimeoutExceeded");
    EXPECT_EQ(ToString(DeviceErrorCode::kSecOCFailure), "kSecOCFailure");
    // 9 is not one of the named codes. The result is an empty text rather than an exception, so a
    // caller can print it without a check.
    EXPECT_TRUE(ToString(static_cast<DeviceErrorCode>(9)).empty());
}

}  // namespace
