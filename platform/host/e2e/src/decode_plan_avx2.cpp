// Compiled with -ffp-contract=off (see CMakeLists.txt): raw * scale and
// + offset must stay two rounded operations, never one fused multiply-add.
// Decoding a plan's lane groups, eight slots at a time, with AVX2. Only this
// function is compiled for AVX2 (by its target attribute); the plan has lane
// groups only where the processor has it.
#include <cstring>

#include "decode_plan_internal.h"
#include "orx/e2e/decode_plan.h"

#ifdef ORX_E2E_LANES
#include <immintrin.h>
#endif

namespace orx::e2e {
namespace {

using Value = SignalAdapter_SignalValue;

}  // namespace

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
            const __m256d value =
                _mm256_blendv_pd(_mm256_castsi256_pd(_mm256_cvtepu32_epi64(raw4)), physical,
                                 _mm256_castsi256_pd(load(group->scaled + 4U * half)));
            _mm256_storeu_pd(&to_values[4U * half].double_float, value);
            _mm256_storeu_pd(&to_copy[4U * half].double_float, value);
        }
    }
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

}  // namespace orx::e2e
