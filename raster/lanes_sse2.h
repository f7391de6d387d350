// Eight 16-bit lanes on SSE2 (part of every x86-64). Include only from *_sse2.cpp files; see raster/lanes.h.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "raster/lanes.h"

namespace vexfx {

struct U16x8 {
  static constexpr size_t kLanes = 8;
  VEXFX_LANE_INLINE static U16x8 load(const uint16_t* at) {
    return U16x8{_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))};
  }
  VEXFX_LANE_INLINE static U16x8 iota() { return U16x8{_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7)}; }
  VEXFX_LANE_INLINE static U16x8 splat(uint16_t value) { return U16x8{_mm_set1_epi16(static_cast<short>(value))}; }
  // The value in every lane, made so that the compiler cannot see it: a kernel builds its constants so
  // once, before its loops, and they stay in registers. Seen through, a constant is rebuilt inside the
  // loops (three operations a step) and a multiply by it becomes shifts and adds (five for x 76).
  VEXFX_LANE_INLINE static U16x8 opaque(uint16_t value) {
    U16x8 lanes = splat(value);
    __asm__("" : "+x"(lanes.v));
    return lanes;
  }
  VEXFX_LANE_INLINE void store(uint16_t* at) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v); }
  __m128i v;
};

VEXFX_LANE_INLINE U16x8 operator+(U16x8 a, U16x8 b) { return U16x8{_mm_add_epi16(a.v, b.v)}; }
VEXFX_LANE_INLINE U16x8 operator-(U16x8 a, U16x8 b) { return U16x8{_mm_sub_epi16(a.v, b.v)}; }
VEXFX_LANE_INLINE U16x8 operator&(U16x8 a, U16x8 b) { return U16x8{_mm_and_si128(a.v, b.v)}; }
VEXFX_LANE_INLINE U16x8 operator|(U16x8 a, U16x8 b) { return U16x8{_mm_or_si128(a.v, b.v)}; }
template <int kBits>
VEXFX_LANE_INLINE U16x8 shiftRight(U16x8 a) {
  return U16x8{_mm_srli_epi16(a.v, kBits)};
}
template <int kBits>
VEXFX_LANE_INLINE U16x8 shiftLeft(U16x8 a) {
  return U16x8{_mm_slli_epi16(a.v, kBits)};
}
// min(a + b, 0xFFFF) and max(a - b, 0), unsigned.
VEXFX_LANE_INLINE U16x8 addSaturated(U16x8 a, U16x8 b) { return U16x8{_mm_adds_epu16(a.v, b.v)}; }
VEXFX_LANE_INLINE U16x8 subtractSaturated(U16x8 a, U16x8 b) { return U16x8{_mm_subs_epu16(a.v, b.v)}; }
// min(a, b), unsigned. SSE2 has no unsigned 16-bit minimum (SSE4.1 does): a - (a -sat b), which for a = 40,
// b = 31 is 40 - 9 = 31 and for a = 20 is 20 - 0 = 20.
VEXFX_LANE_INLINE U16x8 minimum(U16x8 a, U16x8 b) { return U16x8{_mm_sub_epi16(a.v, _mm_subs_epu16(a.v, b.v))}; }
// The low and the high 16 bits of the unsigned 32-bit products.
VEXFX_LANE_INLINE U16x8 multiplyLow(U16x8 a, U16x8 b) { return U16x8{_mm_mullo_epi16(a.v, b.v)}; }
VEXFX_LANE_INLINE U16x8 multiplyHigh(U16x8 a, U16x8 b) { return U16x8{_mm_mulhi_epu16(a.v, b.v)}; }
// 0xFFFF where a > b as signed values, else 0.
VEXFX_LANE_INLINE U16x8 greaterSigned(U16x8 a, U16x8 b) { return U16x8{_mm_cmpgt_epi16(a.v, b.v)}; }
// Lane i of `mask` all ones: lane i of ifSet, all zeros: of ifClear.
VEXFX_LANE_INLINE U16x8 select(U16x8 mask, U16x8 ifSet, U16x8 ifClear) {
  return U16x8{_mm_or_si128(_mm_and_si128(mask.v, ifSet.v), _mm_andnot_si128(mask.v, ifClear.v))};
}
// Lanes 0 .. 7 become 7 .. 0: each half's four lanes reversed (0x1B picks 3, 2, 1, 0), then the halves swapped.
VEXFX_LANE_INLINE U16x8 reverse(U16x8 a) {
  return U16x8{_mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_shufflelo_epi16(a.v, 0x1B), 0x1B), 0x4E)};
}

// Two doubles.
struct F64x2 {
  static constexpr size_t kLanes = 2;
  VEXFX_LANE_INLINE static F64x2 splat(double value) { return F64x2{_mm_set1_pd(value)}; }
  // first, first + 1
  VEXFX_LANE_INLINE static F64x2 steps(int32_t first) {
    return F64x2{_mm_cvtepi32_pd(_mm_setr_epi32(first, first + 1, 0, 0))};
  }
  // Truncated toward zero, as a conversion to int32_t does.
  VEXFX_LANE_INLINE void truncateTo(int32_t* out) const {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_cvttpd_epi32(v));
  }
  __m128d v;
};

VEXFX_LANE_INLINE F64x2 operator+(F64x2 a, F64x2 b) { return F64x2{_mm_add_pd(a.v, b.v)}; }
VEXFX_LANE_INLINE F64x2 operator-(F64x2 a, F64x2 b) { return F64x2{_mm_sub_pd(a.v, b.v)}; }
VEXFX_LANE_INLINE F64x2 operator*(F64x2 a, F64x2 b) { return F64x2{_mm_mul_pd(a.v, b.v)}; }
VEXFX_LANE_INLINE F64x2 operator&(F64x2 a, F64x2 b) { return F64x2{_mm_and_pd(a.v, b.v)}; }
VEXFX_LANE_INLINE F64x2 operator^(F64x2 a, F64x2 b) { return F64x2{_mm_xor_pd(a.v, b.v)}; }
VEXFX_LANE_INLINE F64x2 select(F64x2 mask, F64x2 ifSet, F64x2 ifClear) {
  return F64x2{_mm_or_pd(_mm_and_pd(mask.v, ifSet.v), _mm_andnot_pd(mask.v, ifClear.v))};
}
VEXFX_LANE_INLINE F64x2 absolute(F64x2 a) { return F64x2{_mm_andnot_pd(_mm_set1_pd(-0.0), a.v)}; }
// Bit kBit of each lane's 64 bits moved to the sign bit, the rest cleared.
template <int kBit>
VEXFX_LANE_INLINE F64x2 bitToSign(F64x2 a) {
  const __m128i bits = _mm_slli_epi64(_mm_castpd_si128(a.v), 63 - kBit);
  return F64x2{_mm_castsi128_pd(_mm_and_si128(bits, _mm_set1_epi64x(static_cast<long long>(0x8000000000000000ull))))};
}
// A mask for select(): all ones in the lanes whose bit kBit is set (the sign bit of the upper half, once
// the bit is moved there, spread over the lane).
template <int kBit>
VEXFX_LANE_INLINE F64x2 bitMask(F64x2 a) {
  const __m128i top = _mm_srai_epi32(_mm_slli_epi64(_mm_castpd_si128(a.v), 63 - kBit), 31);
  return F64x2{_mm_castsi128_pd(_mm_shuffle_epi32(top, 0xF5))};
}
// Bit i set where lane i of a < b.
VEXFX_LANE_INLINE int lessMask(F64x2 a, F64x2 b) { return _mm_movemask_pd(_mm_cmplt_pd(a.v, b.v)); }

}  // namespace vexfx
