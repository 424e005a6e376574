// Compiled with -ffp-contract=off (see CMakeLists.txt): raw * scale and
// + offset must stay two rounded operations, never one fused multiply-add.
#include "orx/e2e/decode_plan.h"

#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

#include "bit_field.h"
#include "e2e_faults_internal.h"
#include "orx/pmr/sized_allocator_deleter.h"
#include "signal_layout.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ORX_E2E_LANES 1
#endif

namespace orx::e2e {
namespace {

using Value = SignalAdapter_SignalValue;

// Copying the bytes is the defined way to see a double as an integer; a pointer cast would break
// the aliasing rules.
std::uint64_t BitsOf(double value) noexcept {
    std::uint64_t bits = 0U;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// The decoded value of a fast scaled step; Build and Decode must agree bit
// for bit. Through a signed integer: the conversion is one instruction where
// the unsigned one is not, and fast fields are at most 63 bits wide.
inline double Scale(std::uint64_t raw, double scale, double offset) noexcept {
    const double product = static_cast<double>(static_cast<std::int64_t>(raw)) * scale;
    return product + offset;
}

// 2^52: adding it to an integer below 2^52 gives a double whose low 52 bits
// are that integer.
constexpr double kUnscaledOffset = 4503599627370496.0;
// Widest unscaled field that may take the detour through a double. With 53 bits, raw + 2^52 could
// pass 2^53, where odd integers have no exact double, and the raw value would come back changed.
constexpr std::size_t kRangedUnscaledBits = 52U;

// The first byte of a load, and how far the loaded word is shifted right to bring the field's
// lowest bit to bit 0.
struct Placement {
    std::uint16_t load_byte;
    std::uint8_t shift;
};

// Where one little-endian load of `window` bytes, kept inside the payload,
// reaches the field; nullopt when no load does or the field is wider than
// `widest` bits.
std::optional<Placement> PlaceLoad(const detail::SignalLayout& layout, std::size_t payload_length,
                                   std::size_t window, std::size_t widest) noexcept {
    if (payload_length < window || layout.bit_length > widest) {
        return std::nullopt;
    }
    // The load starts at the field's own byte unless it would run past the payload; then it is
    // pulled back and the shift grows. With 16 payload bytes, an 8-byte window and a 12-bit field
    // at bit 100, byte 12 becomes byte 8 and the shift is 100 - 64 = 36.
    std::size_t load_byte = layout.bit_offset / 8U;
    if (load_byte > payload_length - window) {
        load_byte = payload_length - window;
    }
    const std::size_t shift = layout.bit_offset - load_byte * 8U;
    // A field that starts inside a byte can stick out of the window: 62 bits at bit 4 need 4 + 62
    // = 66 bits, more than one 8-byte load holds.
    if (shift + layout.bit_length > window * 8U) {
        return std::nullopt;
    }
    return Placement{static_cast<std::uint16_t>(load_byte), static_cast<std::uint8_t>(shift)};
}

// The 64-bit load of a fast step; scaled fields go through a signed 64-bit
// integer, so they are at most 63 bits wide.
std::optional<Placement> FastPlacement(const detail::SignalLayout& layout,
                                       std::size_t payload_length) noexcept {
    return PlaceLoad(layout, payload_length, 8U, layout.scaled ? 63U : 64U);
}

// Reads 8 bytes however narrow the field is, which is why the load byte must come from PlaceLoad:
// it keeps the window inside the payload. The mask drops the bits above the field.
inline std::uint64_t Field(const std::uint8_t* payload, std::uint16_t load_byte, std::uint8_t shift,
                           std::uint64_t mask) noexcept {
    return (detail::LoadLittleEndian64(payload + load_byte) >> shift) & mask;
}

// Smallest raw value in [0, mask] for which `inside` holds, given that it
// holds for a suffix of the range; nullopt for an empty suffix.
template <typename Predicate>
std::optional<std::uint64_t> FirstWhere(std::uint64_t mask, Predicate inside) {
    // The values that pass form a suffix, so if the largest raw value fails, none passes.
    if (!inside(mask)) {
        return std::nullopt;
    }
    std::uint64_t first = 0U;
    std::uint64_t last = mask;  // inside(last) holds
    while (first < last) {
        // Bisection. The midpoint is formed from the difference because first + last could
        // overflow with a 64-bit mask. With mask 7 and a suffix that begins at 5, the middles are
        // 3, 5 and 4, and the result is 5.
        const std::uint64_t middle = first + (last - first) / 2U;
        if (inside(middle)) {
            last = middle;
        } else {
            first = middle + 1U;
        }
    }
    return first;
}

// The raw values of a fast field whose decoded value keeps the limits, as
// (low, span). An empty set is (mask + 1, 0), which every raw value misses.
std::pair<std::uint64_t, std::uint64_t> RawLimits(const detail::SignalLayout& layout) {
    const std::uint64_t mask = layout.mask;
    const std::pair<std::uint64_t, std::uint64_t> none{mask + 1U, 0U};
    if (!layout.scaled) {
        // Raw and decoded value are the same number here, so the limits apply directly; a high
        // limit beyond the field's range is cut to the mask.
        const std::uint64_t low = layout.low.unsigned_int;
        const std::uint64_t high =
            layout.high.unsigned_int < mask ? layout.high.unsigned_int : mask;
        return low <= high ? std::pair{low, high - low} : none;
    }
    const double low = layout.low.double_float;
    const double high = layout.high.double_float;
    auto decoded = [&](std::uint64_t raw) { return Scale(raw, layout.scale, layout.offset); };
    // The decoded value is monotonic in the raw value: rising for a positive
    // scale, falling for a negative one, constant for zero.
    if (layout.scale == 0.0) {
        const double value = decoded(0U);
        return low <= value && value <= high ? std::pair{std::uint64_t{0U}, mask} : none;
    }
    const bool rising = layout.scale > 0.0;
    // Both edges are found with the arithmetic of Decode instead of dividing the limits, so
    // rounding cannot put a raw value on the wrong side of an edge. With scale 0.5, offset -10 and
    // limits 0 to 5 in 8 bits, raw 20 decodes to 0 and raw 31 is the first above 5: low 20, span
    // 10.
    const auto first = FirstWhere(mask, [&](std::uint64_t raw) {
        return rising ? decoded(raw) >= low : decoded(raw) <= high;
    });
    // The complement of the other bound is a suffix too.
    const auto beyond = FirstWhere(
        mask, [&](std::uint64_t raw) { return rising ? decoded(raw) > high : decoded(raw) < low; });
    if (!first) {
        return none;
    }
    // No raw step falls between the limits, as with limits 0.2 to 0.3 at scale 1 and offset 0,
    // where both searches stop at raw 1.
    if (beyond && *beyond <= *first) {
        return none;
    }
    const std::uint64_t last = beyond ? *beyond - 1U : mask;
    return {*first, last - *first};
}

constexpr std::size_t kLanes = 8U;
constexpr std::size_t kLaneBits = 31U;  // a lane's raw value converts as a signed 32-bit integer

// Whether plans get lane groups: the processor is asked once.
bool LanesAvailable() noexcept {
#ifdef ORX_E2E_LANES
    // The static caches just the processor's answer. LanesTurnedOff() is asked anew for each plan
    // on a processor with AVX2, so plans built at different times can differ in their use of
    // lanes.
    static const bool available = __builtin_cpu_supports("avx2") != 0;
    return available && !detail::LanesTurnedOff();
#else
    return false;
#endif
}

// The 32-bit load of a lane.
std::optional<Placement> PlaceInLane(const detail::SignalLayout& layout,
                                     std::size_t payload_length) noexcept {
    return PlaceLoad(layout, payload_length, 4U, kLaneBits);
}

// How a signal outside the lanes is decoded: kUnscaled has no limits to test, kScaled tests one
// upper raw bound, kRanged tests a low bound and a span, and kExact reads byte by byte and
// compares the decoded value. Build uses the enumerators as indices into per_kind, so a new one
// needs an entry there.
enum class Kind { kUnscaled, kScaled, kRanged, kExact };

Kind KindOf(const detail::SignalLayout& layout, const std::optional<Placement>& placement) {
    if (!placement) {
        return Kind::kExact;
    }
    if (layout.scaled) {
        // An empty set starts at mask + 1, not 0, so a signal whose limits no raw value meets
        // becomes kRanged, whose test then counts it as outside on each decode.
        return RawLimits(layout).first == 0U ? Kind::kScaled : Kind::kRanged;
    }
    if (layout.low.unsigned_int == 0U && layout.high.unsigned_int >= layout.mask) {
        return Kind::kUnscaled;
    }
    // A wider unscaled field with real limits cannot take the detour through a double and is left
    // to the byte-wise path.
    return layout.bit_length <= kRangedUnscaledBits ? Kind::kRanged : Kind::kExact;
}

// Since 0.0 and -0.0 differ as bits, two plans that decode equal numbers may compare unequal; the
// cost is a second plan in memory, not a wrong one.
template <typename Step>
bool SameList(const orx::memory::BoundedVector<Step>& a,
              const orx::memory::BoundedVector<Step>& b) noexcept {
    // Steps have no implicit padding and are built with every byte set, so
    // their bytes compare what they hold; doubles compare as bits.
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Step)) == 0);
}

// Build counts the steps of each kind beforehand, so a list is reserved once at its final size,
// and a kind that does not occur reserves nothing.
template <typename Step>
void ReserveExactly(orx::memory::BoundedVector<Step>& steps, std::size_t count) {
    if (count != 0U) {
        steps.reserve(count);
    }
}

}  // namespace

// Turns the signal table into step lists in several passes: check the signals, mark runs for the
// lanes, count the rest per kind, reserve, then fill. Returns false for a table it refuses. A null
// table is accepted with a count of zero and gives a plan without steps.
bool DecodePlan::Build(const SignalAdapter_Signal* signals, std::size_t count,
                       std::size_t payload_length) {
    if (signals == nullptr && count != 0U) {
        return false;
    }
    // Load offsets and slots are kept in 16 bits.
    if (payload_length > 0xFFFFU || count > 0xFFFFU) {
        return false;
    }
    for (std::size_t index = 0U; index < count; ++index) {
        // Later passes use the index as the slot to write, so signal k must claim slot k; a gap, a
        // duplicate or another order is refused.
        if (signals[index].value_storage_start_index != index ||
            !detail::ReadSignalLayout(signals[index], payload_length)) {
            return false;
        }
    }
    // Dereferences without a test, which holds because the loop above has already read a layout
    // from each of these signals with the same payload length.
    auto layout_of = [&](std::size_t index) {
        return *detail::ReadSignalLayout(signals[index], payload_length);
    };
    // Runs of eight slots in lanes, where the processor has them.
    std::size_t lane_groups = 0U;
    orx::memory::BoundedVector<bool> laned{lanes_.resource()};
    if (count != 0U) {
        laned.reserve(count);
    }
    for (std::size_t index = 0U; index < count; ++index) {
        laned.push_back(false);
    }
    if (LanesAvailable()) {
        std::size_t run = 0U;
        for (std::size_t index = 0U; index < count; ++index) {
            // A signal that does not fit a 32-bit load ends the run, because a lane group writes
            // eight neighbouring slots at once. Of ten fitting signals in a row, the first eight
            // form a group and the other two get ordinary steps.
            run = PlaceInLane(layout_of(index), payload_length) ? run + 1U : 0U;
            if (run == kLanes) {
                for (std::size_t k = index + 1U - kLanes; k <= index; ++k) {
                    laned[k] = true;
                }
                ++lane_groups;
                run = 0U;
            }
        }
    }
    std::size_t per_kind[4] = {0U, 0U, 0U, 0U};
    // The filling loop below asks KindOf with the same inputs, so these counts match what it
    // appends.
    for (std::size_t index = 0U; index < count; ++index) {
        if (!laned[index]) {
            const auto layout = layout_of(index);
            ++per_kind[static_cast<std::size_t>(
                KindOf(layout, FastPlacement(layout, payload_length)))];
        }
    }
    orx::memory::BoundedVector<LaneGroup> lanes{lanes_.resource()};
    orx::memory::BoundedVector<UnscaledStep> unscaled{unscaled_.resource()};
    orx::memory::BoundedVector<ScaledStep> scaled{scaled_.resource()};
    orx::memory::BoundedVector<RangedStep> ranged{ranged_.resource()};
    orx::memory::BoundedVector<ExactStep> exact{exact_.resource()};
    ReserveExactly(lanes, lane_groups);
    ReserveExactly(unscaled, per_kind[static_cast<std::size_t>(Kind::kUnscaled)]);
    ReserveExactly(scaled, per_kind[static_cast<std::size_t>(Kind::kScaled)]);
    ReserveExactly(ranged, per_kind[static_cast<std::size_t>(Kind::kRanged)]);
    ReserveExactly(exact, per_kind[static_cast<std::size_t>(Kind::kExact)]);
    for (std::size_t index = 0U; index < count; ++index) {
        const detail::SignalLayout layout = layout_of(index);
        const auto slot = static_cast<std::uint16_t>(index);
        if (laned[index]) {
            // A group begins at the first laned slot of a run and again where the previous group
            // is full. With slots 0 to 15 laned, slot 8 follows a laned slot, but 0 + 8 == 8 opens
            // the second group.
            if (index == 0U || !laned[index - 1U] || lanes.back().first_slot + kLanes == index) {
                LaneGroup group{};
                group.first_slot = index;
                lanes.push_back(group);
            }
            LaneGroup& group = lanes.back();
            const std::size_t lane = index - group.first_slot;
            const Placement placement = *PlaceInLane(layout, payload_length);
            const auto [raw_low, raw_span] = RawLimits(layout);
            group.load_byte[lane] = placement.load_byte;
            group.shift[lane] = placement.shift;
            group.mask[lane] = static_cast<std::uint32_t>(layout.mask);
            // raw_low is at most mask + 1 <= 2^31, raw_span at most the mask.
            group.raw_low[lane] = static_cast<std::uint32_t>(raw_low);
            // AVX2 compares 32-bit integers as signed. Flipping the top bit on both sides makes
            // that give the unsigned order; DecodeLanes flips the other side.
            group.raw_span_flipped[lane] = static_cast<std::uint32_t>(raw_span) ^ 0x80000000U;
            group.scaled[lane] = layout.scaled ? ~std::uint64_t{0U} : 0U;
            // An unscaled lane goes through the same multiplication and addition, but the blend in
            // DecodeLanes discards the result. Constant fillers also keep these bytes equal
            // between plans that decode alike.
            group.scale[lane] = layout.scaled ? layout.scale : 1.0;
            group.offset[lane] = layout.scaled ? layout.offset : 0.0;
            continue;
        }
        const auto placement = FastPlacement(layout, payload_length);
        switch (KindOf(layout, placement)) {
            case Kind::kUnscaled:
                unscaled.push_back(
                    UnscaledStep{layout.mask, placement->load_byte, slot, placement->shift, {}});
                break;
            case Kind::kScaled:
                // For kScaled the permitted raw values start at 0, so the span is itself the last
                // permitted raw value.
                scaled.push_back(ScaledStep{layout.scale,
                                            layout.offset,
                                            layout.mask,
                                            RawLimits(layout).second,
                                            placement->load_byte,
                                            slot,
                                            placement->shift,
                                            {}});
                break;
            case Kind::kRanged: {
                const auto [raw_low, raw_span] = RawLimits(layout);
                // One step form serves both sorts of signal. For an unscaled one, raw 5 becomes
                // the double 2^52 + 5, whose bits minus the bits of 2^52 are 5 again, so the bias
                // restores the raw value. A scaled one has bias 0 and keeps the bits of its
                // physical value.
                ranged.push_back(RangedStep{layout.scaled ? layout.scale : 1.0,
                                            layout.scaled ? layout.offset : kUnscaledOffset,
                                            layout.mask,
                                            layout.scaled ? 0U : BitsOf(kUnscaledOffset),
                                            raw_low,
                                            raw_span,
                                            placement->load_byte,
                                            slot,
                                            placement->shift,
                                            {}});
                break;
            }
            case Kind::kExact:
                // The limits stay in decoded form, since RawLimits is meant for fast fields and
                // this path compares the decoded value itself.
                exact.push_back(ExactStep{layout.scale,
                                          layout.offset,
                                          layout.low,
                                          layout.high,
                                          static_cast<std::uint32_t>(layout.bit_offset),
                                          static_cast<std::uint16_t>(layout.bit_length),
                                          slot,
                                          layout.scaled,
                                          {}});
                break;
        }
    }
    // The passes above worked on locals, so a refusal, or an exception while reserving, leaves the
    // plan's earlier steps in place.
    lanes_ = std::move(lanes);
    unscaled_ = std::move(unscaled);
    scaled_ = std::move(scaled);
    ranged_ = std::move(ranged);
    exact_ = std::move(exact);
    count_ = count;
    payload_length_ = payload_length;
    return true;
}

#ifdef ORX_E2E_LANES
namespace {

// The four bytes at payload + byte as a little-endian number (x86-64 is).
inline int Word(const std::uint8_t* payload, std::int32_t byte) noexcept {
    std::uint32_t word = 0U;
    std::memcpy(&word, payload + byte, sizeof(word));
    return static_cast<int>(word);
}

// The 32 bytes at `lanes` (32-byte aligned).
__attribute__((target("avx2"))) inline __m256i load(const void* lanes) noexcept {
    return _mm256_load_si256(static_cast<const __m256i*>(lanes));
}

}  // namespace

// Decodes the groups from `group` up to `end`, writes the values to both outputs and returns how
// many lie outside their limits. It executes AVX2 instructions, so it must not be reached on a
// processor without them; Build makes no groups there, and Decode skips the call when there are
// none.
__attribute__((target("avx2"))) std::size_t DecodePlan::DecodeLanes(const LaneGroup* group,
                                                                    const LaneGroup* end,
                                                                    const std::uint8_t* payload,
                                                                    Value* values,
                                                                    Value* copy) noexcept {
    const __m256i flip = _mm256_set1_epi32(static_cast<int>(0x80000000U));
    __m256i outside = _mm256_setzero_si256();
    for (; group != end; ++group) {
        // Eight scalar loads: a gather is slower on processors that guard it
        // against data sampling.
        const std::int32_t* at = group->load_byte;
        __m256i raw = _mm256_setr_epi32(
            Word(payload, at[0]), Word(payload, at[1]), Word(payload, at[2]), Word(payload, at[3]),
            Word(payload, at[4]), Word(payload, at[5]), Word(payload, at[6]), Word(payload, at[7]));
        raw = _mm256_and_si256(_mm256_srlv_epi32(raw, load(group->shift)), load(group->mask));
        // Lanes are all ones where raw - raw_low > raw_span, unsigned.
        const __m256i beyond =
            _mm256_cmpgt_epi32(_mm256_xor_si256(_mm256_sub_epi32(raw, load(group->raw_low)), flip),
                               load(group->raw_span_flipped));
        // A lane outside its limits holds -1, so subtracting adds one to that lane's counter.
        outside = _mm256_sub_epi32(outside, beyond);
        Value* const to_values = values + group->first_slot;
        Value* const to_copy = copy + group->first_slot;
        for (std::size_t half = 0U; half < 2U; ++half) {
            const __m128i raw4 =
                half == 0U ? _mm256_castsi256_si128(raw) : _mm256_extracti128_si256(raw, 1);
            const __m256d product =
                _mm256_mul_pd(_mm256_cvtepi32_pd(raw4), _mm256_load_pd(group->scale + 4U * half));
            const __m256d physical =
                _mm256_add_pd(product, _mm256_load_pd(group->offset + 4U * half));
            // Picks per lane between the physical value and the raw value widened to 64 bits. Both
            // travel as bit patterns in a double register, so the store through double_float also
            // writes unsigned_int slots correctly.
            const __m256d value =
                _mm256_blendv_pd(_mm256_castsi256_pd(_mm256_cvtepu32_epi64(raw4)), physical,
                                 _mm256_castsi256_pd(load(group->scaled + 4U * half)));
            _mm256_storeu_pd(&to_values[4U * half].double_float, value);
            _mm256_storeu_pd(&to_copy[4U * half].double_float, value);
        }
    }
    // Adds the eight lane counters into one by folding the register in halves: eight, four, two,
    // one.
    const __m128i sum4 =
        _mm_add_epi32(_mm256_castsi256_si128(outside), _mm256_extracti128_si256(outside, 1));
    const __m128i sum2 = _mm_add_epi32(sum4, _mm_unpackhi_epi64(sum4, sum4));
    const __m128i sum1 = _mm_add_epi32(sum2, _mm_shuffle_epi32(sum2, 1));
    return static_cast<std::size_t>(_mm_cvtsi128_si32(sum1));
}
#else
std::size_t DecodePlan::DecodeLanes(const LaneGroup*, const LaneGroup*, const std::uint8_t*, Value*,
                                    Value*) noexcept {
    return 0U;  // Build makes no lane groups here.
}
#endif

// Runs the step lists one after the other. Their order does not matter, because a signal has a
// step in one list and the step names its slot. The payload must hold the length given to Build,
// which is not tested here. Returns the number of signals outside their limits; their values are
// written all the same.
std::size_t DecodePlan::Decode(const std::uint8_t* payload, Value* values,
                               Value* copy) const noexcept {
    std::size_t outside = 0U;
    if (!lanes_.empty()) {
        outside += DecodeLanes(lanes_.begin(), lanes_.end(), payload, values, copy);
    }
#pragma GCC unroll 4
    for (const UnscaledStep& step : unscaled_) {
        const std::uint64_t raw = Field(payload, step.load_byte, step.shift, step.mask);
        values[step.slot].unsigned_int = raw;
        copy[step.slot].unsigned_int = raw;
    }
#pragma GCC unroll 4
    for (const ScaledStep& step : scaled_) {
        const std::uint64_t raw = Field(payload, step.load_byte, step.shift, step.mask);
        const double value = Scale(raw, step.scale, step.offset);
        values[step.slot].double_float = value;
        copy[step.slot].double_float = value;
        outside += static_cast<std::size_t>(raw > step.inside_last);
    }
    for (const RangedStep& step : ranged_) {
        const std::uint64_t raw = Field(payload, step.load_byte, step.shift, step.mask);
        const std::uint64_t bits = BitsOf(Scale(raw, step.scale, step.offset)) - step.bias;
        values[step.slot].unsigned_int = bits;
        copy[step.slot].unsigned_int = bits;
        // One unsigned comparison tests both limits, because a raw value below raw_low wraps to a
        // huge number. With raw_low 10 and raw_span 5, raw 9 wraps and is outside, 15 gives 5 and
        // is inside, 16 gives 6 and is outside.
        outside += static_cast<std::size_t>(raw - step.raw_low > step.raw_span);
    }
    for (const ExactStep& step : exact_) {
        const std::uint64_t raw = detail::ReadBitField(payload, step.bit_offset, step.bit_length);
        Value value;
        if (step.scaled) {
            // Converts from unsigned, unlike Scale: a scaled field of 64 bits ends up here, and
            // through a signed integer its upper half would turn negative.
            const double product = static_cast<double>(raw) * step.scale;
            const double physical = product + step.offset;
            value.double_float = physical;
            outside += static_cast<std::size_t>((physical < step.low.double_float) ||
                                                (physical > step.high.double_float));
        } else {
            value.unsigned_int = raw;
            outside += static_cast<std::size_t>((raw < step.low.unsigned_int) ||
                                                (raw > step.high.unsigned_int));
        }
        values[step.slot] = value;
        copy[step.slot] = value;
    }
    return outside;
}

std::size_t DecodePlan::Decode(const std::uint8_t* payload,
                               orx::memory::BoundedVector<Value>& values) const {
    // A vector reserved too small is reported as a failed allocation instead of being grown, and
    // is emptied first so that no earlier values remain in it.
    if (values.capacity() < count_) {
        values.clear();
        throw std::bad_alloc{};
    }
    // Gives the vector its full size first, since the decode below writes through the bare pointer
    // and cannot change the size.
    values.assign(count_, Value::FromUnsigned(0U));
    return Decode(payload, values.data());
}

// Compares what the plans do, not the tables they came from, so groups with different tables but
// the same layout and limits can share one plan. The two numbers come first and settle most
// mismatches without touching the lists.
bool DecodePlan::SameSteps(const DecodePlan& other) const noexcept {
    return count_ == other.count_ && payload_length_ == other.payload_length_ &&
           SameList(lanes_, other.lanes_) && SameList(unscaled_, other.unscaled_) &&
           SameList(scaled_, other.scaled_) && SameList(ranged_, other.ranged_) &&
           SameList(exact_, other.exact_);
}

// A shared plan and its place in the list of the plans held. The list and
// every holder count change under the registry's mutex.
struct detail::SharedPlanNode {
    explicit SharedPlanNode(pmr::memory_resource* from) noexcept : plan{from}, resource{from} {}

    DecodePlan plan;
    pmr::memory_resource* resource;
    // Starts at one for the handle that Acquire returns with the new node.
    std::size_t holders{1U};
    // Links in both directions let Release take a node out without walking the list.
    SharedPlanNode* previous{nullptr};
    SharedPlanNode* next{nullptr};
};

namespace {

using Node = detail::SharedPlanNode;

struct PlanRegistry {
    std::mutex mutex;
    Node* first{nullptr};
};

// Never destroyed, so that plans released during the program's exit (by
// protections of static lifetime) find it.
PlanRegistry& Registry() {
    alignas(PlanRegistry) static unsigned char storage[sizeof(PlanRegistry)];
    // The language runs this initialisation once even when first calls race. The static is a mere
    // pointer, so no destructor of the registry is run at exit.
    static PlanRegistry* const registry = ::new (static_cast<void*>(storage)) PlanRegistry{};
    return *registry;
}

}  // namespace

// Returns a handle to a plan for these signals, shared with earlier callers where the steps and
// the memory resource match. The candidate is built before the lock is taken, so a long build does
// not hold up other threads; it is dropped when a match turns up. Signals that Build refuses give
// an empty handle.
SharedDecodePlan SharedDecodePlan::Acquire(const SignalAdapter_Signal* signals, std::size_t count,
                                           std::size_t payload_length) {
    pmr::memory_resource* const resource = pmr::GetDefaultResource();
    DecodePlan candidate{resource};
    if (!candidate.Build(signals, count, payload_length)) {
        return SharedDecodePlan{};
    }
    PlanRegistry& registry = Registry();
    // Held over the search and the insertion together; otherwise two threads could both miss and
    // add the same plan twice.
    const std::lock_guard<std::mutex> lock{registry.mutex};
    for (Node* node = registry.first; node != nullptr; node = node->next) {
        // Plans of another resource are not shared: a plan must not outlive
        // the resource its steps came from, and every holder of a plan of
        // this resource came from it too.
        if (node->resource == resource && node->plan.SameSteps(candidate)) {
            ++node->holders;
            return SharedDecodePlan{node};
        }
    }
    auto owned = pmr::MakeUnique<Node>(resource, resource);
    owned->plan = std::move(candidate);
    // From here the holder count owns the node, and the last Release frees it.
    Node* node = owned.release();
    node->next = registry.first;
    if (registry.first != nullptr) {
        registry.first->previous = node;
    }
    registry.first = node;
    return SharedDecodePlan{node};
}

SharedDecodePlan::SharedDecodePlan(const SharedDecodePlan& other) noexcept
    : node_{other.node_}, plan_{other.plan_} {
    // `other` has its own hold during the copy, so the node cannot vanish before the count is
    // raised.
    if (node_ != nullptr) {
        const std::lock_guard<std::mutex> lock{Registry().mutex};
        ++node_->holders;
    }
}

SharedDecodePlan& SharedDecodePlan::operator=(const SharedDecodePlan& other) noexcept {
    if (this != &other) {
        // The new hold is taken before the move assignment releases the old one.
        SharedDecodePlan copy{other};
        *this = std::move(copy);
    }
    return *this;
}

SharedDecodePlan::SharedDecodePlan(SharedDecodePlan&& other) noexcept
    : node_{std::exchange(other.node_, nullptr)}, plan_{std::exchange(other.plan_, nullptr)} {}

SharedDecodePlan& SharedDecodePlan::operator=(SharedDecodePlan&& other) noexcept {
    // Without this test a self-move would release its own plan and end up empty.
    if (this != &other) {
        Release();
        node_ = std::exchange(other.node_, nullptr);
        plan_ = std::exchange(other.plan_, nullptr);
    }
    return *this;
}

SharedDecodePlan::~SharedDecodePlan() {
    Release();
}

// Adopts a hold that is already counted: Acquire raised `holders` or made the node with one.
SharedDecodePlan::SharedDecodePlan(Node* node) noexcept
    : node_{node}, plan_{node != nullptr ? &node->plan : nullptr} {}

const DecodePlan& SharedDecodePlan::Empty() noexcept {
    static const DecodePlan empty{nullptr};
    return empty;
}

// The count is exact while the mutex is held; with other threads at work it may be out of date on
// return.
std::size_t SharedDecodePlan::use_count() const noexcept {
    if (node_ == nullptr) {
        return 0U;
    }
    const std::lock_guard<std::mutex> lock{Registry().mutex};
    return node_->holders;
}

// Gives up this handle's hold and frees the plan with the last one. The handle is emptied first,
// so a second call does nothing.
void SharedDecodePlan::Release() noexcept {
    Node* const node = std::exchange(node_, nullptr);
    plan_ = nullptr;
    if (node == nullptr) {
        return;
    }
    {
        PlanRegistry& registry = Registry();
        const std::lock_guard<std::mutex> lock{registry.mutex};
        // The count reaches zero and the node leaves the list under one lock, so an Acquire in
        // another thread cannot find a node that is about to be freed.
        if (--node->holders != 0U) {
            return;
        }
        if (node->previous != nullptr) {
            node->previous->next = node->next;
        } else {
            registry.first = node->next;
        }
        if (node->next != nullptr) {
            node->next->previous = node->previous;
        }
    }
    // The node is out of the list and has no holders, so it can be freed after the lock is
    // dropped. The resource pointer is read beforehand because it lives in the node itself.
    pmr::memory_resource* const resource = node->resource;
    pmr::SizedAllocatorDeleter{static_cast<std::uint32_t>(sizeof(Node)),
                               static_cast<std::uint32_t>(alignof(Node)), resource}(node);
}

}  // namespace orx::e2e
