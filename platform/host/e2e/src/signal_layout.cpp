#include "signal_layout.h"

#include <cmath>
#include <limits>

#include "bit_field.h"

namespace orx::e2e::detail {
namespace {

constexpr double kLimitTolerance = 1e-6;  // of a raw step

bool Has(std::uint32_t bits, std::uint32_t flag) noexcept {
    return (bits & flag) != 0U;
}

}  // namespace

std::optional<SignalLayout> ReadSignalLayout(const SignalAdapter_Signal& signal,
                                             std::size_t payload_length) noexcept {
    const std::uint32_t flags = signal.flags;
    const std::uint32_t codec_flags = signal.codec_flags;
    if (!Has(flags, SIGNAL_DB_SIGNAL_FLAGS_HAS_CODEC_INFO) ||
        !Has(codec_flags, SIGNAL_DB_SIGNAL_CODEC_FLAGS_LITTLE_ENDIAN) ||
        signal.codec_type != SIGNAL_DB_SIGNAL_CODEC_VALUE_TYPE_UNSIGNED_INTEGER) {
        return std::nullopt;
    }
    const bool scaled = Has(codec_flags, SIGNAL_DB_SIGNAL_CODEC_FLAGS_FACTOR_OFFSET_FLOAT);
    if (scaled && Has(codec_flags, SIGNAL_DB_SIGNAL_CODEC_FLAGS_SKIP_FACTOR_OFFSET_CALC)) {
        return std::nullopt;
    }
    switch (signal.value_type) {
        case SIGNAL_DB_SIGNAL_VALUE_TYPE_FLOAT:
            if (!scaled) {
                return std::nullopt;
            }
            break;
        case SIGNAL_DB_SIGNAL_VALUE_TYPE_UNSIGNED_INTEGER:
        case SIGNAL_DB_SIGNAL_VALUE_TYPE_ENUMERATED:
            if (scaled) {
                return std::nullopt;
            }
            break;
        default:
            return std::nullopt;
    }
    if (signal.value_relative_bit_offset < 0 || signal.value_bit_length == 0U ||
        signal.value_bit_length > 64U) {
        return std::nullopt;
    }
    const auto bit_offset = static_cast<std::size_t>(signal.value_relative_bit_offset);
    const std::size_t bit_length = signal.value_bit_length;
    if (bit_offset + bit_length > payload_length * 8U) {
        return std::nullopt;
    }

    SignalLayout layout{bit_offset,
                        bit_length,
                        FieldMask(bit_length),
                        scaled,
                        1.0,
                        0.0,
                        SignalAdapter_SignalValue::FromUnsigned(0U),
                        SignalAdapter_SignalValue::FromUnsigned(~std::uint64_t{0U})};
    const bool tested = !Has(flags, SIGNAL_DB_SIGNAL_FLAGS_SKIP_MIN_MAX_CALC);
    if (scaled) {
        layout.scale = signal.value_factor_offset.scale_factor.double_float;
        layout.offset = signal.value_factor_offset.offset.double_float;
        if (!std::isfinite(layout.scale) || !std::isfinite(layout.offset)) {
            return std::nullopt;
        }
        const double tolerance = std::fabs(layout.scale) * kLimitTolerance;
        constexpr double kInfinity = std::numeric_limits<double>::infinity();
        layout.low = SignalAdapter_SignalValue::FromDouble(
            tested ? signal.value_min_max.min.double_float - tolerance : -kInfinity);
        layout.high = SignalAdapter_SignalValue::FromDouble(
            tested ? signal.value_min_max.max.double_float + tolerance : kInfinity);
    } else if (tested) {
        layout.low = signal.value_min_max.min;
        layout.high = signal.value_min_max.max;
    }
    return layout;
}

}  // namespace orx::e2e::detail
