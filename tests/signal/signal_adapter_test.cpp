// Tests of the generated signal adapter on the host signal communication
// layer: creation and every way it can fail, the cache snapshot shared by the
// reads of a transaction, value reads (E2E check and record filling) and raw
// reads through the properties, notifications turned into invalidation tasks,
// and what a property does once the adapter is gone. Notifications are handed
// to the adapter's entry directly here; the adapters that read have no
// parent, so that the notifications the layer's thread delivers for what a
// test publishes are dropped (those are in signal_adapter_threads_test.cpp).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "orx/afw/core/dispatch_queue.h"
#include "orx/pmr/memory_resource.h"
#include "orx/testing/counting_memory_resource.h"
#include "orx/testing/log_capture.h"
#include "orx/testing/manual_wall_clock.h"
#include "orx/testing/test_clocks.h"
#include "signal_adapter_fixture.h"

namespace signal_adapter_test {
namespace {

using orx::afw::core::SignalPropertyStatus;
using orx::afw::core::SignalPropertyStatusCode;
using orx::afw::core::Transaction;
using orx::log::LoggingLevel;
using orx::testing::LogCapture;
using orx::testing::SignalCommFunction;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using When = orx::afw::core::NotificationConfiguration::When;
namespace types = adapter::types;

constexpr std::size_t kSts1 = adapter::kConsumedGroupIndexRSDS4SigSts1;
constexpr std::size_t kSts2 = adapter::kConsumedGroupIndexRSDS4SigSts2;

// The number of lines `log` holds on the adapter's context at `level` with exactly `text`.
std::size_t AdapterLines(const LogCapture& log, LoggingLevel level, const std::string& text) {
    std::size_t count = 0;
    for (const auto& line : log.lines()) {
        count += line.context_id == "SAG" && line.level == level && line.text == text ? 1U : 0U;
    }
    return count;
}

const std::string kSetupFailed =
    "InitialFrontSideRadarLeftHal Failed to setup signal data, error_code: kFailure";
const std::string kProtectionFailed =
    "Failed to initialize E2E protection in signal adapter for client "
    "'initialfrontsideradarlefthal'.";
const std::string kRetrieveFailed =
    "'InitialFrontSideRadarLeftHal' failed to retrieve signal group cache, error_code: -2";

class SignalAdapterTest : public SignalAdapterFixture {
  protected:
    // An Impl made as Create makes it, before Init.
    static std::shared_ptr<SignalAdapter::Impl> MakeImpl(
        const orx::afw::core::ContextualObject* parent) {
        auto impl =
            orx::pmr::MakeShared<SignalAdapter::Impl>(orx::pmr::GetDefaultResource(), parent);
        impl->set_self(impl);
        return impl;
    }

    static void Notify(SignalAdapter::Impl& impl, const std::vector<SignalComm_Name_t>& names) {
        SignalAdapter::Impl::OnSignalGroupNotification_(names.data(), names.size(), &impl);
    }
};

// ------------------------------------------------------------------ creation

TEST_F(SignalAdapterTest, CreateOpensOneContextAndOneCacheAndDestructionReleasesBoth) {
    auto sut = CreateAdapter(&app_);
    ASSERT_NE(sut, nullptr);
    EXPECT_EQ(orx::testing::SignalCommContextCount(), 1U);
    EXPECT_EQ(orx::testing::SignalCommCacheCount(), 1U);

    sut.reset();
    EXPECT_EQ(orx::testing::SignalCommContextCount(), 0U);
    EXPECT_EQ(orx::testing::SignalCommCacheCount(), 0U);
}

TEST_F(SignalAdapterTest, EveryGroupHasOnePropertyNamedAfterTheClientAndTheGroup) {
    auto sut = CreateAdapter();
    ASSERT_NE(sut, nullptr);
    std::vector<std::string> names;
    ForEachProperty(*sut, [&](std::size_t k, const auto& property) {
        SCOPED_TRACE(adapter::kConsumedSignalGroups[k]);
        ASSERT_NE(property, nullptr);
        std::string low = adapter::kConsumedSignalGroups[k];
        for (char& c : low) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        EXPECT_EQ(property->name(), "InitialFrontSideRadarLeftHal." + low);
        names.emplace_back(property->name());
    });
    EXPECT_EQ(names.size(), kGroupCount);
    // The accessor of a status group writes "sig_sts", its property name "sigsts".
    EXPECT_EQ(sut->rsds4sig_sts1()->name(), "InitialFrontSideRadarLeftHal.rsds4sigsts1");
    EXPECT_EQ(sut->rsds4obj18to19()->name(), "InitialFrontSideRadarLeftHal.rsds4obj18to19");
    // Every call gives the same property.
    EXPECT_EQ(sut->rsds4detn195to199(), sut->rsds4detn195to199());
    EXPECT_EQ(sut->rsds4sig_sts2(), sut->rsds4sig_sts2());
}

TEST_F(SignalAdapterTest, FailedSetupLeavesNeitherContextNorCacheBehind) {
    struct Case {
        const char* label;
        std::function<void()> inject;
        std::vector<std::string> logged;
        std::size_t declared = kGroupCount;
    };
    using orx::testing::SetSignalCommFault;
    const std::vector<Case> cases = {
        {"context",
         [] { SetSignalCommFault(SignalCommFunction::kCreateContext, -1); },
         {kSetupFailed}},
        {"group information",
         [] { SetSignalCommFault(SignalCommFunction::kGetSignalGroupInfo, -3); },
         {kSetupFailed}},
        {"group not declared by the producer", [] {}, {kSetupFailed}, kGroupCount - 1U},
        {"cache",
         [] { SetSignalCommFault(SignalCommFunction::kSignalGroupCacheCreate, -1); },
         {kSetupFailed}},
        {"first cache entry",
         [] { orx::testing::SetSignalCommGetByIndexFault(0U, -4); },
         {kSetupFailed}},
        {"last cache entry",
         [] { orx::testing::SetSignalCommGetByIndexFault(kSts2, -4); },
         {kSetupFailed}},
        {"protection of the first group",
         [] { orx::testing::FailE2eProtectionCreate("RSDS4Detn000To004"); },
         {"E2E initialization failed for signal group 'RSDS4Detn000To004'.", kProtectionFailed}},
        {"protection of the last group",
         [] { orx::testing::FailE2eProtectionCreate("RSDS4SigSts2"); },
         {"E2E initialization failed for signal group 'RSDS4SigSts2'.", kProtectionFailed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ResetPlatform();
        DeclareGroups(c.declared);
        c.inject();
        const LogCapture log;

        EXPECT_EQ(SignalAdapter::Create(&app_), nullptr);
        EXPECT_EQ(orx::testing::SignalCommContextCount(), 0U);
        EXPECT_EQ(orx::testing::SignalCommCacheCount(), 0U);
        std::vector<std::string> adapter_lines;
        for (const auto& line : log.lines()) {
            if (line.context_id == "SAG") {
                EXPECT_EQ(line.level, LoggingLevel::kError) << line.text;
                adapter_lines.push_back(line.text);
            }
        }
        EXPECT_THAT(adapter_lines, ElementsAreArray(c.logged));
    }
}

TEST_F(SignalAdapterTest, ProtectionFailureOfGroup17LeavesTheEarlierGroupsProtectedOnly) {
    orx::testing::FailE2eProtectionCreate("RSDS4Detn085To089");
    // A later group's fault is never reached.
    orx::testing::FailE2eProtectionCreate("RSDS4Obj00To01");
    const std::size_t hits = orx::testing::E2eProtectionCreateFaultHits();
    const LogCapture log;

    auto impl = MakeImpl(&app_);
    EXPECT_EQ(impl->Init(), ErrorCode::kFailure);
    for (std::size_t k = 0; k < kGroupCount; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(impl->e2e_protection(k) != nullptr, k < 17U);
    }
    EXPECT_EQ(impl->e2e_protection(kGroupCount), nullptr);
    EXPECT_EQ(orx::testing::E2eProtectionCreateFaultHits(), hits + 1U);
    std::vector<std::string> texts;
    for (const auto& line : log.lines()) {
        texts.push_back(line.text);
    }
    EXPECT_THAT(texts,
                ElementsAre("E2E initialization failed for signal group 'RSDS4Detn085To089'.",
                            kProtectionFailed));

    impl.reset();
    EXPECT_EQ(orx::testing::SignalCommContextCount(), 0U);
    EXPECT_EQ(orx::testing::SignalCommCacheCount(), 0U);
}

// ------------------------------------------------------- cache and transactions

// A client may take the properties once and keep them, as the HAL does: for
// as long as the adapter lives they are the ones its accessors give, and they
// read each transaction's snapshot, also after their subscribers changed.
TEST_F(SignalAdapterTest, PropertiesTakenAtCreationReadEveryLaterSnapshot) {
    auto sut = CreateAdapter();
    ASSERT_NE(sut, nullptr);
    const auto first = sut->rsds4detn000to004();
    const auto status2 = sut->rsds4sig_sts2();
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        const double range = 10.0 * round;
        Publish(0, {{"Range0", Double(range)}});
        Publish(kSts2);
        // Subscribers come and go between the rounds.
        const auto subscription =
            first->Subscribe([] {}, {round % 2 == 0 ? When::kOnChange : When::kOnWrite});
        Transaction::Begin();
        types::RSDS4Detn000To004 record{};
        ASSERT_EQ(first->get(&record), ErrorCode::kSuccess);
        EXPECT_EQ(record.rsds4detn000to004range0, range);
        types::RSDS4SigSts2 status{};
        EXPECT_EQ(status2->get(&status), ErrorCode::kSuccess);
        EXPECT_EQ(first, sut->rsds4detn000to004());
        EXPECT_EQ(status2, sut->rsds4sig_sts2());
    }
}

TEST_F(SignalAdapterTest, ReadsOfOneTransactionShareOneSnapshot) {
    auto sut = CreateAdapter();
    ASSERT_NE(sut, nullptr);
    Publish(0, {{"Range0", Double(10.0)}});
    Publish(1, {{"Range0", Double(20.0)}});
    Transaction::Begin();

    types::RSDS4Detn000To004 first{};
    types::RSDS4Detn005To009 second{};
    ASSERT_EQ(sut->rsds4detn000to004()->get(&first), ErrorCode::kSuccess);
    EXPECT_EQ(first.rsds4detn000to004range0, 10.0);
    // Published after the transaction's first read: not seen before the next transaction.
    Publish(1, {{"Range0", Double(21.0)}});
    ASSERT_EQ(sut->rsds4detn005to009()->get(&second), ErrorCode::kSuccess);
    EXPECT_EQ(second.rsds4detn005to009range0, 20.0);

    Transaction::Begin();
    ASSERT_EQ(sut->rsds4detn005to009()->get(&second), ErrorCode::kSuccess);
    EXPECT_EQ(second.rsds4detn005to009range0, 21.0);
}

TEST_F(SignalAdapterTest, FailingRetrievalLogsOncePerReadAndReadsTheOldSnapshot) {
    auto sut = CreateAdapter();
    ASSERT_NE(sut, nullptr);
    Publish(kSts1, {{"ScanID", Unsigned(7U)}});
    Publish(kSts2, {{"ScanID", Unsigned(7U)}});
    Transaction::Begin();
    types::RSDS4Detn000To004 detection{};
    static_cast<void>(sut->rsds4detn000to004()->get(&detection));  // retrieves the snapshot

    Transaction::Begin();
    orx::testing::SetSignalCommFault(SignalCommFunction::kSignalGroupCacheRetrieve, -2);
    Publish(kSts1, {{"ScanID", Unsigned(8U)}});
    Publish(kSts2, {{"ScanID", Unsigned(8U)}});
    const LogCapture log;
    types::RSDS4SigSts1 status1{};
    types::RSDS4SigSts2 status2{};
    ASSERT_EQ(sut->rsds4sig_sts1()->get(&status1), ErrorCode::kSuccess);
    EXPECT_EQ(status1.rsds4sig_sts1scan_id, 7U);
    ASSERT_EQ(sut->rsds4sig_sts2()->get(&status2), ErrorCode::kSuccess);
    EXPECT_EQ(status2.rsds4sig_sts2scan_id, 7U);
    EXPECT_EQ(AdapterLines(log, LoggingLevel::kError, kRetrieveFailed), 2U);

    // The next read retrieves again; the one after it shares that snapshot.
    orx::testing::ClearSignalCommFault(SignalCommFunction::kSignalGroupCacheRetrieve);
    ASSERT_EQ(sut->rsds4sig_sts1()->get(&status1), ErrorCode::kSuccess);
    EXPECT_EQ(status1.rsds4sig_sts1scan_id, 8U);
    Publish(kSts2, {{"ScanID", Unsigned(9U)}});
    ASSERT_EQ(sut->rsds4sig_sts2()->get(&status2), ErrorCode::kSuccess);
    EXPECT_EQ(status2.rsds4sig_sts2scan_id, 8U);
    EXPECT_EQ(log.lines().size(), 2U);
}

TEST_F(SignalAdapterTest, FailedCallbackRegistrationMakesTheNextReadRetrieveAgain) {
    auto sut = CreateAdapter();
    ASSERT_NE(sut, nullptr);
    Publish(0, {{"Range0", Double(10.0)}});
    Publish(1, {{"Range0", Double(20.0)}});
    Transaction::Begin();
    orx::testing::SetBeginTransactionCallbackFault(ErrorCode::kValueTooLarge);
    const LogCapture log;

    types::RSDS4Detn000To004 first{};
    types::RSDS4Detn005To009 second{};
    ASSERT_EQ(sut->rsds4detn000to004()->get(&first), ErrorCode::kSuccess);
    EXPECT_EQ(first.rsds4detn000to004range0, 10.0);
    Publish(1, {{"Range0", Double(21.0)}});
    ASSERT_EQ(sut->rsds4detn005to009()->get(&second), ErrorCode::kSuccess);
    EXPECT_EQ(second.rsds4detn005to009range0, 21.0);
    EXPECT_EQ(AdapterLines(log, LoggingLevel::kWarn,
                           "'InitialFrontSideRadarLeftHal' failed to add begin transaction "
                           "callback, error_code: kValueTooLarge"),
              2U);
}

// ---------------------------------------------------------------- value reads

TEST_F(SignalAdapterTest, ValueReadFillsEveryKindOfMemberFromTheBus) {
    auto sut = CreateAdapter();
    ASSERT_NE(sut, nullptr);
    const Bytes detection = producer_.Payload(0, {{"Range0", Double(123.45)},
                                                  {"AziAng2", Double(-2.0)},
                                                  {"RCS4", Double(40.32)},
                                                  {"Mode1", Unsigned(3U)},
                                                  {"ScanID", Unsigned(200U)}});
    Publish(0, detection);
    Publish(kSts1, {{"TimeStamp2", Unsigned(std::numeric_limits<std::uint64_t>::max())},
                    {"DtnListFaultReason", Unsigned(3U)},
                    {"XAxisOffs", Double(-25.0)}});
    Publish(kSts2, {{"TrackStatusInfo", Unsigned(5U)}, {"CommFltReason", Unsigned(128U)}});
    Publish(adapter::kConsumedGroupIndexRSDS4Obj18To19,
            {{"MsgCntr", Unsigned(15U)}, {"StdLongAccl1", Double(5.0)}});
    Transaction::Begin();

    types::RSDS4Detn000To004 d{};
    SignalPropertyStatus status;
    ASSERT_EQ(sut->rsds4detn000to004()->get(&d, &status), ErrorCode::kSuccess);
    EXPECT_EQ(status.status_code_, SignalPropertyStatusCode::kE2eOk);
    EXPECT_EQ(d.rsds4detn000to004range0, 123.44999694824219);
    EXPECT_EQ(d.rsds4detn000to004azi_ang2, -2.0);
    EXPECT_EQ(d.rsds4detn000to004rcs4, static_cast<double>(40.32F));
    EXPECT_EQ(d.rsds4detn000to004mode1, types::RSDS4Detn000To004Mode1Enum::RSRxDetectionMode_Long);
    EXPECT_EQ(d.rsds4detn000to004scan_id, 200U);
    // The E2E header as received.
    EXPECT_EQ(d.rsds4detn000to004crc, detection[0] | detection[1] << 8U);
    EXPECT_EQ(d.rsds4detn000to004counter, detection[2]);

    types::RSDS4SigSts1 s1{};
    ASSERT_EQ(sut->rsds4sig_sts1()->get(&s1), ErrorCode::kSuccess);
    EXPECT_EQ(s1.rsds4sig_sts1time_stamp2, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(static_cast<int>(s1.rsds4sig_sts1dtn_list_fault_reason), 3);
    EXPECT_EQ(s1.rsds4sig_sts1xaxis_offs, -25.0);

    types::RSDS4SigSts2 s2{};
    ASSERT_EQ(sut->rsds4sig_sts2()->get(&s2), ErrorCode::kSuccess);
    EXPECT_EQ(static_cast<int>(s2.rsds4sig_sts2track_status_info), 5);
    EXPECT_EQ(s2.rsds4sig_sts2comm_flt_reason,
              types::RSDS4SigSts2CommFltReasonEnum::CommFltReason_CommFltReasonPowerModeRadar);

    types::RSDS4Obj18To19 o{};
    ASSERT_EQ(sut->rsds4obj18to19()->get(&o), ErrorCode::kSuccess);
    EXPECT_EQ(o.rsds4obj18to19msg_cntr, 15U);
    EXPECT_EQ(o.rsds4obj18to19std_long_accl1, 5.0);
}

TEST_F(SignalAdapterTest, ValueReadReportsTheE2eVerdict) {
    struct Case {
        const char* label;
        // Publishes and reads as the case needs before the read under test.
        std::function<void(SignalAdapter&)> prepare;
        ErrorCode code;
        SignalPropertyStatusCode extended;
    };
    const auto read = [](SignalAdapter& sut) {
        types::RSDS4SigSts2 record{};
        static_cast<void>(sut.rsds4sig_sts2()->get(&record));
    };
    const std::vector<Case> cases = {
        {"new publication",
         [this](SignalAdapter&) {
             Publish(kSts2, {{"ScanID", Unsigned(9U)}});
         },
         ErrorCode::kSuccess, SignalPropertyStatusCode::kE2eOk},
        // The entry lacks the UPDATED flag: the check is told there is no new data.
        {"nothing published since the last transaction",
         [this, read](SignalAdapter& sut) {
             Publish(kSts2, {{"ScanID", Unsigned(9U)}});
             read(sut);
             Transaction::Begin();
         },
         ErrorCode::kSuccess, SignalPropertyStatusCode::kE2eNoNewData},
        // The snapshot's publication was checked by the first read of the transaction.
        {"same snapshot read again",
         [this, read](SignalAdapter& sut) {
             Publish(kSts2, {{"ScanID", Unsigned(9U)}});
             read(sut);
         },
         ErrorCode::kSuccess, SignalPropertyStatusCode::kE2eNoNewData},
        // Only UPDATED marks new data: the entry is not MODIFIED, and the check sees the
        // counter again.
        {"the same bytes published again",
         [this, read](SignalAdapter& sut) {
             const Bytes payload = producer_.Payload(kSts2, {{"ScanID", Unsigned(9U)}});
             Publish(kSts2, payload);
             read(sut);
             Transaction::Begin();
             Publish(kSts2, payload);
         },
         ErrorCode::kFailure, SignalPropertyStatusCode::kE2eRepeated},
        {"corrupted payload",
         [this](SignalAdapter&) {
             Bytes payload = producer_.Payload(kSts2, {{"ScanID", Unsigned(9U)}});
             payload[4] ^= 0x01U;
             Publish(kSts2, payload);
         },
         ErrorCode::kFailure, SignalPropertyStatusCode::kE2eWrongCRC},
        {"counter jumped beyond the allowed delta",
         [this, read](SignalAdapter& sut) {
             Publish(kSts2, {{"ScanID", Unsigned(9U)}});
             read(sut);
             Transaction::Begin();
             auto& sender = producer_.sender(kSts2);
             sender.set_counter(static_cast<std::uint8_t>(sender.counter() + 20U));
             Publish(kSts2, {{"ScanID", Unsigned(9U)}});
         },
         ErrorCode::kFailure, SignalPropertyStatusCode::kE2eWrongSequence},
        // The check's own code, not a generic failure: no publication was ever accepted.
        {"nothing published since a rejected publication",
         [this, read](SignalAdapter& sut) {
             Bytes payload = producer_.Payload(kSts2, {{"ScanID", Unsigned(9U)}});
             payload[4] ^= 0x01U;
             Publish(kSts2, payload);
             read(sut);
             Transaction::Begin();
         },
         ErrorCode::kNotAvailable, SignalPropertyStatusCode::kE2eNoNewData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto sut = CreateAdapter();
        ASSERT_NE(sut, nullptr);
        Transaction::Begin();
        c.prepare(*sut);
        const LogCapture log;

        types::RSDS4SigSts2 record{};
        record.rsds4sig_sts2scan_id = 1U;
        SignalPropertyStatus status{SignalPropertyStatusCode::kLostComm};
        EXPECT_EQ(sut->rsds4sig_sts2()->get(&record, &status), c.code);
        EXPECT_EQ(status.status_code_, c.extended);
        // Filled whatever the verdict.
        EXPECT_EQ(record.rsds4sig_sts2scan_id, 9U);
        const bool rejected = c.code != ErrorCode::kSuccess;
        EXPECT_EQ(
            log.CountContaining("Failed to decode and check E2E for signal group "
                                "'RSDS4SigSts2'. Code: " +
                                std::string{orx::afw::core::ToString(c.code)} + ", Extended: "),
            rejected ? 1U : 0U);
        EXPECT_EQ(log.lines().size(), rejected ? 1U : 0U);
    }
}

// A publication is new data for one E2E check only, the first value read of its group after the
// retrieval that brought it. Every other read of that snapshot (later in the transaction, or after
// a retrieval that failed) and of a later snapshot without a new publication is told there is no
// new data: it succeeds once the last new data was accepted and leaves the receiver's counter
// alone, so that the next publication is accepted as the next in sequence.
TEST_F(SignalAdapterTest, APublicationIsNewDataForOneCheckOnly) {
    enum class Kind { kPublish, kPublishCorrupted, kBegin, kFailRetrieval, kClearFault, kRead };
    struct Step {
        Kind kind;
        std::size_t group;
        ErrorCode code;
        SignalPropertyStatusCode extended;
    };
    const auto publish = [](std::size_t group) { return Step{Kind::kPublish, group, {}, {}}; };
    const auto read = [](std::size_t group, ErrorCode code, SignalPropertyStatusCode extended) {
        return Step{Kind::kRead, group, code, extended};
    };
    const Step begin{Kind::kBegin, 0U, {}, {}};
    const ErrorCode ok = ErrorCode::kSuccess;
    const SignalPropertyStatusCode fresh = SignalPropertyStatusCode::kE2eOk;
    const SignalPropertyStatusCode none = SignalPropertyStatusCode::kE2eNoNewData;
    struct Case {
        const char* label;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"read three times in one transaction, again in the next, then a new publication",
         {publish(kSts2), begin, read(kSts2, ok, fresh), read(kSts2, ok, none),
          read(kSts2, ok, none), begin, read(kSts2, ok, none), publish(kSts2), begin,
          read(kSts2, ok, fresh), read(kSts2, ok, none)}},
        {"each group's publication is new data for its own first read",
         {publish(kSts1), publish(kSts2), begin, read(kSts2, ok, fresh), read(kSts1, ok, fresh),
          read(kSts2, ok, none), read(kSts1, ok, none)}},
        {"a publication that arrives after the first read waits for the next retrieval",
         {publish(kSts2), begin, read(kSts2, ok, fresh), publish(kSts2), read(kSts2, ok, none),
          begin, read(kSts2, ok, fresh)}},
        {"a rejected publication is rejected once, then there is nothing accepted to repeat",
         {Step{Kind::kPublishCorrupted, kSts2, {}, {}}, begin,
          read(kSts2, ErrorCode::kFailure, SignalPropertyStatusCode::kE2eWrongCRC),
          read(kSts2, ErrorCode::kNotAvailable, none), begin,
          read(kSts2, ErrorCode::kNotAvailable, none), publish(kSts2), begin,
          read(kSts2, ok, fresh)}},
        {"a failed retrieval leaves the checked snapshot, the next retrieval brings new data",
         {publish(kSts2), begin, read(kSts2, ok, fresh), begin,
          Step{Kind::kFailRetrieval, 0U, {}, {}}, publish(kSts2), read(kSts2, ok, none),
          Step{Kind::kClearFault, 0U, {}, {}}, read(kSts2, ok, fresh), read(kSts2, ok, none)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Without execution context the adapter's log counts by the monotonic clock; held
        // still, a failure that repeats its code is not logged again.
        const orx::testing::ManualMonoClock clock{
            orx::MonoClock::time_point{std::chrono::hours{1}}};
        std::map<std::size_t, std::pair<ErrorCode, SignalPropertyStatusCode>> failing;
        auto impl = MakeImpl(nullptr);
        ASSERT_EQ(impl->Init(), ErrorCode::kSuccess);
        const SignalAdapter sut{impl};
        std::size_t step_number = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE("step " + std::to_string(step_number++));
            switch (step.kind) {
                case Kind::kPublish:
                    Publish(step.group);
                    break;
                case Kind::kPublishCorrupted: {
                    Bytes payload = producer_.Payload(step.group);
                    payload[4] ^= 0x01U;
                    Publish(step.group, payload);
                    break;
                }
                case Kind::kBegin:
                    Transaction::Begin();
                    break;
                case Kind::kFailRetrieval:
                    orx::testing::SetSignalCommFault(SignalCommFunction::kSignalGroupCacheRetrieve,
                                                     -2);
                    break;
                case Kind::kClearFault:
                    orx::testing::ClearSignalCommFault(
                        SignalCommFunction::kSignalGroupCacheRetrieve);
                    break;
                case Kind::kRead: {
                    const std::uint8_t counter = impl->e2e_protection(step.group)->counter();
                    const LogCapture log;
                    SignalPropertyStatus status{SignalPropertyStatusCode::kLostComm};
                    ErrorCode code = ErrorCode::kBadState;
                    if (step.group == kSts1) {
                        types::RSDS4SigSts1 record{};
                        code = sut.rsds4sig_sts1()->get(&record, &status);
                    } else {
                        types::RSDS4SigSts2 record{};
                        code = sut.rsds4sig_sts2()->get(&record, &status);
                    }
                    EXPECT_EQ(code, step.code);
                    EXPECT_EQ(status.status_code_, step.extended);
                    if (step.extended == none) {
                        EXPECT_EQ(impl->e2e_protection(step.group)->counter(), counter);
                    }
                    const std::pair<ErrorCode, SignalPropertyStatusCode> verdict{
                        code, status.status_code_};
                    const auto previous = failing.find(step.group);
                    const bool starts = step.code != ErrorCode::kSuccess &&
                                        (previous == failing.end() || previous->second != verdict);
                    EXPECT_EQ(log.CountContaining("Failed to decode and check E2E"),
                              starts ? 1U : 0U);
                    if (step.code == ErrorCode::kSuccess) {
                        failing.erase(step.group);
                    } else {
                        failing[step.group] = verdict;
                    }
                    break;
                }
            }
        }
        orx::testing::ClearSignalCommFault(SignalCommFunction::kSignalGroupCacheRetrieve);
    }
}

TEST_F(SignalAdapterTest, DeliveryOfTheWrongLengthIsRejectedByTheCheck) {
    // The layer delivers what its producer declared; here status group 2 is one byte short or
    // one byte long. The short delivery is a valid message without its last byte, which is
    // zero: checked as a whole payload with the zeros the buffer started with, it would pass.
    const Bytes message = producer_.Payload(kSts2, {{"ScanID", Unsigned(9U)}});
    ASSERT_EQ(message.back(), 0U);
    Bytes longer = message;
    longer.push_back(0U);
    const struct {
        const char* label;
        Bytes delivered;
    } cases[] = {
        {"one byte short", Bytes(message.begin(), message.end() - 1)},
        {"one byte long", longer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ResetPlatform();
        for (std::size_t k = 0; k < kGroupCount; ++k) {
            ASSERT_EQ(bus().DeclareGroup(adapter::kDomainName, adapter::kConsumedSignalGroups[k],
                                         k == kSts2 ? c.delivered.size() : PayloadLength(k)),
                      orx::signal_comm::BusResult::kOk);
        }
        auto impl = MakeImpl(nullptr);
        ASSERT_EQ(impl->Init(), ErrorCode::kSuccess);
        const SignalAdapter sut{impl};
        Publish(kSts2, c.delivered);
        Transaction::Begin();
        const LogCapture log;

        types::RSDS4SigSts2 record{};
        SignalPropertyStatus status;
        EXPECT_EQ(sut.rsds4sig_sts2()->get(&record, &status), ErrorCode::kFailure);
        EXPECT_EQ(status.status_code_, SignalPropertyStatusCode::kE2eWrongCRC);
        EXPECT_EQ(AdapterLines(log, LoggingLevel::kError,
                               "Failed to decode and check E2E for signal group 'RSDS4SigSts2'. "
                               "Code: kFailure, Extended: kE2eWrongCRC."),
                  1U);
        EXPECT_EQ(log.lines().size(), 1U);
        // The receiver did not move: the next message of the right length is taken.
        EXPECT_EQ(impl->e2e_protection(kSts2)->counter(), 0xFFU);
    }
}

TEST_F(SignalAdapterTest, FailedByteCopyLeavesRecordAndStatusAlone) {
    auto sut = CreateAdapter();
    ASSERT_NE(sut, nullptr);
    Publish(kSts1, {{"ScanID", Unsigned(9U)}});
    orx::testing::SetSignalCommFault(SignalCommFunction::kSignalGetByteArray, -5);
    const LogCapture log;

    types::RSDS4SigSts1 record{};
    std::memset(&record, 0xA5, sizeof record);
    types::RSDS4SigSts1 untouched{};
    std::memcpy(&untouched, &record, sizeof record);
    SignalPropertyStatus status{SignalPropertyStatusCode::kLostComm};
    EXPECT_EQ(sut->rsds4sig_sts1()->get(&record, &status), ErrorCode::kFailure);
    EXPECT_EQ(std::memcmp(&record, &untouched, sizeof record), 0);
    EXPECT_EQ(status.status_code_, SignalPropertyStatusCode::kLostComm);
    EXPECT_EQ(AdapterLines(log, LoggingLevel::kError,
                           "Failed to read E2E protected signal group 'RSDS4SigSts1' from Signal "
                           "Comm. Code: -5"),
              1U);
}

TEST_F(SignalAdapterTest, ReadsAllocateOnlyTheDecodedValueStorage) {
    auto sut = CreateAdapter();
    ASSERT_NE(sut, nullptr);
    Publish(0);
    const auto property = sut->rsds4detn000to004();
    Transaction::Begin();
    types::RSDS4Detn000To004 record{};
    orx::memory::span<const std::uint8_t> bytes;

    orx::testing::CountingMemoryResource counting;
    {
        const orx::testing::ScopedDefaultResource scoped{&counting};
        // The transaction's first read also retrieves the cache and registers its callback.
        ASSERT_EQ(property->get(&record), ErrorCode::kSuccess);
        EXPECT_EQ(counting.allocations(), 1U);
        ASSERT_EQ(property->get_raw(bytes, nullptr), ErrorCode::kSuccess);
        EXPECT_EQ(counting.allocations(), 1U);
    }
    EXPECT_EQ(counting.blocks_in_use(), 0U);
}

// ------------------------------------------------------------------ raw reads

TEST_F(SignalAdapterTest, RawReadReportsTheFlagsOfTheLatestRetrieval) {
    auto sut = CreateAdapter();
    ASSERT_NE(sut, nullptr);
    const auto property = sut->rsds4sig_sts2();
    const Bytes payload = producer_.Payload(kSts2, {{"ScanID", Unsigned(3U)}});
    struct Step {
        const char* label;
        std::function<void()> publish;
        SignalPropertyStatusCode status;  // from the entry's flags
        Bytes bytes;
    };
    const std::vector<Step> steps = {
        {"never published (INITIAL)", [] {}, SignalPropertyStatusCode::kNoNewData,
         Bytes(PayloadLength(kSts2), 0U)},
        {"published (UPDATED and MODIFIED)", [this, &payload] { Publish(kSts2, payload); },
         SignalPropertyStatusCode::kDataModified, payload},
        {"published with the same bytes (UPDATED)", [this, &payload] { Publish(kSts2, payload); },
         SignalPropertyStatusCode::kDataUpdated, payload},
        {"not published since (no flag)", [] {}, SignalPropertyStatusCode::kNoNewData, payload},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        step.publish();
        Transaction::Begin();
        orx::memory::span<const std::uint8_t> bytes;
        SignalPropertyStatus status;
        ASSERT_EQ(property->get_raw(bytes, &status), ErrorCode::kSuccess);
        EXPECT_EQ(status.status_code_, step.status);
        EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), step.bytes);
        // Without a status the read is the same.
        orx::memory::span<const std::uint8_t> again;
        ASSERT_EQ(property->get_raw(again, nullptr), ErrorCode::kSuccess);
        EXPECT_EQ(again.data(), bytes.data());
    }
}

TEST_F(SignalAdapterTest, RawReadLeavesTheE2eStateAlone) {
    auto sut = CreateAdapter();
    ASSERT_NE(sut, nullptr);
    Publish(kSts1);
    Transaction::Begin();
    orx::memory::span<const std::uint8_t> bytes;
    ASSERT_EQ(sut->rsds4sig_sts1()->get_raw(bytes, nullptr), ErrorCode::kSuccess);
    ASSERT_EQ(sut->rsds4sig_sts1()->get_raw(bytes, nullptr), ErrorCode::kSuccess);

    // Had a raw read checked the snapshot, this would be a repetition.
    types::RSDS4SigSts1 record{};
    SignalPropertyStatus status;
    EXPECT_EQ(sut->rsds4sig_sts1()->get(&record, &status), ErrorCode::kSuccess);
    EXPECT_EQ(status.status_code_, SignalPropertyStatusCode::kE2eOk);
}

TEST_F(SignalAdapterTest, FailedRawReadKeepsTheSpanAndStillReportsTheFlags) {
    auto sut = CreateAdapter();
    ASSERT_NE(sut, nullptr);
    Publish(kSts2);
    Transaction::Begin();
    orx::testing::SetSignalCommFault(SignalCommFunction::kSignalGetByteArrayBuffer, -6);
    const LogCapture log;

    const std::uint8_t before[2] = {1U, 2U};
    orx::memory::span<const std::uint8_t> bytes{before, 2U};
    SignalPropertyStatus status;
    EXPECT_EQ(sut->rsds4sig_sts2()->get_raw(bytes, &status), ErrorCode::kFailure);
    EXPECT_EQ(bytes.data(), before);
    EXPECT_EQ(bytes.size(), 2U);
    EXPECT_EQ(status.status_code_, SignalPropertyStatusCode::kDataModified);
    EXPECT_EQ(AdapterLines(log, LoggingLevel::kError,
                           "Failed to read raw bytes, E2E signal group 'RSDS4SigSts2' from Signal "
                           "Comm. Code: -6"),
              1U);
}

// ------------------------------------------------------------- notifications

TEST_F(SignalAdapterTest, NotificationPostsOneTaskThatInvalidatesTheNamedGroupsInOrder) {
    const SignalComm_Name_t detection0 = NameOf(0);
    const SignalComm_Name_t object0 = NameOf(adapter::kConsumedGroupIndexRSDS4Obj00To01);
    const SignalComm_Name_t status2 = NameOf(kSts2);
    ASSERT_EQ(bus().DeclareGroup("other", "Foreign", 4U), orx::signal_comm::BusResult::kOk);
    SignalComm_Context_t other = 0;
    ASSERT_EQ(SignalComm_CreateContext(
                  "observer", "other", [](const SignalComm_Name_t*, std::size_t, void*) {}, nullptr,
                  &other),
              SIGNAL_COMM_OK);
    const char* const foreign_names[] = {"Foreign"};
    const SignalComm_SignalGroupInfo* foreign_info = nullptr;
    ASSERT_EQ(SignalComm_GetSignalGroupInfo(other, foreign_names, 1U, &foreign_info),
              SIGNAL_COMM_OK);
    const SignalComm_Name_t foreign = foreign_info->name;
    ASSERT_EQ(SignalComm_DestroyContext(&other), SIGNAL_COMM_OK);

    struct Case {
        const char* label;
        std::vector<SignalComm_Name_t> names;
        std::vector<std::size_t> invalidated;
    };
    const std::vector<Case> cases = {
        {"no name", {}, {}},
        {"only names of no consumed group", {foreign, 0U}, {}},
        {"a name given twice", {detection0, detection0}, {0U, 0U}},
        {"only RSDS4SigSts2", {status2}, {kSts2}},
        {"order kept, unknown names skipped",
         {status2, foreign, detection0, object0},
         {kSts2, 0U, adapter::kConsumedGroupIndexRSDS4Obj00To01}},
    };
    auto impl = MakeImpl(&app_);
    ASSERT_EQ(impl->Init(), ErrorCode::kSuccess);
    const SignalAdapter sut{impl};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        InvalidationRecorder recorder;
        recorder.SubscribeAll(sut);
        Notify(*impl, c.names);
        EXPECT_TRUE(recorder.order().empty());  // only the queue invalidates
        EXPECT_EQ(RunPending(), 1U);
        EXPECT_EQ(recorder.order(), c.invalidated);
    }
}

TEST_F(SignalAdapterTest, NotificationIsDroppedUntilInitHasFinished) {
    const std::vector<SignalComm_Name_t> names = {NameOf(0)};
    auto impl = MakeImpl(&app_);
    Notify(*impl, names);
    EXPECT_EQ(RunPending(), 0U);

    // Set-up done, protections missing: still not ready.
    orx::testing::FailE2eProtectionCreate("RSDS4SigSts2");
    ASSERT_EQ(impl->Init(), ErrorCode::kFailure);
    Notify(*impl, names);
    EXPECT_EQ(RunPending(), 0U);

    auto ready = MakeImpl(&app_);
    orx::testing::ClearE2eProtectionCreateFaults();
    ASSERT_EQ(ready->Init(), ErrorCode::kSuccess);
    Notify(*ready, names);
    EXPECT_EQ(RunPending(), 1U);
}

// A notification for a queue that does not execute is dropped at the entry: no task is made
// (nothing is allocated for it) and no property is invalidated. Once the queue executes again, the
// same notification is delivered.
TEST_F(SignalAdapterTest, NotificationIsDroppedWithoutAnExecutingQueue) {
    const std::vector<SignalComm_Name_t> names = {NameOf(kSts1)};
    auto without_context = MakeImpl(nullptr);
    ASSERT_EQ(without_context->Init(), ErrorCode::kSuccess);
    auto with_context = MakeImpl(&app_);
    ASSERT_EQ(with_context->Init(), ErrorCode::kSuccess);
    InvalidationRecorder recorder;
    recorder.SubscribeAll(SignalAdapter{with_context});
    orx::afw::core::DispatchQueue& queue = app_.context()->dispatch_queue();
    orx::testing::CountingMemoryResource counting;

    {
        const orx::testing::ScopedDefaultResource scoped{&counting};
        Notify(*without_context, names);
    }
    EXPECT_EQ(counting.allocations(), 0U);
    EXPECT_EQ(RunPending(), 0U);

    // The adapter keeps its context, whose queue no longer executes.
    app_.Stop();
    ASSERT_FALSE(queue.IsExecuting());
    {
        const orx::testing::ScopedDefaultResource scoped{&counting};
        Notify(*with_context, names);
    }
    EXPECT_EQ(counting.allocations(), 0U);
    EXPECT_EQ(queue.PendingTaskCount(), 0U);
    ASSERT_EQ(app_.Start(orx::afw::core::ExecutionMode::kStepping), ErrorCode::kSuccess);
    EXPECT_EQ(RunPending(), 0U);
    EXPECT_TRUE(recorder.order().empty());

    counting.ResetCounts();
    {
        const orx::testing::ScopedDefaultResource scoped{&counting};
        Notify(*with_context, names);
    }
    // The list of properties and the task.
    EXPECT_EQ(counting.allocations(), 2U);
    EXPECT_EQ(queue.PendingTaskCount(), 1U);
    EXPECT_EQ(RunPending(), 1U);
    EXPECT_THAT(recorder.order(), ElementsAre(kSts1));
}

TEST_F(SignalAdapterTest, PendingInvalidationOutlivesTheAdapter) {
    auto impl = MakeImpl(&app_);
    ASSERT_EQ(impl->Init(), ErrorCode::kSuccess);
    InvalidationRecorder recorder;
    {
        const SignalAdapter sut{impl};
        recorder.SubscribeAll(sut);
    }
    Notify(*impl, {NameOf(kSts2)});
    impl.reset();
    EXPECT_EQ(orx::testing::SignalCommContextCount(), 0U);

    EXPECT_EQ(RunPending(), 1U);
    EXPECT_THAT(recorder.order(), ElementsAre(kSts2));
}

// ------------------------------------------------- after the adapter is gone

TEST_F(SignalAdapterTest, PropertyHeldAfterTheAdapterIsGoneAnswersNotImplemented) {
    auto sut = CreateAdapter();
    ASSERT_NE(sut, nullptr);
    Publish(kSts1);
    const auto property = sut->rsds4sig_sts1();
    sut.reset();

    Transaction::Begin();
    types::RSDS4SigSts1 record{};
    SignalPropertyStatus status;
    EXPECT_EQ(property->get(&record), ErrorCode::kNotImplemented);
    EXPECT_EQ(property->get(&record, &status), ErrorCode::kNotImplemented);
    orx::memory::span<const std::uint8_t> bytes;
    EXPECT_EQ(property->get_raw(bytes, &status), ErrorCode::kNotImplemented);
    // Subscribing no longer reaches the layer through the adapter.
    bool heard = false;
    const auto subscription = property->Subscribe([&heard] { heard = true; }, {When::kOnChange});
    property->Invalidate();
    EXPECT_TRUE(heard);
}

TEST(SignalAdapterNotificationConfig, SubscribersWhenMapsToTheLayersConfiguration) {
    const struct {
        When when;
        SignalComm_SignalGroupNotificationConfig config;
    } cases[] = {
        {When::kNever, SIGNAL_GROUP_NOTIFICATION_CONFIG_DISABLED},
        {When::kOnWrite, SIGNAL_GROUP_NOTIFICATION_CONFIG_UPDATED},
        {When::kOnChange, SIGNAL_GROUP_NOTIFICATION_CONFIG_MODIFIED},
        {static_cast<When>(7), SIGNAL_GROUP_NOTIFICATION_CONFIG_DISABLED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.when));
        EXPECT_EQ(SignalAdapter::Impl::when_to_config(c.when), c.config);
    }
}

// ------------------------------------------------------------ record filling

// Fills records of every group with their CopyTo_ function from slots whose values show where
// they came from, and checks each member against the slot of its own signal, found by name in
// the signal table: records of one layout share their filling, so a member written at another
// group's offset or from a neighbour's slot shows here.
class RecordFillingTest : public ::testing::Test {
  protected:
    // A value that names slot `s` of group `k`: the low byte of an integer is s + 1, the next
    // byte k, the high bits must be dropped by narrower members; a float value changes when
    // rounded to single precision.
    static SignalAdapter_SignalValue SlotValue(const SignalAdapter_Signal& signal, std::size_t k,
                                               std::size_t s) {
        if (signal.value_type == SIGNAL_DB_SIGNAL_VALUE_TYPE_FLOAT) {
            return Double(1000.0 * static_cast<double>(k) + static_cast<double>(s) + 0.1);
        }
        return Unsigned(0xA5A5'0000'0000'0000ULL | k << 8U | (s + 1U));
    }

    // Fills a record of group k, every byte 0xEE beforehand, with `copy` and calls
    // visit(record, expect); visit must call expect(member, role) once for each member.
    template <typename Record, typename Visit>
    static void Check(std::size_t k,
                      void (*copy)(Record&, const orx::e2e::SignalStorageBuffer&) noexcept,
                      Visit visit) {
        const std::string group = adapter::kConsumedSignalGroups[k];
        SCOPED_TRACE(group);
        const auto encoder = orx::e2e::GroupEncoder::Create(ContextOf(k));
        ASSERT_TRUE(encoder.ok());
        const std::size_t count = encoder->signal_count();
        orx::e2e::SignalStorageBuffer storage{
            count, orx::memory::BoundedVector<SignalAdapter_SignalValue>{}};
        storage.data.reserve(count);
        for (std::size_t s = 0; s < count; ++s) {
            storage.data.push_back(SlotValue(encoder->signal(s), k, s));
        }
        Record record;
        std::memset(&record, 0xEE, sizeof record);
        copy(record, storage);

        std::vector<int> seen(count, 0);
        visit(record, [&](const auto& member, const char* role) {
            using T = std::decay_t<decltype(member)>;
            const std::string signal = group + role;
            const auto slot = encoder->FindSignal(signal);
            ASSERT_TRUE(slot.has_value()) << signal;
            ++seen[*slot];
            const SignalAdapter_SignalValue& value = storage.data[*slot];
            const bool is_float =
                encoder->signal(*slot).value_type == SIGNAL_DB_SIGNAL_VALUE_TYPE_FLOAT;
            if constexpr (std::is_same_v<T, double>) {
                ASSERT_TRUE(is_float) << signal;
                EXPECT_EQ(member, static_cast<double>(static_cast<float>(value.double_float)))
                    << signal;
                EXPECT_NE(member, value.double_float) << signal << " is not rounded";
            } else {
                ASSERT_FALSE(is_float) << signal;
                std::uint64_t bits = 0;
                if constexpr (std::is_enum_v<T>) {
                    bits = static_cast<std::make_unsigned_t<std::underlying_type_t<T>>>(member);
                } else {
                    bits = member;
                }
                const std::uint64_t mask =
                    sizeof(T) == 8U ? ~0ULL : (1ULL << (8U * sizeof(T))) - 1U;
                EXPECT_EQ(bits, value.unsigned_int & mask) << signal;
            }
        });
        EXPECT_THAT(seen, ::testing::Each(1)) << "every signal is one member's";
    }
};

// The members of each record family: X(prefix, member suffix, signal role).
// clang-format off
#define FSRL_DETECTION_SLOT(X, prefix, s) \
    X(prefix, ele_ang##s, EleAng##s) \
    X(prefix, range##s, Range##s) \
    X(prefix, mode##s, Mode##s) \
    X(prefix, azi_ang##s, AziAng##s) \
    X(prefix, snr##s, SNR##s) \
    X(prefix, rng_rt##s, RngRt##s) \
    X(prefix, quality##s, Quality##s) \
    X(prefix, dyn_pr_pty##s, DynPrPty##s) \
    X(prefix, rcs##s, RCS##s)
#define FSRL_DETECTION_MEMBERS(X, prefix) \
    X(prefix, crc, CRC) \
    X(prefix, counter, Counter) \
    X(prefix, scan_id, ScanID) \
    FSRL_DETECTION_SLOT(X, prefix, 0) \
    FSRL_DETECTION_SLOT(X, prefix, 1) \
    FSRL_DETECTION_SLOT(X, prefix, 2) \
    FSRL_DETECTION_SLOT(X, prefix, 3) \
    FSRL_DETECTION_SLOT(X, prefix, 4)
#define FSRL_OBJECT_SLOT(X, prefix, s) \
    X(prefix, lat_pos##s, LatPos##s) \
    X(prefix, fuse_info##s, FuseInfo##s) \
    X(prefix, long_pos##s, LongPos##s) \
    X(prefix, lat_vel##s, LatVel##s) \
    X(prefix, mtn_ptn_clas##s, MtnPtnClas##s) \
    X(prefix, long_vel##s, LongVel##s) \
    X(prefix, coast_cntr##s, CoastCntr##s) \
    X(prefix, head_ang##s, HeadAng##s) \
    X(prefix, obj_id##s, ObjID##s) \
    X(prefix, long_accl##s, LongAccl##s) \
    X(prefix, confidance##s, Confidance##s) \
    X(prefix, lat_accl##s, LatAccl##s) \
    X(prefix, obj_wid##s, ObjWid##s) \
    X(prefix, obj_len##s, ObjLen##s) \
    X(prefix, std_lat_accl##s, StdLatAccl##s) \
    X(prefix, std_lat_pos##s, StdLatPos##s) \
    X(prefix, std_lat_vel##s, StdLatVel##s) \
    X(prefix, std_long_pos##s, StdLongPos##s) \
    X(prefix, std_long_vel##s, StdLongVel##s) \
    X(prefix, trk_sts##s, TrkSts##s) \
    X(prefix, ref_pt##s, RefPt##s) \
    X(prefix, obj_clas##s, ObjClas##s) \
    X(prefix, std_long_accl##s, StdLongAccl##s)
#define FSRL_OBJECT_MEMBERS(X, prefix) \
    X(prefix, crc, CRC) \
    X(prefix, counter, Counter) \
    X(prefix, scan_id, ScanID) \
    X(prefix, msg_cntr, MsgCntr) \
    FSRL_OBJECT_SLOT(X, prefix, 0) \
    FSRL_OBJECT_SLOT(X, prefix, 1)
#define FSRL_OBJECT_GROUPS(X) \
    X(00To01, 00to01) \
    X(02To03, 02to03) \
    X(04To05, 04to05) \
    X(06To07, 06to07) \
    X(08To09, 08to09) \
    X(10To11, 10to11) \
    X(12To13, 12to13) \
    X(14To15, 14to15) \
    X(16To17, 16to17) \
    X(18To19, 18to19)
#define FSRL_STATUS1_MEMBERS(X, prefix) \
    X(prefix, counter, Counter) \
    X(prefix, crc, CRC) \
    X(prefix, blockage, Blockage) \
    X(prefix, dtn_list_fault_reason, DtnListFaultReason) \
    X(prefix, dtn_list_sys_sfty_failure_flag, DtnListSysSftyFailureFlag) \
    X(prefix, interference, Interference) \
    X(prefix, rdr_emsn_sts, RdrEmsnSts) \
    X(prefix, rdr_sts_detn, RdrStsDetn) \
    X(prefix, rspstatus_info, RSPStatusInfo) \
    X(prefix, scan_id, ScanID) \
    X(prefix, time_stamp0, TimeStamp0) \
    X(prefix, time_stamp1, TimeStamp1) \
    X(prefix, time_stamp2, TimeStamp2) \
    X(prefix, time_stamp3, TimeStamp3) \
    X(prefix, time_stamp_status, TimeStampStatus) \
    X(prefix, swvers_major, SWVersMajor) \
    X(prefix, swvers_minor, SWVersMinor) \
    X(prefix, if_vers_major, IfVersMajor) \
    X(prefix, if_vers_minor, IfVersMinor) \
    X(prefix, xaxis_offs, XAxisOffs) \
    X(prefix, yaxis_offs, YAxisOffs) \
    X(prefix, zaxis_offs, ZAxisOffs) \
    X(prefix, xorient_ang, XOrientAng) \
    X(prefix, yorient_ang, YOrientAng) \
    X(prefix, zorient_ang, ZOrientAng) \
    X(prefix, phase_noise, PhaseNoise)
#define FSRL_STATUS2_MEMBERS(X, prefix) \
    X(prefix, counter, Counter) \
    X(prefix, crc, CRC) \
    X(prefix, scan_id, ScanID) \
    X(prefix, time_stamp_obj, TimeStampObj) \
    X(prefix, interference_lev, InterferenceLev) \
    X(prefix, state_machine_status, StateMachineStatus) \
    X(prefix, azi_mis_alnmnt_ang, AziMisAlnmntAng) \
    X(prefix, ele_mis_alnmnt_ang, EleMisAlnmntAng) \
    X(prefix, blockage_lev, BlockageLev) \
    X(prefix, cal_rlt_sts, CalRltSts) \
    X(prefix, obj_sys_sfty_failure_flag, ObjSysSftyFailureFlag) \
    X(prefix, comm_flt_reason, CommFltReason) \
    X(prefix, sts_sys_sfty_failure_flag, StsSysSftyFailureFlag) \
    X(prefix, cal_prgrs_sts, CalPrgrsSts) \
    X(prefix, obj_list_fault_reason, ObjListFaultReason) \
    X(prefix, cal_sts, CalSts) \
    X(prefix, rdr_sts_obj, RdrStsObj) \
    X(prefix, track_status_info, TrackStatusInfo) \
    X(prefix, pcansync_status_info, PCANSyncStatusInfo)
// clang-format on

// Each object group read through its own property: the check passes twice in a row only with
// the group's own Data ID and a receiver of its own, and the record shows the group's own values.
// The HAL reads no object group, so nothing else would notice a property bound to another
// group's context, protection or cache entry.
TEST_F(SignalAdapterTest, EveryObjectGroupReadsItsOwnPublicationWithAPassingCheck) {
    auto sut = CreateAdapter();
    ASSERT_NE(sut, nullptr);
    constexpr std::size_t kFirstObject = adapter::kConsumedGroupIndexRSDS4Obj00To01;
    // Distinct for every group and round: the scan id 100 + 10 j + round, the 4-bit message
    // counter j + round, for object group j.
    const auto scan_id_of = [](std::size_t k, int round) {
        return static_cast<std::uint64_t>(100U + 10U * (k - kFirstObject) +
                                          static_cast<unsigned>(round));
    };
    const auto msg_cntr_of = [](std::size_t k, int round) {
        return static_cast<std::uint64_t>(k - kFirstObject + static_cast<unsigned>(round));
    };
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        for (std::size_t k = kFirstObject; k < kSts1; ++k) {
            Publish(k, {{"ScanID", Unsigned(scan_id_of(k, round))},
                        {"MsgCntr", Unsigned(msg_cntr_of(k, round))}});
        }
        Transaction::Begin();
#define FSRL_READ_OBJECT_GROUP(Range, range)                                           \
    {                                                                                  \
        constexpr std::size_t k = adapter::kConsumedGroupIndexRSDS4Obj##Range;         \
        SCOPED_TRACE(adapter::kConsumedSignalGroups[k]);                               \
        types::RSDS4Obj##Range record{};                                               \
        SignalPropertyStatus status;                                                   \
        EXPECT_EQ(sut->rsds4obj##range()->get(&record, &status), ErrorCode::kSuccess); \
        EXPECT_EQ(status.status_code_, SignalPropertyStatusCode::kE2eOk);              \
        EXPECT_EQ(record.rsds4obj##range##scan_id, scan_id_of(k, round));              \
        EXPECT_EQ(record.rsds4obj##range##msg_cntr, msg_cntr_of(k, round));            \
        EXPECT_EQ(record.rsds4obj##range##counter,                                     \
                  static_cast<std::uint8_t>(producer_.sender(k).counter() - 1U));      \
    }
        FSRL_OBJECT_GROUPS(FSRL_READ_OBJECT_GROUP);
#undef FSRL_READ_OBJECT_GROUP
    }
}

#define FSRL_EXPECT_MEMBER(prefix, suffix, role) expect(record.prefix##suffix, #role);
#define FSRL_CHECK_GROUP(Group, members, prefix)                                                   \
    Check<types::Group>(adapter::kConsumedGroupIndex##Group, &SignalAdapter::Impl::CopyTo_##Group, \
                        [](const types::Group& record, const auto& expect) {                       \
                            members(FSRL_EXPECT_MEMBER, prefix)                                    \
                        });
#define FSRL_CHECK_DETECTION_GROUP(Range, range) \
    FSRL_CHECK_GROUP(RSDS4Detn##Range, FSRL_DETECTION_MEMBERS, rsds4detn##range)
#define FSRL_CHECK_OBJECT_GROUP(Range, range) \
    FSRL_CHECK_GROUP(RSDS4Obj##Range, FSRL_OBJECT_MEMBERS, rsds4obj##range)

TEST_F(RecordFillingTest, EveryMemberOfEveryGroupComesFromItsSignalsSlot) {
    INITIALFRONTSIDERADARLEFTHAL_DETECTION_GROUPS(FSRL_CHECK_DETECTION_GROUP)
    FSRL_OBJECT_GROUPS(FSRL_CHECK_OBJECT_GROUP)
    FSRL_CHECK_GROUP(RSDS4SigSts1, FSRL_STATUS1_MEMBERS, rsds4sig_sts1)
    FSRL_CHECK_GROUP(RSDS4SigSts2, FSRL_STATUS2_MEMBERS, rsds4sig_sts2)
}

#undef FSRL_CHECK_OBJECT_GROUP
#undef FSRL_CHECK_DETECTION_GROUP
#undef FSRL_CHECK_GROUP
#undef FSRL_EXPECT_MEMBER
#undef FSRL_STATUS2_MEMBERS
#undef FSRL_STATUS1_MEMBERS
#undef FSRL_OBJECT_GROUPS
#undef FSRL_OBJECT_MEMBERS
#undef FSRL_OBJECT_SLOT
#undef FSRL_DETECTION_MEMBERS
#undef FSRL_DETECTION_SLOT

}  // namespace

// ------------------------------------------------------------- the failure log

// While a group keeps failing with one code and extended code, its line is logged when the
// failures start, then at most once a second of the execution context's queue clock with the
// count of the failures not logged in between; another code is logged at once, and passing
// again once, with the count of the failed reads.
TEST(SignalAdapterFailureLogTest, RepeatedFailuresAreLoggedOnceASecondWithTheirCount) {
    enum class Input { kNothing, kGood, kCorrupted, kLayerFault };
    struct Phase {
        Input input;
        int reads;
        int step_ms;  // the queue's clock moves by this before each read
    };
    struct Case {
        const char* label;
        std::vector<Phase> phases;
        std::vector<std::string> lines;  // the adapter's kError lines, in order
    };
    const std::string no_data =
        "Failed to decode and check E2E for signal group 'RSDS4SigSts1'. Code: kNotAvailable, "
        "Extended: kE2eNoNewData.";
    const std::string wrong_crc =
        "Failed to decode and check E2E for signal group 'RSDS4SigSts1'. Code: kFailure, "
        "Extended: kE2eWrongCRC.";
    const std::string layer =
        "Failed to read E2E protected signal group 'RSDS4SigSts1' from Signal Comm. Code: -5";
    const auto more = [](const std::string& line, int count) {
        return line + " (" + std::to_string(count) + " more since the last report)";
    };
    const auto passes = [](int failed) {
        return "Signal group 'RSDS4SigSts1' passes its E2E check again after " +
               std::to_string(failed) + " failed reads";
    };
    const std::vector<Case> cases = {
        {"250 failed reads over 2.5 s, then a pass",
         {{Input::kNothing, 250, 10}, {Input::kGood, 1, 10}},
         {no_data, more(no_data, 99), more(no_data, 99), passes(250)}},
        {"another code or extended code is logged at once",
         {{Input::kNothing, 3, 10},
          {Input::kCorrupted, 1, 10},
          {Input::kNothing, 1, 10},
          {Input::kLayerFault, 2, 10},
          {Input::kGood, 1, 10}},
         {no_data, wrong_crc, no_data, layer, passes(7)}},
        {"passing again is logged once, and the next failure starts afresh",
         {{Input::kLayerFault, 1, 10}, {Input::kGood, 3, 10}, {Input::kLayerFault, 2, 10}},
         {layer, passes(1), layer}},
        {"a line a second or more after the last counts only the reads not logged",
         {{Input::kNothing, 3, 600}, {Input::kNothing, 1, 1000}},
         {no_data, more(no_data, 1), no_data}},
        {"a clock set back does not hold the next line back",
         {{Input::kNothing, 2, 10}, {Input::kNothing, 1, -5000}},
         {no_data, more(no_data, 1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        orx::testing::ClearSignalCommFaults();
        orx::signal_comm::SignalBus& bus = orx::signal_comm::SignalBus::Instance();
        bus.Reset();
        for (std::size_t k = 0; k < kGroupCount; ++k) {
            ASSERT_EQ(bus.DeclareGroup(adapter::kDomainName, adapter::kConsumedSignalGroups[k],
                                       PayloadLength(k)),
                      orx::signal_comm::BusResult::kOk);
        }
        const auto clock = std::make_shared<orx::testing::ManualWallClock>(
            orx::afw::core::WallClock::TimePoint{std::chrono::seconds{1000}});
        orx::afw::core::Executable app{"clocked", clock};
        ASSERT_EQ(app.Start(orx::afw::core::ExecutionMode::kStepping), ErrorCode::kSuccess);
        Producer producer;
        auto sut = SignalAdapter::Create(&app);
        ASSERT_NE(sut, nullptr);
        const LogCapture log;
        bool first = true;
        for (const Phase& phase : c.phases) {
            for (int read = 0; read < phase.reads; ++read) {
                if (!first) {
                    clock->Advance(std::chrono::milliseconds{phase.step_ms});
                }
                first = false;
                if (phase.input == Input::kGood || phase.input == Input::kCorrupted) {
                    Bytes payload = producer.Payload(kSts1);
                    if (phase.input == Input::kCorrupted) {
                        payload[4] ^= 0x01U;
                    }
                    ASSERT_EQ(bus.Publish(adapter::kDomainName,
                                          adapter::kConsumedSignalGroups[kSts1], payload),
                              orx::signal_comm::BusResult::kOk);
                }
                if (phase.input == Input::kLayerFault) {
                    orx::testing::SetSignalCommFault(SignalCommFunction::kSignalGetByteArray, -5);
                }
                Transaction::Begin();
                types::RSDS4SigSts1 record{};
                EXPECT_EQ(sut->rsds4sig_sts1()->get(&record) == ErrorCode::kSuccess,
                          phase.input == Input::kGood);
                orx::testing::ClearSignalCommFaults();
            }
        }
        std::vector<std::string> lines;
        for (const auto& line : log.lines()) {
            if (line.context_id == "SAG" && line.level == LoggingLevel::kError) {
                lines.push_back(line.text);
            }
        }
        EXPECT_THAT(lines, ElementsAreArray(c.lines));
        sut.reset();
        app.Stop();
        bus.Reset();
    }
}

}  // namespace signal_adapter_test

namespace signal_adapter_test {

// ReadNothingNew answers for a group with nothing new whose last value read was accepted, and for
// no other; a get() must follow every false answer, and its verdict is the one it always was.
TEST_F(SignalAdapterTest, ReadNothingNewAnswersOnlyForAnAcceptedGroupWithNothingNew) {
    enum class Kind { kPublish, kPublishCorrupted, kBegin, kLayerFault, kClearFault, kAsk, kRead };
    struct Step {
        Kind kind;
        bool answered;   // kAsk: what ReadNothingNew answers
        ErrorCode code;  // kRead: what get() answers
    };
    const Step publish{Kind::kPublish, false, {}};
    const Step corrupted{Kind::kPublishCorrupted, false, {}};
    const Step begin{Kind::kBegin, false, {}};
    const Step yes{Kind::kAsk, true, {}};
    const Step no{Kind::kAsk, false, {}};
    const Step accepted{Kind::kRead, false, ErrorCode::kSuccess};
    struct Case {
        const char* label;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"nothing read yet", {begin, no, Step{Kind::kRead, false, ErrorCode::kNotAvailable}, no}},
        {"after an accepted read, in its transaction and the next, until a new publication",
         {publish, begin, no, accepted, yes, begin, yes, yes, publish, begin, no, accepted, yes}},
        {"a publication after the retrieval waits for the next one",
         {publish, begin, no, accepted, publish, yes, begin, no, accepted}},
        {"a rejected read is never answered for, until one is accepted again",
         {publish, begin, accepted, corrupted, begin, no,
          Step{Kind::kRead, false, ErrorCode::kFailure}, no,
          Step{Kind::kRead, false, ErrorCode::kNotAvailable}, begin, no, publish, begin, no,
          accepted, yes}},
        {"a read the layer refused is not answered for; the next accepted one is",
         {publish, begin, Step{Kind::kLayerFault, false, {}}, no,
          Step{Kind::kRead, false, ErrorCode::kFailure}, Step{Kind::kClearFault, false, {}}, no,
          accepted, yes}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const orx::testing::ManualMonoClock clock{
            orx::MonoClock::time_point{std::chrono::hours{1}}};
        auto impl = MakeImpl(nullptr);
        ASSERT_EQ(impl->Init(), ErrorCode::kSuccess);
        const SignalAdapter sut{impl};
        std::size_t step_number = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE("step " + std::to_string(step_number++));
            switch (step.kind) {
                case Kind::kPublish:
                    Publish(kSts2);
                    break;
                case Kind::kPublishCorrupted: {
                    Bytes payload = producer_.Payload(kSts2);
                    payload[4] ^= 0x01U;
                    Publish(kSts2, payload);
                    break;
                }
                case Kind::kBegin:
                    Transaction::Begin();
                    break;
                case Kind::kLayerFault:
                    orx::testing::SetSignalCommFault(SignalCommFunction::kSignalGetByteArray, -5);
                    break;
                case Kind::kClearFault:
                    orx::testing::ClearSignalCommFaults();
                    break;
                case Kind::kAsk: {
                    const orx::e2e::E2eProtectionProfile5& protection =
                        *impl->e2e_protection(kSts2);
                    const std::uint8_t counter = protection.counter();
                    const LogCapture log;
                    EXPECT_EQ(sut.ReadNothingNew(kSts2), step.answered);
                    EXPECT_EQ(protection.counter(), counter);
                    EXPECT_TRUE(log.lines().empty());
                    if (step.answered) {
                        // Left as a value read without new data leaves it.
                        EXPECT_EQ(protection.last_status(), orx::e2e::Profile5Status::kNoNewData);
                    }
                    break;
                }
                case Kind::kRead: {
                    types::RSDS4SigSts2 record{};
                    EXPECT_EQ(sut.rsds4sig_sts2()->get(&record), step.code);
                    break;
                }
            }
        }
        orx::testing::ClearSignalCommFaults();
    }
}

TEST_F(SignalAdapterTest, ReadNothingNewDoesNotAnswerWhenSwitchedOffOrForAnUnknownGroup) {
    auto sut = CreateAdapter();
    ASSERT_NE(sut, nullptr);
    Publish(kSts1);
    Transaction::Begin();
    types::RSDS4SigSts1 record{};
    ASSERT_EQ(sut->rsds4sig_sts1()->get(&record), ErrorCode::kSuccess);
    EXPECT_TRUE(sut->ReadNothingNew(kSts1));
    EXPECT_FALSE(sut->ReadNothingNew(adapter::kConsumedSignalGroupCount));
    SignalAdapter::Impl::SetNothingNewShortcutForTesting(false);
    EXPECT_FALSE(sut->ReadNothingNew(kSts1));
    SignalAdapter::Impl::SetNothingNewShortcutForTesting(true);
    EXPECT_TRUE(sut->ReadNothingNew(kSts1));
}

}  // namespace signal_adapter_test
