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
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "orx/pmr/memory_resource.h"
#include "orx/testing/counting_memory_resource.h"
#include "orx/testing/log_capture.h"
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
        {"same snapshot read again",
         [this, read](SignalAdapter& sut) {
             Publish(kSts2, {{"ScanID", Unsigned(9U)}});
             read(sut);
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
        EXPECT_EQ(log.CountContaining("Failed to decode and check E2E for signal group "
                                      "'RSDS4SigSts2'. Code: kFailure, Extended: "),
                  rejected ? 1U : 0U);
        EXPECT_EQ(log.lines().size(), rejected ? 1U : 0U);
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

TEST_F(SignalAdapterTest, NotificationIsDroppedWithoutAnExecutingQueue) {
    const std::vector<SignalComm_Name_t> names = {NameOf(kSts1)};
    auto without_context = MakeImpl(nullptr);
    ASSERT_EQ(without_context->Init(), ErrorCode::kSuccess);
    auto with_context = MakeImpl(&app_);
    ASSERT_EQ(with_context->Init(), ErrorCode::kSuccess);

    Notify(*without_context, names);
    EXPECT_EQ(RunPending(), 0U);

    // The adapter keeps its context, whose queue no longer executes.
    app_.Stop();
    Notify(*with_context, names);
    ASSERT_EQ(app_.Start(orx::afw::core::ExecutionMode::kStepping), ErrorCode::kSuccess);
    EXPECT_EQ(RunPending(), 0U);
    Notify(*with_context, names);
    EXPECT_EQ(RunPending(), 1U);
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

}  // namespace
}  // namespace signal_adapter_test
