// DecodePlan: a group's signal table turned, once, into compact lists of
// steps that decode a payload without looking at the table again.
// SharedDecodePlan: one plan shared by every group of the same layout.
//
// Decoding of signal k: the raw value is the unsigned little-endian bit field
// of the table; a FLOAT signal becomes raw * scale + offset in double
// precision, computed as two rounded operations (the library is compiled
// without floating-point contraction, so the result is the same on every
// machine) and stored in double_float; every other signal stores the raw
// value in unsigned_int. Values outside their limits are kept and counted.
//
// The steps are grouped by kind, each kind a branch-free loop: unscaled
// fields whose raw range keeps their limits; scaled fields whose raw values
// inside the limits are 0 up to a bound; fields with any other limits; and
// the few fields that one unaligned 64-bit load cannot reach (a field spread
// over nine bytes, a payload shorter than eight bytes, a scaled 64-bit
// field, a tested integer wider than 52 bits), which take a byte-wise path.
// Each step names the slot it writes. The load always stays inside the
// payload: near its end it starts earlier and shifts further.
//
// On x86-64 processors with AVX2 (asked once, at run time) runs of eight
// consecutive slots whose fields are narrow (at most 31 bits, reachable by
// one 32-bit load) are decoded eight at a time instead: one gather of the
// eight words, per-lane shifts and masks, the eight products and sums as
// separate rounded double operations (bit for bit those of the scalar steps),
// and the limits tested on the raw values. Other machines, and the slots
// outside such runs, take the steps above.
//
// Ownership: a DecodePlan owns its step lists (allocated from its memory
// resource by Build). A SharedDecodePlan shares one plan among its copies;
// the last one to go frees it. Threads: Build on one thread; Decode is const
// and may run concurrently on one plan. SharedDecodePlan::Acquire and the
// copies' construction and destruction may run on any thread.
#ifndef ORX_E2E_DECODE_PLAN_H_
#define ORX_E2E_DECODE_PLAN_H_

#include <cstddef>
#include <cstdint>

#include "orx/e2e/e2e_codec_types.h"
#include "orx/memory/bounded_vector.h"
#include "orx/pmr/memory_resource.h"

namespace orx::e2e {

namespace detail {
struct SharedPlanNode;
}  // namespace detail

class DecodePlan {
  public:
    explicit DecodePlan(pmr::memory_resource* resource = pmr::GetDefaultResource()) noexcept
        : lanes_{resource},
          unscaled_{resource},
          scaled_{resource},
          ranged_{resource},
          exact_{resource} {}

    // Builds the plan for the `count` signals at `signals` of a payload of
    // `payload_length` bytes. Returns false, leaving the plan as it was, when
    // a signal cannot be decoded (see ReadSignalLayout in the sources: codec
    // information missing, not little endian, a raw type other than unsigned,
    // a value type other than FLOAT, UNSIGNED_INTEGER or ENUMERATED or not
    // matching the scaling, a width outside 1 to 64 bits, bits outside the
    // payload), when a signal's value_storage_start_index is not its position
    // in the group, or when `signals` is null with a non-zero count. Throws
    // std::bad_alloc when its memory resource does.
    [[nodiscard]] bool Build(const SignalAdapter_Signal* signals, std::size_t count,
                             std::size_t payload_length);

    // Decodes the `payload_length()` bytes at `payload` into the size()
    // values at `values`, slot k for signal k, and returns the number of
    // values outside their limits. Allocates nothing.
    std::size_t Decode(const std::uint8_t* payload,
                       SignalAdapter_SignalValue* values) const noexcept {
        return Decode(payload, values, values);
    }

    // As above, and writes every value at `copy` too (which may be `values`):
    // cheaper than copying the values after they were written.
    std::size_t Decode(const std::uint8_t* payload, SignalAdapter_SignalValue* values,
                       SignalAdapter_SignalValue* copy) const noexcept;

    // As above into `values`, which then holds size() values. Throws
    // std::bad_alloc, leaving `values` empty, when its capacity is smaller.
    std::size_t Decode(const std::uint8_t* payload,
                       orx::memory::BoundedVector<SignalAdapter_SignalValue>& values) const;

    [[nodiscard]] std::size_t size() const noexcept { return count_; }
    [[nodiscard]] std::size_t payload_length() const noexcept { return payload_length_; }

    // Whether both plans decode every payload alike: the same steps, bit for
    // bit. Plans of tables that differ only in names compare equal.
    [[nodiscard]] bool SameSteps(const DecodePlan& other) const noexcept;

  private:
    // Eight consecutive slots from first_slot on, decoded together. Lane i:
    // raw = (32-bit load at load_byte[i] >> shift[i]) & mask[i]; the value is
    // raw * scale[i] + offset[i] where scaled[i] is all ones, else raw; it is
    // outside its limits unless raw - raw_low[i] <= raw_span[i] (in 32 bits).
    // The span is kept with its top bit flipped, for a signed comparison.
    struct alignas(32) LaneGroup {
        std::int32_t load_byte[8];
        std::uint32_t shift[8];
        std::uint32_t mask[8];
        std::uint32_t raw_low[8];
        std::uint32_t raw_span_flipped[8];
        std::uint64_t scaled[8];
        double scale[8];
        double offset[8];
        std::uint64_t first_slot;
        std::uint8_t reserved[24];
    };

    // Raw value of a fast step: (64-bit load at load_byte >> shift) & mask.
    // An unscaled field is never outside its limits.
    struct UnscaledStep {
        std::uint64_t mask;
        std::uint16_t load_byte;
        std::uint16_t slot;
        std::uint8_t shift;
        std::uint8_t reserved[3];
    };
    // Outside its limits exactly when raw > inside_last (mask: never).
    struct ScaledStep {
        double scale;
        double offset;
        std::uint64_t mask;
        std::uint64_t inside_last;
        std::uint16_t load_byte;
        std::uint16_t slot;
        std::uint8_t shift;
        std::uint8_t reserved[3];
    };
    // Value bits = bits of (raw * scale + offset) - bias. A scaled signal has
    // bias 0; an unscaled one has scale 1, offset 2^52 and bias the bits of
    // 2^52, which leaves exactly the raw value (at most 52 bits wide here).
    // Outside its limits unless raw lies in [raw_low, raw_low + raw_span],
    // the raw values whose decoded value keeps the limits (found at Build
    // with the decoder's own arithmetic); an empty set has raw_low above the
    // mask.
    struct RangedStep {
        double scale;
        double offset;
        std::uint64_t mask;
        std::uint64_t bias;
        std::uint64_t raw_low;
        std::uint64_t raw_span;
        std::uint16_t load_byte;
        std::uint16_t slot;
        std::uint8_t shift;
        std::uint8_t reserved[3];
    };
    // Read byte by byte; low and high are the signal's limits of its own kind.
    struct ExactStep {
        double scale;
        double offset;
        SignalAdapter_SignalValue low;
        SignalAdapter_SignalValue high;
        std::uint32_t bit_offset;
        std::uint16_t bit_length;
        std::uint16_t slot;
        bool scaled;
        std::uint8_t reserved[7];
    };

    // The lane groups' share of Decode; only where the processor has AVX2.
    // Hidden: only Decode calls it, from another source of the library, and
    // the call stays direct.
    __attribute__((visibility("hidden"))) static std::size_t DecodeLanes(
        const LaneGroup* group, const LaneGroup* end, const std::uint8_t* payload,
        SignalAdapter_SignalValue* values, SignalAdapter_SignalValue* copy) noexcept;

    orx::memory::BoundedVector<LaneGroup> lanes_;
    orx::memory::BoundedVector<UnscaledStep> unscaled_;
    orx::memory::BoundedVector<ScaledStep> scaled_;
    orx::memory::BoundedVector<RangedStep> ranged_;
    orx::memory::BoundedVector<ExactStep> exact_;
    std::size_t count_{0U};
    std::size_t payload_length_{0U};
};

class SharedDecodePlan {
  public:
    SharedDecodePlan() noexcept = default;

    // The plan of the `count` signals at `signals` for a payload of
    // `payload_length` bytes (see DecodePlan::Build): a plan already held
    // that decodes alike and came from the current default memory resource,
    // or else a new one from that resource. Empty when Build refuses the
    // signals. Throws std::bad_alloc when the resource does.
    [[nodiscard]] static SharedDecodePlan Acquire(const SignalAdapter_Signal* signals,
                                                  std::size_t count, std::size_t payload_length);

    SharedDecodePlan(const SharedDecodePlan& other) noexcept;
    SharedDecodePlan& operator=(const SharedDecodePlan& other) noexcept;
    SharedDecodePlan(SharedDecodePlan&& other) noexcept;
    SharedDecodePlan& operator=(SharedDecodePlan&& other) noexcept;
    ~SharedDecodePlan();

    [[nodiscard]] explicit operator bool() const noexcept { return node_ != nullptr; }
    // The plan; an empty one (size 0) for an empty handle.
    [[nodiscard]] const DecodePlan& operator*() const noexcept {
        return plan_ != nullptr ? *plan_ : Empty();
    }
    [[nodiscard]] const DecodePlan* operator->() const noexcept { return &**this; }
    // How many handles share the plan; 0 for an empty handle.
    [[nodiscard]] std::size_t use_count() const noexcept;

  private:
    explicit SharedDecodePlan(detail::SharedPlanNode* node) noexcept;
    static const DecodePlan& Empty() noexcept;
    void Release() noexcept;

    detail::SharedPlanNode* node_{nullptr};
    const DecodePlan* plan_{nullptr};  // the node's plan, kept here for the hot path
};

}  // namespace orx::e2e

#endif  // ORX_E2E_DECODE_PLAN_H_
