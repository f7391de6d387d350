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

}  // namespace vexfx
