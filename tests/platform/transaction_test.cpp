// Tests of begin-transaction callbacks: one-shot, per thread, fixed capacity.
#include "orx/afw/core/transaction.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "orx/testing/transaction_controls.h"

namespace {

using orx::afw::core::ErrorCode;
using orx::afw::core::Transaction;
using orx::testing::PendingBeginTransactionCallbacks;

// Pending callbacks belong to the thread and not to a fixture object, so they would carry over
// from one test to the next. Checking the count before and after each test keeps such a leftover
// from confusing a later one.
class TransactionTest : public ::testing::Test {
  protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs on top of foreign
    // callbacks.
    void SetUp() override { ASSERT_EQ(PendingBeginTransactionCallbacks(), 0U); }
    void TearDown() override {
        // Cleared here as well, because a test that stops early would otherwise leave its fault
        // active for the following tests.
        orx::testing::ClearBeginTransactionCallbackFault();
        EXPECT_EQ(PendingBeginTransactionCallbacks(), 0U) << "a test left callbacks behind";
    }

    // Callbacks write here through a captured this, so they must have run before the fixture is
    // destroyed.
    std::vector<std::string> log_;
};

TEST_F(TransactionTest, ACallbackRunsOnceAtTheNextBeginInRegistrationOrder) {
    ASSERT_EQ(Transaction::AddBeginTransactionCallback([this] { log_.push_back("first"); }),
              ErrorCode::kSuccess);
    ASSERT_EQ(Transaction::AddBeginTransactionCallback([this] { log_.push_back("second"); }),
              ErrorCode::kSuccess);
    EXPECT_EQ(PendingBeginTransactionCallbacks(), 2U);
    // Registering only stores a callback; nothing runs until Begin.
    EXPECT_TRUE(log_.empty());

    Transaction::Begin();
    EXPECT_EQ(log_, (std::vector<std::string>{"first", "second"}));
    Transaction::Begin();
    EXPECT_EQ(log_.size(), 2U) << "callbacks are one-shot";
}

// Begin runs only what was registered before it started. The inner callback therefore waits as the
// one pending entry, and a callback that registers itself again cannot keep a single Begin going
// forever.
TEST_F(TransactionTest, ACallbackRegisteredInsideACallbackRunsAtTheBeginAfter) {
    ASSERT_EQ(Transaction::AddBeginTransactionCallback([this] {
                  log_.push_back("outer");
                  EXPECT_EQ(
                      Transaction::AddBeginTransactionCallback([this] { log_.push_back("inner"); }),
                      ErrorCode::kSuccess);
              }),
              ErrorCode::kSuccess);
    Transaction::Begin();
    EXPECT_EQ(log_, std::vector<std::string>{"outer"});
    EXPECT_EQ(PendingBeginTransactionCallbacks(), 1U);
    Transaction::Begin();
    EXPECT_EQ(log_, (std::vector<std::string>{"outer", "inner"}));
}

TEST_F(TransactionTest, CallbacksBelongToTheThreadThatRegisteredThem) {
    ASSERT_EQ(Transaction::AddBeginTransactionCallback([this] { log_.push_back("main"); }),
              ErrorCode::kSuccess);
    int other_runs = 0;
    // Starts at a value other than the expected 0, so the check fails if the thread never writes
    // it.
    std::size_t pending_seen_by_other = 99U;
    std::thread other{[&] {
        pending_seen_by_other = PendingBeginTransactionCallbacks();
        EXPECT_EQ(Transaction::AddBeginTransactionCallback([&other_runs] { ++other_runs; }),
                  ErrorCode::kSuccess);
        // The thread runs its own callback before it ends, and the join makes its results visible
        // to the checks below.
        Transaction::Begin();
    }};
    other.join();
    EXPECT_EQ(pending_seen_by_other, 0U);
    EXPECT_EQ(other_runs, 1);
    EXPECT_TRUE(log_.empty()) << "another thread's Begin ran this thread's callback";
    // The callback of this thread is still pending; running it proves that and also empties the
    // store for TearDown.
    Transaction::Begin();
    EXPECT_EQ(log_, std::vector<std::string>{"main"});
}

TEST_F(TransactionTest, AFullStoreRefusesFurtherCallbacksUntilTheNextBegin) {
    int runs = 0;
    for (std::size_t i = 0; i < Transaction::kCallbackCapacity; ++i) {
        ASSERT_EQ(Transaction::AddBeginTransactionCallback([&runs] { ++runs; }),
                  ErrorCode::kSuccess);
    }
    // Adds 1000 and not 1, so that a refused callback that ran anyway would stand out in the
    // total.
    EXPECT_EQ(Transaction::AddBeginTransactionCallback([&runs] { runs += 1000; }),
              ErrorCode::kValueTooLarge);
    EXPECT_EQ(PendingBeginTransactionCallbacks(), Transaction::kCallbackCapacity);
    Transaction::Begin();
    EXPECT_EQ(runs, static_cast<int>(Transaction::kCallbackCapacity));
    // Begin has emptied the store, so there is room again; this one run brings the total to the
    // capacity plus one.
    EXPECT_EQ(Transaction::AddBeginTransactionCallback([&runs] { ++runs; }), ErrorCode::kSuccess);
    Transaction::Begin();
    EXPECT_EQ(runs, static_cast<int>(Transaction::kCallbackCapacity) + 1);
}

TEST_F(TransactionTest, AnEmptyCallbackIsABadArgument) {
    // An empty callback is refused when it is registered, so Begin never meets one.
    EXPECT_EQ(Transaction::AddBeginTransactionCallback(nullptr), ErrorCode::kBadArgument);
    EXPECT_EQ(PendingBeginTransactionCallbacks(), 0U);
}

TEST_F(TransactionTest, AnInjectedFaultRefusesRegistrationsWithItsCode) {
    orx::testing::SetBeginTransactionCallbackFault(ErrorCode::kBusy);
    int runs = 0;
    EXPECT_EQ(Transaction::AddBeginTransactionCallback([&runs] { ++runs; }), ErrorCode::kBusy);
    // A registration refused by the fault is not stored, so clearing the fault later does not
    // bring it back; runs ends at 1, not 2.
    EXPECT_EQ(PendingBeginTransactionCallbacks(), 0U);
    orx::testing::ClearBeginTransactionCallbackFault();
    EXPECT_EQ(Transaction::AddBeginTransactionCallback([&runs] { ++runs; }), ErrorCode::kSuccess);
    Transaction::Begin();
    EXPECT_EQ(runs, 1);

    // A fault stands for a refusal, so the two codes that are not errors are not accepted for it.
    for (const ErrorCode not_an_error : {ErrorCode::kSuccess, ErrorCode::kPending}) {
        EXPECT_THROW(orx::testing::SetBeginTransactionCallbackFault(not_an_error),
                     std::invalid_argument);
    }
}

// Begin runs all three callbacks and only then rethrows the first exception; the later logic_error
// is dropped. Had it stopped at the first throw, "runs" would be missing from the log.
TEST_F(TransactionTest, AThrowingCallbackDoesNotStopTheOthers) {
    ASSERT_EQ(Transaction::AddBeginTransactionCallback([] { throw std::runtime_error{"first"}; }),
              ErrorCode::kSuccess);
    ASSERT_EQ(Transaction::AddBeginTransactionCallback([this] { log_.push_back("runs"); }),
              ErrorCode::kSuccess);
    ASSERT_EQ(Transaction::AddBeginTransactionCallback([] { throw std::logic_error{"second"}; }),
              ErrorCode::kSuccess);
    try {
        Transaction::Begin();
        ADD_FAILURE() << "Begin swallowed the exception";
    } catch (const std::runtime_error& first) {
        EXPECT_STREQ(first.what(), "first");
    }
    EXPECT_EQ(log_, std::vector<std::string>{"runs"});
    // The throwing callbacks are used up too and do not run again at the next Begin.
    EXPECT_EQ(PendingBeginTransactionCallbacks(), 0U);
}

}  // namespace
