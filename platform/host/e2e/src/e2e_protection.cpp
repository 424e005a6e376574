/*
 * Checks received Profile 5 payloads of one signal group and decodes their signals into the
 * caller's storage. Create builds an object and has Initialize bind it to a group, a shared decode
 * plan and a memo. The received bytes are expected in the object's payload buffer before
 * CheckAndDecode runs; it checks them against the running counter, then decodes them or recalls
 * the memo's values. The outcome is kept as the last status, turned into a verdict and reported to
 * the check observer. CheckNoNewData gives the verdict for a cycle without data and touches no
 * values.
 */
#include "orx/e2e/e2e_protection.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "check_observer_internal.h"
#include "e2e_faults_internal.h"
#include "profile5_internal.h"

namespace orx::e2e {

using orx::afw::core::ErrorCode;
using orx::afw::core::SignalPropertyStatusCode;

E2eProtection::E2eProtection(SignalAdapter_E2eProfile profile, std::size_t protection_size,
                             std::size_t payload_buffer_length)
    : profile_{profile},
      protection_size_{protection_size},
      payload_buffer_length_{payload_buffer_length},
      payload_buffer_{AllocateBuffer(payload_buffer_length)} {}

// Returns an empty buffer for length 0 without allocating. Otherwise the block is zeroed, and its
// deleter remembers the resource it came from, so it goes back there even if the default resource
// changes later.
E2eProtection::Buffer E2eProtection::AllocateBuffer(std::size_t length) {
    if (length == 0U) {
        return Buffer{};
    }
    pmr::memory_resource* resource = pmr::GetDefaultResource();
    void* block = resource->allocate(length, 1U);
    std::memset(block, 0, length);
    return Buffer{static_cast<std::uint8_t*>(block),
                  pmr::SizedAllocatorDeleter{static_cast<std::uint32_t>(length), 1U, resource}};
}

// Returns null when the group is missing, has no Profile 5 configuration, hits a test fault,
// cannot be initialized or memory runs out. Only std::bad_alloc is caught; other exceptions pass
// through.
E2eProtectionProfile5Ptr E2eProtectionProfile5::Create(const SignalGroupContext& context) {
    if (context.signal_group_ == nullptr) {
        return nullptr;
    }
    const auto config = Profile5ConfigOf(*context.signal_group_);
    if (!config || detail::TakeCreateFault(*context.signal_group_)) {
        return nullptr;
    }
    try {
        auto protection = pmr::MakeUnique<E2eProtectionProfile5>(pmr::GetDefaultResource(),
                                                                 ConstructionTag{}, config->length);
        if (!protection->Initialize(context)) {
            return nullptr;
        }
        return protection;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

E2eProtectionProfile5::E2eProtectionProfile5(ConstructionTag, std::size_t payload_length)
    : E2eProtection{SIGNAL_DB_E2E_PROFILE_05, kProtectionDataSize, payload_length} {}

// Everything that can fail comes before the plan, group and configuration are replaced, so a
// failed call leaves an earlier binding in place. The payload buffer is sized at construction,
// hence a group with a different length is refused.
bool E2eProtectionProfile5::Initialize(const SignalGroupContext& context) {
    const SignalAdapter_SignalGroup* group = context.signal_group_;
    if (group == nullptr) {
        return false;
    }
    const auto config = Profile5ConfigOf(*group);
    if (!config || config->length != payload_buffer_length()) {
        return false;
    }
    SharedDecodePlan plan =
        SharedDecodePlan::Acquire(context.signals_, group->nbr_of_signals, config->length);
    if (!plan) {
        return false;
    }
    // The memo holds the payload bytes, rounded up to whole 8-byte words, followed by one slot per
    // decoded value. A 12-byte payload takes (12 + 7) / 8 = 2 words; with 5 signals the memo needs
    // 7 slots, and the values start at slot 2.
    const std::size_t payload_words = (config->length + 7U) / 8U;
    const std::size_t memo_words = payload_words + plan->size();
    // A memo that is already large enough is reused with its old contents, which Reset then marks
    // invalid.
    if (memo_.capacity() < memo_words) {
        orx::memory::BoundedVector<SignalAdapter_SignalValue> memo{memo_words};
        memo.assign(memo_words, SignalAdapter_SignalValue::FromUnsigned(0U));
        memo_ = std::move(memo);
    }
    plan_ = std::move(plan);
    memo_payload_words_ = payload_words;
    group_ = group;
    config_ = *config;
    Reset();
    return true;
}

// Puts the receiver back to its state before any data. Clearing memo_valid_ matters after a new
// binding: the memo is matched by payload bytes alone, so values of the former plan could
// otherwise be recalled.
void E2eProtectionProfile5::Reset() noexcept {
    counter_ = Profile5Receiver::kInitialCounter;
    last_status_ = Profile5Status::kNoNewData;
    last_data_accepted_ = false;
    out_of_limits_total_ = 0U;
    last_out_of_limits_ = 0U;
    memo_valid_ = false;
    memo_out_of_limits_ = 0U;
    set_check_op_status(E2E_P_NOTAVAILABLE);
    std::memset(payload_buffer(), 0, payload_buffer_length());
}

namespace {

CheckResult Verdict(Profile5Status status, bool last_data_accepted) noexcept {
    switch (status) {
        case Profile5Status::kOk:
        case Profile5Status::kOkSomeLost:
            return {ErrorCode::kSuccess, SignalPropertyStatusCode::kE2eOk};
        case Profile5Status::kNoNewData:
            // Without new data the verdict follows the last data received: success if it was
            // accepted, not available if it was rejected or none has come yet.
            return {last_data_accepted ? ErrorCode::kSuccess : ErrorCode::kNotAvailable,
                    SignalPropertyStatusCode::kE2eNoNewData};
        case Profile5Status::kRepeated:
            return {ErrorCode::kFailure, SignalPropertyStatusCode::kE2eRepeated};
        case Profile5Status::kWrongSequence:
            return {ErrorCode::kFailure, SignalPropertyStatusCode::kE2eWrongSequence};
        case Profile5Status::kError:
            // Shares the return below. CheckProfile5 also gives kError for a wrong length, so that
            // is reported as a wrong CRC too.
            break;
    }
    return {ErrorCode::kFailure, SignalPropertyStatusCode::kE2eWrongCRC};
}

// Whether the `length` bytes at `payload` are those kept in `words`.
bool SameBytes(const SignalAdapter_SignalValue* words, const std::uint8_t* payload,
               std::size_t length) noexcept {
    // Compares whole words first, then the remaining bytes. For 12 bytes that is one word and
    // bytes 8 to 11; the unused end of the last kept word is never looked at.
    std::size_t byte = 0U;
    for (; byte + 8U <= length; byte += 8U) {
        std::uint64_t word = 0U;
        // The payload buffer is allocated with alignment 1, so the word is copied out rather than
        // read through a cast pointer.
        std::memcpy(&word, payload + byte, sizeof(word));
        if (word != words[byte / 8U].unsigned_int) {
            return false;
        }
    }
    const auto* kept = reinterpret_cast<const std::uint8_t*>(words);
    for (; byte < length; ++byte) {
        if (kept[byte] != payload[byte]) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Fills the values for the current payload bytes and returns how many are out of limits. A payload
// identical to the last decoded one is answered from the memo, with the same count.
std::size_t E2eProtectionProfile5::DecodeOrRecall(
    orx::memory::BoundedVector<SignalAdapter_SignalValue>& values) noexcept {
    const std::uint8_t* payload = payload_buffer();
    const std::size_t length = payload_buffer_length();
    const std::size_t count = plan_->size();
    SignalAdapter_SignalValue* const kept_bytes = memo_.data();
    SignalAdapter_SignalValue* const kept_values = kept_bytes + memo_payload_words_;
    // The caller has checked the capacity, so neither path throws.
    if (memo_valid_ && SameBytes(kept_bytes, payload, length)) {
        values.assign(kept_values, count);
        return memo_out_of_limits_;
    }
    // The plan writes each of the `count` slots once, so they need no zeros
    // first.
    values.resize_for_overwrite(count);
    // The values go to the memo as they are decoded: copying them afterwards
    // would read stores that have not reached the cache yet.
    const std::size_t outside = plan_->Decode(payload, values.data(), kept_values);
    std::memcpy(kept_bytes, payload, length);
    memo_out_of_limits_ = outside;
    memo_valid_ = true;
    return outside;
}

CheckResult E2eProtectionProfile5::CheckAndDecode(const SignalGroupContext& context,
                                                  SignalStorageBuffer& storage, bool new_data,
                                                  std::size_t received_length) {
    const std::size_t count = plan_->size();
    // A refused call zeroes the storage but leaves the counter, the last status and the totals as
    // they were.
    if (context.signal_group_ != group_ || group_ == nullptr || storage.data.capacity() < count) {
        FillWithZeros(storage);
        return {ErrorCode::kBadArgument, SignalPropertyStatusCode::kNotAvailable};
    }
    // Advances counter_ whenever the CRC matches, even if the status is then repeated or wrong
    // sequence, so the next payload is measured against this one.
    const Profile5Status status =
        detail::CheckProfile5(config_, payload_buffer(), received_length, new_data, counter_);
    last_status_ = status;
    set_check_op_status(detail::ToCheckStatusInline(status));
    const bool accepted = status == Profile5Status::kOk || status == Profile5Status::kOkSomeLost;
    // A call without new data must keep the earlier result, since Verdict needs it.
    if (new_data) {
        last_data_accepted_ = accepted;
    }
    // Decoding runs whatever the status. A rejected payload with 2 values out of limits sets the
    // last count to 2 but leaves the total unchanged.
    last_out_of_limits_ = DecodeOrRecall(storage.data);
    if (accepted) {
        out_of_limits_total_ += last_out_of_limits_;
    }
    const CheckResult verdict = Verdict(status, last_data_accepted_);
    // The reported length is capped at the buffer, so an observer is never pointed past its end:
    // 40 bytes received into a 32-byte buffer are reported as 32. With no bytes checked, the
    // pointer is null.
    const std::size_t checked_length =
        new_data ? std::min(received_length, payload_buffer_length()) : 0U;
    detail::ReportCheck(CheckReport{group_, status, verdict.first, verdict.second,
                                    checked_length > 0U ? payload_buffer() : nullptr,
                                    checked_length});
    return verdict;
}

CheckResult E2eProtectionProfile5::CheckNoNewData() noexcept {
    // No group is bound until Initialize has succeeded.
    if (group_ == nullptr) {
        return {ErrorCode::kBadArgument, SignalPropertyStatusCode::kNotAvailable};
    }
    // CheckAndDecode without new data: the receiver's counter stays, the
    // bytes are those of the last decode, so its out-of-limits count stays
    // too, and no data was accepted to add to the total.
    last_status_ = Profile5Status::kNoNewData;
    set_check_op_status(detail::ToCheckStatusInline(Profile5Status::kNoNewData));
    const CheckResult verdict = Verdict(Profile5Status::kNoNewData, last_data_accepted_);
    detail::ReportCheck(CheckReport{group_, Profile5Status::kNoNewData, verdict.first,
                                    verdict.second, nullptr, 0U});
    return verdict;
}

}  // namespace orx::e2e
