// CheckSignalGroup and the Profile 5 protection of a group: verdicts for every
// Profile 5 outcome, decoding whatever the verdict, bad arguments, the
// out-of-limits counters, creation and its test control, allocations, and the
// group contexts.
#include "orx/e2e/check_signal_group.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "e2e_test_support.h"
#include "orx/e2e/group_encoder.h"
#include "orx/e2e/profile5_sender.h"
#include "orx/testing/counting_memory_resource.h"
#include "orx/testing/e2e_faults.h"

namespace {

using e2e_test::Bytes;
using orx::afw::core::ErrorCode;
using orx::afw::core::SignalPropertyStatusCode;
using orx::e2e::CheckResult;
using orx::e2e::CheckSignalGroup;
using orx::e2e::E2eProtectionProfile5;
using orx::e2e::Profile5Status;
using orx::e2e::SignalGroupContext;
using Value = SignalAdapter_SignalValue;

// One detection group as a receiver sees it, fed by a sender.
class CheckSignalGroupTest : public ::testing::Test {
  protected:
    // Runs after the member initialisers, so a failed Create ends the test here, before a test
    // body dereferences sut_.
    void SetUp() override { ASSERT_NE(sut_, nullptr); }

    // A valid message with `counter`, its fields from `seed`, copied into the
    // protection's payload buffer.
    Bytes Send(std::uint8_t counter, std::uint32_t seed = 1) {
        // The bytes from Encoded carry no valid header yet. Protect comes last because it computes
        // the CRC over the finished payload and the counter set just before. The returned copy
        // equals what the buffer holds, so a test can flip a bit in it and hand it to Receive
        // again.
        Bytes payload = Encoded(seed);
        sender_.set_counter(counter);
        EXPECT_TRUE(sender_.Protect({payload.data(), payload.size()}).ok());
        Receive(payload);
        return payload;
    }
    // Stands for the arrival of a message: it replaces the buffer but runs no check. The length is
    // asserted first because memcpy would otherwise write past the buffer. The assertion leaves
    // this helper only, not the calling test.
    void Receive(const Bytes& payload) {
        ASSERT_EQ(payload.size(), sut_->payload_buffer_length());
        std::memcpy(sut_->payload_buffer(), payload.data(), payload.size());
    }
    // Builds a payload whose content depends on the seed alone: 48 random bytes, in which 5 roles
    // times 5 slots, 25 signals in all, are then overwritten with their minimum. Signals outside
    // these roles keep their random bits, so two seeds give different values to decode.
    Bytes Encoded(std::uint32_t seed) {
        std::mt19937 random{seed};
        Bytes payload = e2e_test::RandomBytes(random, 48);
        // Keep every field inside its limits so that the counters stay at 0.
        for (const char* role : {"EleAng", "Range", "AziAng", "SNR", "RngRt"}) {
            for (int slot = 0; slot < 5; ++slot) {
                const std::size_t index =
                    e2e_test::SignalIndex(context_, role + std::to_string(slot));
                const SignalAdapter_Signal& signal = context_.signals_[index];
                // The signal's own minimum is the lowest value that still counts as inside its
                // limits, so the field adds nothing to the out-of-limits counters.
                EXPECT_TRUE(encoder_
                                .EncodeSignal(index, signal.value_min_max.min,
                                              {payload.data(), payload.size()})
                                .ok());
            }
        }
        return payload;
    }
    // Passing false means that no message has arrived since the last call. The buffer is left as
    // it is, and the check has to answer from what it already knows.
    CheckResult Check(bool new_data = true) {
        return CheckSignalGroup(context_, storage_, new_data, *sut_);
    }
    // Every slot of the storage holds the raw bits of its signal in `payload`,
    // read bit by bit.
    void ExpectSlotsHoldTheBitsOf(const Bytes& payload) {
        // Asserted rather than expected, because the loop below indexes all 48 slots.
        ASSERT_EQ(storage_.data.size(), 48U);
        for (std::size_t i = 0; i < 48; ++i) {
            const SignalAdapter_Signal& signal = context_.signals_[i];
            const std::uint64_t raw = e2e_test::ReferenceReadBits(
                payload.data(), static_cast<std::size_t>(signal.value_relative_bit_offset),
                signal.value_bit_length);
            // Turns the decoded value back into raw bits, so scaled signals are compared exactly
            // with the bits in the payload and not through rounded physical values.
            EXPECT_EQ(*encoder_.ToRaw(i, storage_.data[i]), raw) << e2e_test::NameOf(signal.name);
        }
    }
    // The values the buffer holds now, decoded by the reference path.
    std::vector<std::uint64_t> BufferValues() {
        // Decodes straight through the plan and leaves out CheckSignalGroup, so slots that were
        // not refreshed from the current buffer show up as a difference.
        orx::memory::BoundedVector<Value> values{48};
        sut_->plan().Decode(sut_->payload_buffer(), values);
        // The 8-byte values are viewed as integers, so the comparison is bit for bit: it needs no
        // knowledge of which member of a value is in use, and a NaN equals itself.
        return {reinterpret_cast<const std::uint64_t*>(values.data()),
                reinterpret_cast<const std::uint64_t*>(values.data()) + values.size()};
    }
    std::vector<std::uint64_t> StorageValues() {
        return {
            reinterpret_cast<const std::uint64_t*>(storage_.data.data()),
            reinterpret_cast<const std::uint64_t*>(storage_.data.data()) + storage_.data.size()};
    }

    // Must stay the first member: members are initialised in declaration order, and the four below
    // are built from this context.
    SignalGroupContext context_ = e2e_test::DatabaseContext(0);
    orx::e2e::E2eProtectionProfile5Ptr sut_ = E2eProtectionProfile5::Create(context_);
    // The results of both Create calls here are dereferenced at once. Unlike sut_, they are not
    // checked in SetUp, so the context has to be one that the sender and the encoder accept.
    orx::e2e::Profile5Sender sender_ = *orx::e2e::Profile5Sender::Create(context_);
    orx::e2e::GroupEncoder encoder_ = *orx::e2e::GroupEncoder::Create(context_);
    // Starts with room for the group's 48 values but holds none; CheckSignalGroup fills it.
    orx::e2e::SignalStorageBuffer storage_ = orx::e2e::MakeSignalStorageBuffer(context_);
};

TEST_F(CheckSignalGroupTest, VerdictForEveryOutcome) {
    // The order of the first five steps matters: the switch below uses their numeric value as an
    // index into its table of counters. A new kSend step needs an entry at the same position
    // there.
    enum class Step {
        kSend0,
        kSend1,
        kSend3,
        kSend15,
        kSend100,
        kCorrupt1,
        kForeignId1,
        kNoData,
        kShort1,
        kLong1
    };
    // The three expected results describe the state after the last step only; the steps before it
    // just prepare the receiver.
    struct Case {
        const char* label;
        std::vector<Step> steps;
        CheckResult verdict;
        orx::e2e::E2E_PCheckStatusType check_status;
        Profile5Status status;
    };
    const CheckResult ok{ErrorCode::kSuccess, SignalPropertyStatusCode::kE2eOk};
    const CheckResult wrong_crc{ErrorCode::kFailure, SignalPropertyStatusCode::kE2eWrongCRC};
    // Without new data the extended code is the same in both cases, and the first code tells them
    // apart: success if the last message that did arrive was accepted, not available if it was
    // rejected or none has come yet.
    const CheckResult stale{ErrorCode::kSuccess, SignalPropertyStatusCode::kE2eNoNewData};
    const CheckResult nothing{ErrorCode::kNotAvailable, SignalPropertyStatusCode::kE2eNoNewData};
    using S = Step;
    // The sequence cases follow from the 8-bit distance to the last counter, with 14 as the
    // largest accepted. A fresh receiver holds 0xFF, so a first counter of 0 is at distance 1,
    // while 100 is at distance 101 and is refused. From 0, counter 3 is accepted with losses and
    // 15 is one too far. In the last case counter 1 is accepted after a corrupt message with
    // counter 1, so a failed CRC must not advance the stored counter.
    const Case cases[] = {
        {"first message with counter 0", {S::kSend0}, ok, orx::e2e::E2E_P_OK, Profile5Status::kOk},
        {"in order", {S::kSend0, S::kSend1}, ok, orx::e2e::E2E_P_OK, Profile5Status::kOk},
        {"some lost", {S::kSend0, S::kSend3}, ok, orx::e2e::E2E_P_OK, Profile5Status::kOkSomeLost},
        {"repeated",
         {S::kSend0, S::kSend0},
         {ErrorCode::kFailure, SignalPropertyStatusCode::kE2eRepeated},
         orx::e2e::E2E_P_REPEATED,
         Profile5Status::kRepeated},
        {"jump beyond 14",
         {S::kSend0, S::kSend15},
         {ErrorCode::kFailure, SignalPropertyStatusCode::kE2eWrongSequence},
         orx::e2e::E2E_P_WRONGSEQUENCE,
         Profile5Status::kWrongSequence},
        {"first message far from 0",
         {S::kSend100},
         {ErrorCode::kFailure, SignalPropertyStatusCode::kE2eWrongSequence},
         orx::e2e::E2E_P_WRONGSEQUENCE,
         Profile5Status::kWrongSequence},
        {"bad CRC",
         {S::kSend0, S::kCorrupt1},
         wrong_crc,
         orx::e2e::E2E_P_ERROR,
         Profile5Status::kError},
        {"wrong Data ID",
         {S::kSend0, S::kForeignId1},
         wrong_crc,
         orx::e2e::E2E_P_ERROR,
         Profile5Status::kError},
        {"one byte short",
         {S::kSend0, S::kShort1},
         wrong_crc,
         orx::e2e::E2E_P_ERROR,
         Profile5Status::kError},
        {"one byte long",
         {S::kSend0, S::kLong1},
         wrong_crc,
         orx::e2e::E2E_P_ERROR,
         Profile5Status::kError},
        {"no new data before any message",
         {S::kNoData},
         nothing,
         orx::e2e::E2E_P_NONEWDATA,
         Profile5Status::kNoNewData},
        {"no new data after an accepted message",
         {S::kSend0, S::kNoData, S::kNoData},
         stale,
         orx::e2e::E2E_P_NONEWDATA,
         Profile5Status::kNoNewData},
        {"no new data after a rejected message",
         {S::kSend0, S::kCorrupt1, S::kNoData},
         nothing,
         orx::e2e::E2E_P_NONEWDATA,
         Profile5Status::kNoNewData},
        {"no new data after a repeated message",
         {S::kSend0, S::kSend0, S::kNoData},
         nothing,
         orx::e2e::E2E_P_NONEWDATA,
         Profile5Status::kNoNewData},
        {"accepted again after an error",
         {S::kSend0, S::kCorrupt1, S::kSend1},
         ok,
         orx::e2e::E2E_P_OK,
         Profile5Status::kOk},
    };
    SignalAdapter_SignalGroup foreign_group = *context_.signal_group_;
    // Adding 1 gives a different ID for any start value, since the cast wraps 0xFFFF to 0. The
    // change is made on a copy, so the group table stays as it is.
    foreign_group.data_id = static_cast<std::uint16_t>(foreign_group.data_id + 1U);
    auto foreign_sender =
        *orx::e2e::Profile5Sender::Create({&foreign_group, nullptr, nullptr, nullptr, nullptr});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Puts the receiver back to its starting state. Without this, cases such as "no new data
        // before any message" would still see the messages of the case before.
        ASSERT_TRUE(sut_->Initialize(context_));
        CheckResult verdict{};
        for (const Step step : c.steps) {
            switch (step) {
                case S::kSend0:
                case S::kSend1:
                case S::kSend3:
                case S::kSend15:
                case S::kSend100: {
                    // Indexed by the step: kSend15 has the value 3, and counters[3] is 15.
                    const int counters[] = {0, 1, 3, 15, 100};
                    Send(static_cast<std::uint8_t>(counters[static_cast<int>(step)]));
                    verdict = Check();
                    break;
                }
                case S::kCorrupt1: {
                    Bytes payload = Send(1);
                    // Byte 20 lies behind the CRC in bytes 0 and 1 and the counter, so the header
                    // stays as sent and only the data no longer matches it. The intact message
                    // that Send left in the buffer is overwritten before the check runs.
                    payload[20] ^= 0x10U;
                    Receive(payload);
                    verdict = Check();
                    break;
                }
                case S::kForeignId1: {
                    Bytes payload = Encoded(5);
                    // Counter 1 is the next one in order, and the CRC is valid for the foreign ID,
                    // so the Data ID is the only reason for rejection.
                    foreign_sender.set_counter(1);
                    ASSERT_TRUE(foreign_sender.Protect({payload.data(), payload.size()}).ok());
                    Receive(payload);
                    verdict = Check();
                    break;
                }
                case S::kNoData:
                    verdict = Check(false);
                    break;
                case S::kShort1:
                case S::kLong1:
                    // The buffer holds a valid message of 48 bytes with the next counter. Only the
                    // length passed to the check is wrong, 47 or 49, and that alone has to give
                    // the CRC verdict.
                    Send(1);
                    verdict = CheckSignalGroup(context_, storage_, true, *sut_,
                                               step == S::kShort1 ? 47U : 49U);
                    break;
            }
        }
        EXPECT_EQ(verdict, c.verdict);
        EXPECT_EQ(sut_->check_op_status(), c.check_status);
        // Needed beside the two checks above: kOk and kOkSomeLost give the same verdict and the
        // same E2E_P_OK, so only this status shows that messages were lost.
        EXPECT_EQ(sut_->last_status(), c.status) << orx::e2e::ToString(sut_->last_status());
    }
}

TEST_F(CheckSignalGroupTest, DecodesTheBufferWhateverTheVerdict) {
    // The seeds in this test differ from message to message. With equal contents, slots left over
    // from the previous message would look correct.
    Send(0, 1);
    ASSERT_EQ(Check().first, ErrorCode::kSuccess);
    EXPECT_EQ(StorageValues(), BufferValues());

    // Rejected messages with other contents: the slots follow the buffer.
    Send(0, 2);
    ASSERT_EQ(Check().second, SignalPropertyStatusCode::kE2eRepeated);
    EXPECT_EQ(StorageValues(), BufferValues());
    // Counter 1 is in order, so the flipped bit is the only cause of the rejection that follows.
    Bytes corrupted = Send(1, 3);
    corrupted[30] ^= 0x01U;
    Receive(corrupted);
    ASSERT_EQ(Check().second, SignalPropertyStatusCode::kE2eWrongCRC);
    EXPECT_EQ(StorageValues(), BufferValues());
    ASSERT_EQ(Check(false).second, SignalPropertyStatusCode::kE2eNoNewData);
    EXPECT_EQ(StorageValues(), BufferValues());
    // Four checks have filled the same storage by now; the size shows that each one replaced the
    // values instead of appending to them.
    EXPECT_EQ(storage_.data.size(), 48U);
}

TEST_F(CheckSignalGroupTest, AcceptedMessageGivesTheEncodedValues) {
    const Bytes payload = Send(0, 9);
    ASSERT_EQ(Check().first, ErrorCode::kSuccess);
    ExpectSlotsHoldTheBitsOf(payload);
    // CRC and counter appear as received.
    EXPECT_EQ(storage_.data[e2e_test::SignalIndex(context_, "Counter")].unsigned_int, 0U);
    // The low byte comes first: bytes 0x34 0x12 would appear as 0x1234.
    EXPECT_EQ(storage_.data[e2e_test::SignalIndex(context_, "CRC")].unsigned_int,
              static_cast<std::uint64_t>(payload[0] | (payload[1] << 8)));
}

// The decode writes every slot itself: none keeps what the storage's memory
// held, whatever the verdict.
TEST_F(CheckSignalGroupTest, EverySlotIsWrittenOverWhatTheStorageHeld) {
    // A fixed bit pattern that is easy to recognise in a failure message if a slot keeps it.
    const Value junk = Value::FromUnsigned(0xA5A5A5A5A5A5A5A5U);
    struct Case {
        const char* label;
        bool corrupt;
        SignalPropertyStatusCode extended;
    } const cases[] = {{"accepted", false, SignalPropertyStatusCode::kE2eOk},
                       {"wrong CRC", true, SignalPropertyStatusCode::kE2eWrongCRC}};
    // Runs on across both cases, because the receiver is not initialised again between them. The
    // second message has counter 1 and would be accepted if its bit were not flipped.
    std::uint8_t counter = 0U;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Fills the whole capacity with junk, then drops the size to 0 while the memory keeps the
        // pattern. A decode that only grew the size and skipped a slot would bring the junk back
        // into view.
        storage_.data.assign(storage_.elements, junk);
        storage_.data.clear();
        Bytes payload = Send(counter, 40U + counter);
        ++counter;
        if (c.corrupt) {
            payload[30] ^= 0x01U;
            Receive(payload);
        }
        EXPECT_EQ(Check().second, c.extended);
        // For the corrupt case the payload already contains the flipped bit, so the slots are
        // compared with the bytes received and not with those sent.
        ExpectSlotsHoldTheBitsOf(payload);
    }
}

TEST_F(CheckSignalGroupTest, StorageWithEarlierValuesIsRefilled) {
    // One value is present before the check. If the decode appended, the storage would hold 49
    // values, or the first slot would still be 7.
    storage_.data.push_back(Value::FromUnsigned(7));
    Send(0);
    ASSERT_EQ(Check().first, ErrorCode::kSuccess);
    EXPECT_EQ(StorageValues(), BufferValues());
}

// Tries a storage that is too small, a context of another group than the protection is bound to,
// and a null protection. Each must be refused before Profile 5 runs, which the unchanged counter
// and status show afterwards.
TEST_F(CheckSignalGroupTest, BadArgumentsLeaveZerosAndTheStateAlone) {
    Send(0);
    // The elements field claims 48 slots while the vector has room for 47, so the check has to
    // look at the real capacity.
    orx::e2e::SignalStorageBuffer small{48, orx::memory::BoundedVector<Value>{47}};
    const CheckResult bad{ErrorCode::kBadArgument, SignalPropertyStatusCode::kNotAvailable};
    EXPECT_EQ(CheckSignalGroup(context_, small, true, *sut_), bad);
    // The zeros fill the capacity there is, and no more.
    EXPECT_EQ(small.data.size(), 47U);
    // Group 1 has the same layout and length as group 0, so comparing sizes would not notice the
    // mix-up; the group itself has to be compared.
    EXPECT_EQ(CheckSignalGroup(e2e_test::DatabaseContext(1), storage_, true, *sut_), bad);
    EXPECT_EQ(StorageValues(), std::vector<std::uint64_t>(48, 0));
    EXPECT_EQ(CheckSignalGroup(context_, storage_, true, nullptr), bad);
    EXPECT_EQ(StorageValues(), std::vector<std::uint64_t>(48, 0));
    // 0xFF is the counter of a receiver that has not taken a message yet. Had one of the refused
    // calls been processed, it would be 0, and the last call below would report a repetition.
    EXPECT_EQ(sut_->counter(), 0xFFU);
    EXPECT_EQ(sut_->check_op_status(), orx::e2e::E2E_P_NOTAVAILABLE);

    // The same message is still the first one.
    EXPECT_EQ(CheckSignalGroup(context_, storage_, true, sut_.get()).second,
              SignalPropertyStatusCode::kE2eOk);
}

// Encoded keeps the limited fields at their minimum, so exactly the two values set here lie
// outside. The last count describes the values now in the buffer, while the total grows only when
// a message is accepted.
TEST_F(CheckSignalGroupTest, CountsValuesOutsideTheirLimitsOfAcceptedMessages) {
    Bytes payload = Encoded(4);
    ASSERT_TRUE(encoder_
                    .EncodeSignal(e2e_test::SignalIndex(context_, "Range0"),
                                  Value::FromDouble(327.67), {payload.data(), 48})
                    .ok());
    ASSERT_TRUE(encoder_
                    .EncodeSignal(e2e_test::SignalIndex(context_, "EleAng4"),
                                  Value::FromDouble(0.52), {payload.data(), 48})
                    .ok());
    // Has to follow both EncodeSignal calls, because a field changed after Protect would no longer
    // match the CRC.
    ASSERT_TRUE(sender_.Protect({payload.data(), 48}).ok());
    Receive(payload);
    EXPECT_EQ(Check().first, ErrorCode::kSuccess) << "values outside the limits are accepted";
    EXPECT_EQ(sut_->last_out_of_limits(), 2U);
    EXPECT_EQ(sut_->out_of_limits_total(), 2U);

    // Success here repeats the verdict on the earlier message. It is not a new acceptance, so the
    // total must stay at 2 instead of going to 4.
    EXPECT_EQ(Check(false).first, ErrorCode::kSuccess);
    EXPECT_EQ(Check().second, SignalPropertyStatusCode::kE2eRepeated);
    // The buffer has not changed, so its two values are still outside, even though the latest
    // check rejected the message as repeated.
    EXPECT_EQ(sut_->last_out_of_limits(), 2U);
    EXPECT_EQ(sut_->out_of_limits_total(), 2U) << "only accepted messages add to the total";

    Send(1);
    EXPECT_EQ(Check().first, ErrorCode::kSuccess);
    // The new message has all limited fields at their minimum: the last count drops to 0 and the
    // total keeps its 2.
    EXPECT_EQ(sut_->last_out_of_limits(), 0U);
    EXPECT_EQ(sut_->out_of_limits_total(), 2U);
}

// The memo of the last decode must be invisible: after every step the values,
// the out-of-limits count and the verdict are those of a receiver and a plan
// of their own that decode every time.
TEST_F(CheckSignalGroupTest, MemoGivesWhatDecodingEveryTimeGives) {
    enum class Step {
        kSend0,       // a new message
        kSameAgain,   // the same bytes, new data: repeated
        kNoData,      // the same bytes, no new data
        kFlipField,   // one bit of a field flipped: wrong CRC, other values
        kFlipUnused,  // one bit that carries no signal flipped: wrong CRC, same values
        kSend1OutOfLimits,
        kSend2,
    };
    using S = Step;
    struct Case {
        const char* label;
        std::vector<Step> steps;
    };
    // In the last case the second kSend0 follows counter 2. Its distance is 254, so it is
    // rejected, yet its values must replace those of kSend2. A memo that remembers just the latest
    // bytes has to decode again there.
    const Case cases[] = {
        {"repeated and no new data after a message", {S::kSend0, S::kSameAgain, S::kNoData}},
        {"a changed byte decodes again", {S::kSend0, S::kNoData, S::kFlipField, S::kNoData}},
        {"a failed check, then the same bytes again",
         {S::kSend0, S::kFlipField, S::kSameAgain, S::kNoData, S::kSend2}},
        {"a change in bits without a signal", {S::kSend0, S::kFlipUnused, S::kSameAgain}},
        {"the out-of-limits count survives the memo",
         {S::kSend0, S::kSend1OutOfLimits, S::kNoData, S::kSameAgain, S::kSend2, S::kNoData}},
        {"back to earlier bytes", {S::kSend0, S::kSend2, S::kSend0, S::kNoData}},
    };
    const auto config = *orx::e2e::Profile5ConfigOf(*context_.signal_group_);
    // Built separately from the plan inside sut_, so the expected values do not depend on any
    // state that the protection keeps.
    orx::e2e::DecodePlan plan;
    ASSERT_TRUE(plan.Build(context_.signals_, 48, 48));
    const std::size_t range0 = e2e_test::SignalIndex(context_, "Range0");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Both sides begin each case afresh, the protection through Initialize and the model
        // through new objects. This also needs Initialize to clear the total: the case with
        // kSend1OutOfLimits ends at 1, and the next one counts from 0.
        ASSERT_TRUE(sut_->Initialize(context_));
        orx::e2e::Profile5Receiver receiver;
        bool last_accepted = false;
        std::uint64_t total = 0;
        Bytes payload;
        for (const Step step : c.steps) {
            bool new_data = true;
            switch (step) {
                case S::kSend0:
                    payload = Send(0, 11);
                    break;
                case S::kSend2:
                    payload = Send(2, 12);
                    break;
                case S::kSend1OutOfLimits:
                    payload = Encoded(13);
                    ASSERT_TRUE(encoder_
                                    .EncodeSignal(range0, Value::FromDouble(327.67),
                                                  {payload.data(), payload.size()})
                                    .ok());
                    // The counter and the CRC are applied after the field is changed, so this
                    // message is accepted and its one value outside the limits adds to the total.
                    sender_.set_counter(1);
                    ASSERT_TRUE(sender_.Protect({payload.data(), payload.size()}).ok());
                    Receive(payload);
                    break;
                case S::kSameAgain:
                    // Writes identical bytes into the buffer. If payload was altered by an earlier
                    // step, the altered bytes come again and the result is a second wrong CRC, not
                    // a repetition.
                    Receive(payload);
                    break;
                case S::kNoData:
                    new_data = false;
                    break;
                case S::kFlipField:
                    // Bit 0 of byte 47 is the last bit of RCS4.
                    payload[47] ^= 0x01U;
                    Receive(payload);
                    break;
                case S::kFlipUnused:
                    // The CRC covers this bit as well, so the message is rejected although the
                    // decoded values are the same as before.
                    payload[47] ^= 0x80U;
                    Receive(payload);
                    break;
            }
            // The protection goes first; the model then reads the same buffer, so both judge
            // identical bytes.
            const CheckResult verdict = Check(new_data);
            const Profile5Status expected =
                receiver.Check(config, sut_->payload_buffer(), 48, new_data);
            orx::memory::BoundedVector<Value> values{48};
            const std::size_t outside = plan.Decode(sut_->payload_buffer(), values);
            const bool accepted =
                expected == Profile5Status::kOk || expected == Profile5Status::kOkSomeLost;
            // For the out-of-limits case the values outside are 0, 1, 1, 1, 0, 0 over its six
            // steps, and the total is 0, 1, 1, 1, 1, 1: the steps without data and with repeated
            // data add nothing.
            total += accepted ? outside : 0U;
            // A step without data leaves this flag alone, because its verdict depends on the last
            // message that did arrive.
            if (new_data) {
                last_accepted = accepted;
            }
            EXPECT_EQ(sut_->last_status(), expected) << orx::e2e::ToString(expected);
            // Only the success code is modelled here; the exact Profile 5 outcome is compared
            // through last_status above.
            EXPECT_EQ(verdict.first == ErrorCode::kSuccess, new_data ? accepted : last_accepted);
            EXPECT_EQ(StorageValues(),
                      std::vector<std::uint64_t>(
                          reinterpret_cast<const std::uint64_t*>(values.data()),
                          reinterpret_cast<const std::uint64_t*>(values.data()) + 48));
            EXPECT_EQ(sut_->last_out_of_limits(), outside);
            EXPECT_EQ(sut_->out_of_limits_total(), total);
        }
    }
}

TEST_F(CheckSignalGroupTest, GroupsOfOneLayoutShareThePlanButNotTheDataId) {
    const SignalGroupContext other_context = e2e_test::DatabaseContext(1);
    const auto other = E2eProtectionProfile5::Create(other_context);
    ASSERT_NE(other, nullptr);
    // Compares addresses: equal content in two separate plans would not be enough.
    EXPECT_EQ(&other->plan(), &sut_->plan());

    // A message of group 0 is not one of group 1, whose Data ID differs.
    const Bytes payload = Send(0);
    EXPECT_EQ(Check().first, ErrorCode::kSuccess);
    ASSERT_EQ(payload.size(), other->payload_buffer_length());
    // The other receiver is fresh and the counter is 0, so the sequence is fine. The CRC fails
    // because the Data ID goes into its computation without being sent in the payload.
    std::memcpy(other->payload_buffer(), payload.data(), payload.size());
    auto other_storage = orx::e2e::MakeSignalStorageBuffer(other_context);
    EXPECT_EQ(CheckSignalGroup(other_context, other_storage, true, *other).second,
              SignalPropertyStatusCode::kE2eWrongCRC);
}

// Rebinding must forget the memo: the same bytes decode by the new layout.
TEST(E2eProtectionMemoTest, InitializeForgetsTheValuesOfTheFormerLayout) {
    // The two databases have the same payload length, which Initialize requires, and differ only
    // in Data: all of byte 3 here, its upper four bits in the second one.
    const auto first = e2e_test::MakeDatabase(
        e2e_test::MakeGroup("A", 8),
        {e2e_test::MakeUnsigned("CRC", 0, 16), e2e_test::MakeUnsigned("Counter", 16, 8),
         e2e_test::MakeUnsigned("Data", 24, 8)});
    const auto second = e2e_test::MakeDatabase(
        e2e_test::MakeGroup("B", 8),
        {e2e_test::MakeUnsigned("CRC", 0, 16), e2e_test::MakeUnsigned("Counter", 16, 8),
         e2e_test::MakeUnsigned("Data", 28, 4)});
    auto sut = E2eProtectionProfile5::Create(first.Context());
    ASSERT_NE(sut, nullptr);
    auto storage = orx::e2e::MakeSignalStorageBuffer(first.Context());
    const Bytes payload{0x11, 0x22, 0x00, 0xAB, 0, 0, 0, 0};
    // The bytes carry no valid CRC. That does not matter, since the check is called without new
    // data, its verdict is dropped, and the values are decoded all the same.
    std::memcpy(sut->payload_buffer(), payload.data(), payload.size());
    (void)CheckSignalGroup(first.Context(), storage, false, *sut);
    EXPECT_EQ(storage.data[2].unsigned_int, 0xABU);

    ASSERT_TRUE(sut->Initialize(second.Context()));
    // Puts the very same bytes in place again, so a comparison of bytes alone would find no reason
    // to decode.
    std::memcpy(sut->payload_buffer(), payload.data(), payload.size());
    (void)CheckSignalGroup(second.Context(), storage, false, *sut);
    // Bits 28 to 31 are the upper half of 0xAB, which is 0xA. A memo kept from the first layout
    // would still give 0xAB.
    EXPECT_EQ(storage.data[2].unsigned_int, 0xAU);
}

// The memo compares the bytes after the last whole word too.
TEST(E2eProtectionMemoTest, AChangeInTheLastBytesDecodesAgain) {
    const SignalGroupContext context = e2e_test::DatabaseContext(e2e_test::kStatusGroup1);
    auto sut = E2eProtectionProfile5::Create(context);
    ASSERT_NE(sut, nullptr);
    // 61 is not a multiple of 4 or 8, so byte 60 lies behind the last whole word for either word
    // size.
    ASSERT_EQ(sut->payload_buffer_length(), 61U);
    auto storage = orx::e2e::MakeSignalStorageBuffer(context);
    const std::size_t minor = e2e_test::SignalIndex(context, "SWVersMinor");  // byte 60
    std::mt19937 random{7};
    const Bytes payload = e2e_test::RandomBytes(random, 61);
    std::memcpy(sut->payload_buffer(), payload.data(), payload.size());
    (void)CheckSignalGroup(context, storage, false, *sut);
    EXPECT_EQ(storage.data[minor].unsigned_int, payload[60]);
    // Changes only the last byte, directly in the buffer. A comparison by whole words alone would
    // miss it and leave the old value in the slot.
    sut->payload_buffer()[60] = static_cast<std::uint8_t>(payload[60] ^ 0x81U);
    (void)CheckSignalGroup(context, storage, false, *sut);
    EXPECT_EQ(storage.data[minor].unsigned_int, payload[60] ^ 0x81U);
}

TEST_F(CheckSignalGroupTest, InitializeRebindsOnlyToAGroupOfTheSameLength) {
    Send(0);
    ASSERT_EQ(Check().first, ErrorCode::kSuccess);
    // Group 1 also has 48 bytes, so the existing buffer fits. The new binding starts with counter
    // 0xFF and forgets the message accepted above.
    ASSERT_TRUE(sut_->Initialize(e2e_test::DatabaseContext(1)));
    EXPECT_EQ(sut_->counter(), 0xFFU);
    EXPECT_EQ(sut_->signal_group(), &e2e_test::Groups()[1]);
    // This group has 61 bytes and is refused. The refusal must leave the former binding intact, so
    // the group is still number 1 below.
    EXPECT_FALSE(sut_->Initialize(e2e_test::DatabaseContext(e2e_test::kStatusGroup1)));
    EXPECT_EQ(sut_->signal_group(), &e2e_test::Groups()[1]);
}

TEST(E2eProtectionCreateTest, ProtectsEveryDatabaseGroup) {
    for (unsigned group = 0; group < e2e_test::kGroupCount; ++group) {
        const auto context = e2e_test::DatabaseContext(group);
        SCOPED_TRACE(e2e_test::NameOf(context.signal_group_->name));
        const auto sut = E2eProtectionProfile5::Create(context);
        ASSERT_NE(sut, nullptr);
        EXPECT_EQ(sut->profile_type(), SIGNAL_DB_E2E_PROFILE_05);
        // Two bytes of CRC and one byte of counter.
        EXPECT_EQ(sut->protection_data_size(), 3U);
        // The database gives the length in bits, the buffer is measured in bytes.
        EXPECT_EQ(sut->payload_buffer_length(), context.signal_group_->data_length / 8U);
        // A new buffer must be all zeros. The round brackets matter in the second vector: they ask
        // for that many zero bytes, where braces would list two elements.
        EXPECT_EQ(
            Bytes(sut->payload_buffer(), sut->payload_buffer() + sut->payload_buffer_length()),
            Bytes(sut->payload_buffer_length(), 0));
        EXPECT_EQ(sut->check_op_status(), orx::e2e::E2E_P_NOTAVAILABLE);
        EXPECT_EQ(sut->zel_payload_buffer(), nullptr);
    }
}

TEST(E2eProtectionCreateTest, NullForGroupsItCannotProtect) {
    struct Case {
        const char* label;
        // A plain function pointer is enough, because the lambdas below capture nothing.
        void (*change)(e2e_test::SmallDatabase&);
    };
    // Each change breaks a single rule of a valid 8-byte group. The payload has 64 bits, so 63
    // bits are no whole number of bytes, and an 8-bit signal at bit 60 would end at 68.
    const Case cases[] = {
        {"profile 1",
         [](e2e_test::SmallDatabase& d) { d.group.profile_name = SIGNAL_DB_E2E_PROFILE_01; }},
        {"length not whole bytes", [](e2e_test::SmallDatabase& d) { d.group.data_length = 63; }},
        {"header outside the payload", [](e2e_test::SmallDatabase& d) { d.group.offset = 48; }},
        {"signal outside the payload",
         [](e2e_test::SmallDatabase& d) { d.signals[1].value_relative_bit_offset = 60; }},
        {"slots out of order",
         [](e2e_test::SmallDatabase& d) { d.signals[1].value_storage_start_index = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto database = e2e_test::MakeDatabase(
            e2e_test::MakeGroup("G", 8),
            {e2e_test::MakeUnsigned("CRC", 0, 16), e2e_test::MakeUnsigned("Data", 24, 8)});
        // Shows that the unchanged group can be protected, so the null result below comes from the
        // change alone. The database is built anew for each case, so the changes do not add up.
        ASSERT_NE(E2eProtectionProfile5::Create(database.Context()), nullptr);
        c.change(database);
        EXPECT_EQ(E2eProtectionProfile5::Create(database.Context()), nullptr);
    }
    EXPECT_EQ(E2eProtectionProfile5::Create(SignalGroupContext{}), nullptr);
}

TEST(E2eProtectionCreateTest, TestControlFailsCreateForTheNamedGroupOnly) {
    const auto context = e2e_test::DatabaseContext(17);
    // The hit count may already be above 0 from earlier use, so only its increase is compared.
    const std::size_t hits = orx::testing::E2eProtectionCreateFaultHits();
    {
        const orx::testing::ScopedE2eProtectionCreateFault fault{
            e2e_test::NameOf(context.signal_group_->name)};
        EXPECT_EQ(E2eProtectionProfile5::Create(context), nullptr);
        // The neighbours on both sides must still be created while the fault is active.
        EXPECT_NE(E2eProtectionProfile5::Create(e2e_test::DatabaseContext(16)), nullptr);
        EXPECT_NE(E2eProtectionProfile5::Create(e2e_test::DatabaseContext(18)), nullptr);
    }
    // One more hit for three calls: only the call for the named group counts. The count is read
    // after the fault has gone out of scope, so it has to outlast it.
    EXPECT_EQ(orx::testing::E2eProtectionCreateFaultHits(), hits + 1);
    EXPECT_NE(E2eProtectionProfile5::Create(context), nullptr);

    orx::testing::FailE2eProtectionCreate("RSDS4SigSts2");
    orx::testing::FailE2eProtectionCreate("RSDS4Obj00To01");
    EXPECT_EQ(E2eProtectionProfile5::Create(e2e_test::DatabaseContext(51)), nullptr);
    // One call has to remove both faults; the creations below would fail if either stayed active.
    orx::testing::ClearE2eProtectionCreateFaults();
    EXPECT_NE(E2eProtectionProfile5::Create(e2e_test::DatabaseContext(51)), nullptr);
    EXPECT_NE(E2eProtectionProfile5::Create(e2e_test::DatabaseContext(40)), nullptr);
}

TEST(E2eProtectionAllocationTest, CreateAllocatesOnceForAllAndTheCheckNothing) {
    orx::testing::CountingMemoryResource counting;
    // Must be in place before the first Create so that its allocations are counted. It is declared
    // after the resource and therefore goes away before it.
    const orx::testing::ScopedDefaultResource scoped{&counting};
    const auto context = e2e_test::DatabaseContext(0);
    {
        auto sut = E2eProtectionProfile5::Create(context);
        ASSERT_NE(sut, nullptr);
        const std::size_t at_create = counting.blocks_in_use();
        // The object, payload buffer and memo make three blocks, so at least one more must belong
        // to the plan. Fewer than four would mean that the plan came from somewhere else.
        EXPECT_GE(at_create, 4U);
        EXPECT_LE(at_create, 8U) << "object, payload buffer, memo and the plan with its steps";
        // A group of the same layout shares the plan.
        auto other = E2eProtectionProfile5::Create(e2e_test::DatabaseContext(1));
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(counting.blocks_in_use(), at_create + 3U) << "object, payload buffer, memo";
        auto storage = orx::e2e::MakeSignalStorageBuffer(context);
        auto sender = *orx::e2e::Profile5Sender::Create(context);
        // Taken after the storage and the sender exist, since their allocations are not part of
        // the check. The number of allocations is compared rather than the blocks in use, because
        // a block freed again at once would not show in the latter.
        const std::size_t before_checks = counting.allocations();
        for (int message = 0; message < 3; ++message) {
            // Writes the header straight into the receive buffer. The counter is not set by hand:
            // Protect has to move it on, or the second message would be rejected as repeated.
            ASSERT_TRUE(sender.Protect({sut->payload_buffer(), 48}).ok());
            EXPECT_EQ(CheckSignalGroup(context, storage, true, *sut).first, ErrorCode::kSuccess);
            EXPECT_EQ(CheckSignalGroup(context, storage, false, *sut).first, ErrorCode::kSuccess);
        }
        EXPECT_EQ(counting.allocations(), before_checks);
    }
    // The protections, storage and sender are gone with the inner scope. The shared plan must go
    // with its last user, or its blocks would still be counted here.
    EXPECT_EQ(counting.blocks_in_use(), 0U);
    EXPECT_EQ(counting.bytes_in_use(), 0U);
}

TEST(SignalGroupContextTest, PointsAtTheGroupAndItsSignals) {
    const auto context = orx::e2e::InitializeSignalGroup(
        e2e_test::kStatusGroup2, e2e_test::Groups(), e2e_test::Signals(), nullptr);
    EXPECT_EQ(context.signal_group_, &e2e_test::Groups()[51]);
    // signals_ points at the first signal of the group, signals_db_ at the start of the whole
    // table.
    EXPECT_EQ(context.signals_, &e2e_test::Signals()[2446]);
    EXPECT_EQ(context.signals_db_, e2e_test::Signals());
    EXPECT_EQ(context.zel_sorted_signals_, nullptr);
    EXPECT_EQ(context.zel_sorted_signals_db_, nullptr);

    const auto with_sorted = orx::e2e::InitializeSignalGroup(
        3, e2e_test::Groups(), e2e_test::Signals(), e2e_test::Signals());
    // The sorted table is indexed like the plain one: 144 signals come before group 3, which is 3
    // times 48.
    EXPECT_EQ(with_sorted.zel_sorted_signals_, &e2e_test::Signals()[144]);
    EXPECT_EQ(with_sorted.zel_sorted_signals_db_, e2e_test::Signals());

    // Without a group table the start of the signals cannot be looked up, so signals_ is null too,
    // although a signal table was passed.
    const auto empty = orx::e2e::InitializeSignalGroup(0, nullptr, e2e_test::Signals(), nullptr);
    EXPECT_EQ(empty.signal_group_, nullptr);
    EXPECT_EQ(empty.signals_, nullptr);
}

TEST(SignalStorageBufferTest, IsSizedFromTheGroup) {
    const auto storage = orx::e2e::MakeSignalStorageBuffer(e2e_test::DatabaseContext(50));
    EXPECT_EQ(storage.elements, 26U);
    // Memory for the 26 values is reserved up front while the size stays 0, so filling the storage
    // later needs no further allocation.
    EXPECT_EQ(storage.data.capacity(), 26U);
    EXPECT_TRUE(storage.data.empty());
    // A context without a group gives a storage of size 0 and must not be dereferenced on the way.
    EXPECT_EQ(orx::e2e::MakeSignalStorageBuffer(SignalGroupContext{}).elements, 0U);
}

}  // namespace
