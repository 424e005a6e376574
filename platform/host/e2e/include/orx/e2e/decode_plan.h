// DecodePlan: a group's signal table turned, once, into a compact list of
// steps that decodes a payload without looking at the table again.
//
// Each step holds what decoding one signal needs: the byte at which one
// unaligned little-endian 64-bit load starts, the shift and mask that cut the
// raw field out of it, whether the value is scaled, scale and offset, and the
// limits. The load always stays inside the payload: near its end it starts
// earlier and shifts further. The few fields that one load cannot reach (a
// field spread over nine bytes, a payload shorter than eight bytes, a scaled
// 64-bit field) take a byte-wise path.
//
// Decoding of signal k: the raw value is the unsigned little-endian bit field
// of the table; a FLOAT signal becomes raw * scale + offset in double
// precision, computed as two rounded operations (the library is compiled
// without floating-point contraction, so the result is the same on every
// machine) and stored in double_float; every other signal stores the raw
// value in unsigned_int. Values outside their limits are kept and counted.
//
// Ownership: the plan owns its steps (one allocation from its memory
// resource, made by Build). Threads: Build on one thread; Decode is const
// and may run concurrently on one plan.
#ifndef ORX_E2E_DECODE_PLAN_H_
#define ORX_E2E_DECODE_PLAN_H_

#include <cstddef>
#include <cstdint>

#include "orx/e2e/e2e_codec_types.h"
#include "orx/memory/bounded_vector.h"
#include "orx/pmr/memory_resource.h"

namespace orx::e2e {

class DecodePlan {
  public:
    explicit DecodePlan(pmr::memory_resource* resource = pmr::GetDefaultResource()) noexcept
        : steps_{resource} {}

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

    // Decodes the `payload_length()` bytes at `payload`: clears `values` and
    // appends one value per signal, slot k for signal k. `values` must have
    // room for size() values (else std::bad_alloc, from the vector, with the
    // values decoded so far). Returns the number of values outside their
    // limits. Allocates nothing.
    std::size_t Decode(const std::uint8_t* payload,
                       orx::memory::BoundedVector<SignalAdapter_SignalValue>& values) const;

    [[nodiscard]] std::size_t size() const noexcept { return fast_count_; }
    [[nodiscard]] std::size_t payload_length() const noexcept { return payload_length_; }

  private:
    // A fast step, one per signal in slot order, runs branch-free code:
    // value bits = bits of (raw * scale + offset) - bias. A scaled signal has
    // bias 0; an unscaled one has scale 1, offset 2^52 and bias the bits of
    // 2^52, which leaves exactly the raw value (fast unscaled fields are at
    // most 52 bits wide). Limits are tested on the raw value, as the interval
    // [raw_low, raw_low + raw_span] of raw values whose decoded value keeps
    // the limits (found at Build with the decoder's own arithmetic, so the
    // outcome is that of testing the decoded value); untested signals get the
    // whole range.
    //
    // A field that one load cannot reach, or that is too wide for the fast
    // arithmetic, has a placeholder fast step (decoding to zero, never out of
    // limits) and an exact step after the fast ones, which Decode applies in
    // a second pass; there `raw_low` and `raw_span` carry the signal's
    // limits of its own kind. In a payload shorter than one load every
    // field is exact and the placeholders only hold the slots.
    struct Step {
        std::uint64_t mask;
        double scale;
        double offset;
        std::uint64_t bias;
        SignalAdapter_SignalValue raw_low;
        SignalAdapter_SignalValue raw_span;
        std::uint32_t bit_offset;  // exact steps
        std::uint16_t load_byte;   // fast steps
        std::uint16_t slot;        // exact steps
        std::uint16_t bit_length;  // exact steps
        std::uint8_t shift;        // fast steps
        bool scaled;               // exact steps
    };

    orx::memory::BoundedVector<Step> steps_;  // fast steps, then exact steps
    std::size_t fast_count_{0U};
    std::size_t payload_length_{0U};
};

}  // namespace orx::e2e

#endif  // ORX_E2E_DECODE_PLAN_H_
