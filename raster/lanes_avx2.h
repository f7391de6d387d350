// Sixteen 16-bit lanes on AVX2. Include only from *_avx2.cpp files compiled with -mavx2; see raster/lanes.h.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "raster/lanes.h"

namespace vexfx {

struct U16x16 {
  static constexpr size_t kLanes = 16;
  VEXFX_LANE_INLINE static U16x16 load(const uint16_t* at) {
    return U16x16{_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at))};
  }
  VEXFX_LANE_INLINE static U16x16 iota() {
    return U16x16{_mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)};
  }
  VEXFX_LANE_INLINE static U16x16 splat(uint16_t value) { return U16x16{_mm256_set1_epi16(static_cast<short>(value))}; }
  // The value in every lane, made so that the compiler cannot see it: a kernel builds its constants so
  // once, before its loops, and they stay in registers. Seen through, a constant is rebuilt inside the
  // loops (three operations a step) and a multiply by it becomes shifts and adds (five for x 76).
  VEXFX_LANE_INLINE static U16x16 opaque(uint16_t value) {
    U16x16 lanes = splat(value);
    __asm__("" : "+x"(lanes.v));
    return lanes;
  }
  VEXFX_LANE_INLINE void store(uint16_t* at) const { _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), v); }
  __m256i v;
};

VEXFX_LANE_INLINE U16x16 operator+(U16x16 a, U16x16 b) { return U16x16{_mm256_add_epi16(a.v, b.v)}; }
VEXFX_LANE_INLINE U16x16 operator-(U16x16 a, U16x16 b) { return U16x16{_mm256_sub_epi16(a.v, b.v)}; }
VEXFX_LANE_INLINE U16x16 operator&(U16x16 a, U16x16 b) { return U16x16{_mm256_and_si256(a.v, b.v)}; }
VEXFX_LANE_INLINE U16x16 operator|(U16x16 a, U16x16 b) { return U16x16{_mm256_or_si256(a.v, b.v)}; }
template <int kBits>
VEXFX_LANE_INLINE U16x16 shiftRight(U16x16 a) {
  return U16x16{_mm256_srli_epi16(a.v, kBits)};
}
template <int kBits>
VEXFX_LANE_INLINE U16x16 shiftLeft(U16x16 a) {
  return U16x16{_mm256_slli_epi16(a.v, kBits)};
}
VEXFX_LANE_INLINE U16x16 addSaturated(U16x16 a, U16x16 b) { return U16x16{_mm256_adds_epu16(a.v, b.v)}; }
VEXFX_LANE_INLINE U16x16 subtractSaturated(U16x16 a, U16x16 b) { return U16x16{_mm256_subs_epu16(a.v, b.v)}; }
VEXFX_LANE_INLINE U16x16 minimum(U16x16 a, U16x16 b) { return U16x16{_mm256_min_epu16(a.v, b.v)}; }
VEXFX_LANE_INLINE U16x16 multiplyLow(U16x16 a, U16x16 b) { return U16x16{_mm256_mullo_epi16(a.v, b.v)}; }
VEXFX_LANE_INLINE U16x16 multiplyHigh(U16x16 a, U16x16 b) { return U16x16{_mm256_mulhi_epu16(a.v, b.v)}; }
VEXFX_LANE_INLINE U16x16 greaterSigned(U16x16 a, U16x16 b) { return U16x16{_mm256_cmpgt_epi16(a.v, b.v)}; }
VEXFX_LANE_INLINE U16x16 select(U16x16 mask, U16x16 ifSet, U16x16 ifClear) {
  return U16x16{_mm256_blendv_epi8(ifClear.v, ifSet.v, mask.v)};
}
// Lanes 0 .. 15 become 15 .. 0: each 128-bit half's eight lanes reversed by a byte shuffle, then the halves
// swapped.
VEXFX_LANE_INLINE U16x16 reverse(U16x16 a) {
  const __m256i pairs = _mm256_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1, 14, 15, 12, 13, 10, 11,
                                         8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
  return U16x16{_mm256_permute4x64_epi64(_mm256_shuffle_epi8(a.v, pairs), 0x4E)};
}

// Four doubles.
struct F64x4 {
  static constexpr size_t kLanes = 4;
  VEXFX_LANE_INLINE static F64x4 splat(double value) { return F64x4{_mm256_set1_pd(value)}; }
  VEXFX_LANE_INLINE static F64x4 steps(int32_t first) {
    return F64x4{_mm256_cvtepi32_pd(_mm_setr_epi32(first, first + 1, first + 2, first + 3))};
  }
  VEXFX_LANE_INLINE void truncateTo(int32_t* out) const {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_cvttpd_epi32(v));
  }
  __m256d v;
};

VEXFX_LANE_INLINE F64x4 operator+(F64x4 a, F64x4 b) { return F64x4{_mm256_add_pd(a.v, b.v)}; }
VEXFX_LANE_INLINE F64x4 operator-(F64x4 a, F64x4 b) { return F64x4{_mm256_sub_pd(a.v, b.v)}; }
VEXFX_LANE_INLINE F64x4 operator*(F64x4 a, F64x4 b) { return F64x4{_mm256_mul_pd(a.v, b.v)}; }
VEXFX_LANE_INLINE F64x4 operator&(F64x4 a, F64x4 b) { return F64x4{_mm256_and_pd(a.v, b.v)}; }
VEXFX_LANE_INLINE F64x4 operator^(F64x4 a, F64x4 b) { return F64x4{_mm256_xor_pd(a.v, b.v)}; }
VEXFX_LANE_INLINE F64x4 select(F64x4 mask, F64x4 ifSet, F64x4 ifClear) {
  return F64x4{_mm256_blendv_pd(ifClear.v, ifSet.v, mask.v)};
}
VEXFX_LANE_INLINE F64x4 absolute(F64x4 a) { return F64x4{_mm256_andnot_pd(_mm256_set1_pd(-0.0), a.v)}; }
template <int kBit>
VEXFX_LANE_INLINE F64x4 bitToSign(F64x4 a) {
  const __m256i bits = _mm256_slli_epi64(_mm256_castpd_si256(a.v), 63 - kBit);
  return F64x4{
      _mm256_castsi256_pd(_mm256_and_si256(bits, _mm256_set1_epi64x(static_cast<long long>(0x8000000000000000ull))))};
}
// A mask for select(): the lanes whose bit kBit is set, that bit moved to the sign bit, all blendv reads.
template <int kBit>
VEXFX_LANE_INLINE F64x4 bitMask(F64x4 a) {
  return F64x4{_mm256_castsi256_pd(_mm256_slli_epi64(_mm256_castpd_si256(a.v), 63 - kBit))};
}
VEXFX_LANE_INLINE int lessMask(F64x4 a, F64x4 b) { return _mm256_movemask_pd(_mm256_cmp_pd(a.v, b.v, _CMP_LT_OQ)); }

}  // namespace vexfx
