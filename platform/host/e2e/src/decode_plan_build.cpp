// Compiled with -ffp-contract=off (see CMakeLists.txt): raw * scale and
// + offset must stay two rounded operations, never one fused multiply-add.
// Building a decode plan: the steps of each signal, grouped by kind, and the
// lane groups where the processor has AVX2.
#include <cstring>
#include <optional>
#include <utility>

#include "decode_plan_internal.h"
#include "e2e_faults_internal.h"
#include "orx/e2e/decode_plan.h"
#include "signal_layout.h"

namespace orx::e2e {
namespace {

using detail::BitsOf;
using detail::Scale;

// 2^52: adding it to an integer below 2^52 gives a double whose low 52 bits
// are that integer.
constexpr double kUnscaledOffset = 4503599627370496.0;
constexpr std::size_t kRangedUnscaledBits = 52U;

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
    std::size_t load_byte = layout.bit_offset / 8U;
    if (load_byte > payload_length - window) {
        load_byte = payload_length - window;
    }
    const std::size_t shift = layout.bit_offset - load_byte * 8U;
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

// Smallest raw value in [0, mask] for which `inside` holds, given that it
// holds for a suffix of the range; nullopt for an empty suffix.
template <typename Predicate>
std::optional<std::uint64_t> FirstWhere(std::uint64_t mask, Predicate inside) {
    if (!inside(mask)) {
        return std::nullopt;
    }
    std::uint64_t first = 0U;
    std::uint64_t last = mask;  // inside(last) holds
    while (first < last) {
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
    const auto first = FirstWhere(mask, [&](std::uint64_t raw) {
        return rising ? decoded(raw) >= low : decoded(raw) <= high;
    });
    // The complement of the other bound is a suffix too.
    const auto beyond = FirstWhere(
        mask, [&](std::uint64_t raw) { return rising ? decoded(raw) > high : decoded(raw) < low; });
    if (!first) {
        return none;
    }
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

enum class Kind { kUnscaled, kScaled, kRanged, kExact };

Kind KindOf(const detail::SignalLayout& layout, const std::optional<Placement>& placement) {
    if (!placement) {
        return Kind::kExact;
    }
    if (layout.scaled) {
        return RawLimits(layout).first == 0U ? Kind::kScaled : Kind::kRanged;
    }
    if (layout.low.unsigned_int == 0U && layout.high.unsigned_int >= layout.mask) {
        return Kind::kUnscaled;
    }
    return layout.bit_length <= kRangedUnscaledBits ? Kind::kRanged : Kind::kExact;
}

template <typename Step>
bool SameList(const orx::memory::BoundedVector<Step>& a,
              const orx::memory::BoundedVector<Step>& b) noexcept {
    // Steps have no implicit padding and are built with every byte set, so
    // their bytes compare what they hold; doubles compare as bits.
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Step)) == 0);
}

template <typename Step>
void ReserveExactly(orx::memory::BoundedVector<Step>& steps, std::size_t count) {
    if (count != 0U) {
        steps.reserve(count);
    }
}

}  // namespace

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
        if (signals[index].value_storage_start_index != index ||
            !detail::ReadSignalLayout(signals[index], payload_length)) {
            return false;
        }
    }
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
            group.raw_span_flipped[lane] = static_cast<std::uint32_t>(raw_span) ^ 0x80000000U;
            group.scaled[lane] = layout.scaled ? ~std::uint64_t{0U} : 0U;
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
    lanes_ = std::move(lanes);
    unscaled_ = std::move(unscaled);
    scaled_ = std::move(scaled);
    ranged_ = std::move(ranged);
    exact_ = std::move(exact);
    count_ = count;
    payload_length_ = payload_length;
    return true;
}

bool DecodePlan::SameSteps(const DecodePlan& other) const noexcept {
    return count_ == other.count_ && payload_length_ == other.payload_length_ &&
           SameList(lanes_, other.lanes_) && SameList(unscaled_, other.unscaled_) &&
           SameList(scaled_, other.scaled_) && SameList(ranged_, other.ranged_) &&
           SameList(exact_, other.exact_);
}

}  // namespace orx::e2e
