// E2E protection state of one signal group.
//
// E2eProtection is the profile-independent base: the profile, the size of the
// protection data in the payload, and the payload buffer into which a reader
// copies the group's bytes before every check. E2eProtectionProfile5 adds the
// Profile 5 receiver state (the last counter), the group's parameters, its
// decode plan and the memo of its last decode, and counts decoded values
// outside their limits.
//
// The memo: decoding is a pure function of the payload bytes, so the
// protection keeps the bytes of its last decode with the values and the
// out-of-limits count they gave; a check of the same bytes copies those
// instead of decoding again. The Profile 5 check runs as before whatever the
// memo holds.
//
// Ownership: one object per group, made by E2eProtectionProfile5::Create and
// owned through E2eProtectionProfile5Ptr. It owns its payload buffer and its
// memo (allocated once, at Create, from the default memory resource, like
// the object itself) and shares its decode plan with the other protections
// of groups with the same layout made from the same resource; it keeps
// pointers to the constant database tables of the context it was made for,
// which must outlive it. The ZEL payload buffer is not owned.
//
// Threads: not thread-safe. A group's protection is used by the one thread
// that reads that group; different groups' protections are independent, and
// may be made and destroyed on different threads at once.
#ifndef ORX_E2E_E2E_PROTECTION_H_
#define ORX_E2E_E2E_PROTECTION_H_

#include <cstddef>
#include <cstdint>
#include <utility>

#include "orx/afw/core/error_code.h"
#include "orx/afw/core/signal_property_status.h"
#include "orx/e2e/decode_plan.h"
#include "orx/e2e/e2e_codec_types.h"
#include "orx/e2e/profile5.h"
#include "orx/e2e/signal_group_context.h"
#include "orx/e2e/signal_storage_buffer.h"
#include "orx/memory/bounded_vector.h"
#include "orx/pmr/sized_allocator_deleter.h"

namespace orx::e2e {

class E2eProtection {
  public:
    virtual ~E2eProtection() = default;

    // Binds the protection to the group of `context` and resets its state.
    // Returns false, changing nothing, when it cannot protect that group.
    [[nodiscard]] virtual bool Initialize(const SignalGroupContext& context) = 0;

    E2eProtection(const E2eProtection&) = delete;
    E2eProtection& operator=(const E2eProtection&) = delete;

    [[nodiscard]] SignalAdapter_E2eProfile profile_type() const noexcept { return profile_; }
    [[nodiscard]] std::size_t protection_data_size() const noexcept { return protection_size_; }
    // The buffer that receives the group's bytes: payload_buffer_length()
    // bytes, zero until the first copy.
    [[nodiscard]] std::uint8_t* payload_buffer() noexcept { return payload_buffer_.get(); }
    [[nodiscard]] const std::uint8_t* payload_buffer() const noexcept {
        return payload_buffer_.get();
    }
    [[nodiscard]] std::size_t payload_buffer_length() const noexcept {
        return payload_buffer_length_;
    }
    // A second buffer for the ZEL profile, set by its user; null by default.
    [[nodiscard]] std::uint8_t* zel_payload_buffer() const noexcept { return zel_payload_buffer_; }
    [[nodiscard]] std::size_t zel_payload_buffer_length() const noexcept {
        return zel_payload_buffer_length_;
    }
    void set_zel_payload_buffer(std::uint8_t* buffer, std::size_t length) noexcept {
        zel_payload_buffer_ = buffer;
        zel_payload_buffer_length_ = length;
    }
    // Outcome of the last check; E2E_P_NOTAVAILABLE before the first.
    [[nodiscard]] E2E_PCheckStatusType check_op_status() const noexcept { return check_status_; }
    void set_check_op_status(E2E_PCheckStatusType status) noexcept { check_status_ = status; }

  protected:
    // Allocates the zeroed payload buffer from the default memory resource;
    // throws std::bad_alloc when that fails.
    E2eProtection(SignalAdapter_E2eProfile profile, std::size_t protection_size,
                  std::size_t payload_buffer_length);

  private:
    using Buffer = orx::pmr::unique_ptr<std::uint8_t[]>;
    static Buffer AllocateBuffer(std::size_t length);

    const SignalAdapter_E2eProfile profile_;
    const std::size_t protection_size_;
    const std::size_t payload_buffer_length_;
    Buffer payload_buffer_;
    std::size_t zel_payload_buffer_length_{0U};
    std::uint8_t* zel_payload_buffer_{nullptr};
    E2E_PCheckStatusType check_status_{E2E_P_NOTAVAILABLE};
};

class E2eProtectionProfile5;
using E2eProtectionProfile5Ptr = orx::pmr::unique_ptr<E2eProtectionProfile5>;

// Result of a check: the code (kSuccess when the group is accepted) and the
// extended status.
using CheckResult = std::pair<orx::afw::core::ErrorCode, orx::afw::core::SignalPropertyStatusCode>;

class E2eProtectionProfile5 final : public E2eProtection {
    struct ConstructionTag {};

  public:
    static constexpr std::size_t kProtectionDataSize = 3U;  // CRC and counter

    // A protection for the group of `context`, its payload buffer
    // Length = DataLength / 8 bytes; null when the group cannot be protected:
    // an empty context, not Profile 5, DataLength or Offset not whole bytes,
    // a header outside the payload, a signal the decode plan refuses (see
    // DecodePlan::Build), no memory, or a test control that fails Create for
    // this group (orx/testing/e2e_faults.h).
    [[nodiscard]] static E2eProtectionProfile5Ptr Create(const SignalGroupContext& context);

    // Only for Create (the tag is private).
    E2eProtectionProfile5(ConstructionTag, std::size_t payload_length);

    // Binds to another group with the same payload length, resetting the
    // state and forgetting the memo. Throws std::bad_alloc when the memory
    // of the plan or of a larger memo cannot be had.
    [[nodiscard]] bool Initialize(const SignalGroupContext& context) override;

    // Checks the payload buffer by Profile 5 and decodes every signal into
    // `storage.data`, whatever the verdict, slot k for signal k. The verdict:
    //   OK, OKSOMELOST    -> (kSuccess, kE2eOk)
    //   NONEWDATA         -> (kSuccess, kE2eNoNewData) when the last check that
    //                        had data accepted it, else (kNotAvailable, kE2eNoNewData)
    //   ERROR             -> (kFailure, kE2eWrongCRC)   wrong CRC or length
    //   REPEATED          -> (kFailure, kE2eRepeated)
    //   WRONGSEQUENCE     -> (kFailure, kE2eWrongSequence)
    // (kBadArgument, kNotAvailable) when `context` is not the one the
    // protection was made for or `storage.data` has room for fewer values
    // than the group has signals; the state is left alone and `storage.data`
    // holds zeros up to min(capacity, storage.elements). Allocates nothing.
    // The values are those of decoding the payload buffer, whether they were
    // decoded now or copied from the memo.
    // `received_length` is the number of bytes the reader received into the
    // payload buffer; a length other than Length is an ERROR.
    [[nodiscard]] CheckResult CheckAndDecode(const SignalGroupContext& context,
                                             SignalStorageBuffer& storage, bool new_data,
                                             std::size_t received_length);

    // The check of a read without new data whose payload buffer still holds
    // the bytes of the last check: what CheckAndDecode(context, storage,
    // false, length) answers and does to the state (the Profile 5 and check
    // status, the report to the observer), without decoding. The values of
    // such a read are those the last check gave, so a reader that kept them
    // needs no decode. Allocates nothing; does nothing but answer
    // (kBadArgument, kNotAvailable) on a protection bound to no group.
    [[nodiscard]] CheckResult CheckNoNewData() noexcept;

    [[nodiscard]] const SignalAdapter_SignalGroup* signal_group() const noexcept { return group_; }
    [[nodiscard]] const Profile5Config& config() const noexcept { return config_; }
    // The decode plan, shared with protections of groups of the same layout.
    [[nodiscard]] const DecodePlan& plan() const noexcept { return *plan_; }
    // Counter of the last message that passed the CRC; 0xFF before any.
    [[nodiscard]] std::uint8_t counter() const noexcept { return counter_; }
    // Profile 5 outcome of the last check; kNoNewData before the first.
    [[nodiscard]] Profile5Status last_status() const noexcept { return last_status_; }

    // Diagnostics. Values outside their limits are kept and the group still
    // accepted; these count them. The total covers accepted messages only
    // (OK and OKSOMELOST), so re-reading a snapshot does not count it again;
    // the last count is that of the last decode, whatever its verdict.
    [[nodiscard]] std::uint64_t out_of_limits_total() const noexcept {
        return out_of_limits_total_;
    }
    [[nodiscard]] std::size_t last_out_of_limits() const noexcept { return last_out_of_limits_; }

  private:
    void Reset() noexcept;
    // Fills `values` (room for plan().size()) with the decoded payload
    // buffer, copied from the memo when the bytes are those of the last
    // decode; returns the out-of-limits count.
    std::size_t DecodeOrRecall(
        orx::memory::BoundedVector<SignalAdapter_SignalValue>& values) noexcept;

    const SignalAdapter_SignalGroup* group_{nullptr};
    Profile5Config config_{};
    SharedDecodePlan plan_;
    std::uint8_t counter_{Profile5Receiver::kInitialCounter};
    // The memo: the payload bytes of the last decode in the first
    // memo_payload_words_ entries, then the values it gave.
    orx::memory::BoundedVector<SignalAdapter_SignalValue> memo_;
    std::size_t memo_payload_words_{0U};
    std::size_t memo_out_of_limits_{0U};
    bool memo_valid_{false};
    Profile5Status last_status_{Profile5Status::kNoNewData};
    bool last_data_accepted_{false};
    std::uint64_t out_of_limits_total_{0U};
    std::size_t last_out_of_limits_{0U};
};

}  // namespace orx::e2e

#endif  // ORX_E2E_E2E_PROTECTION_H_
