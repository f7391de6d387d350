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

}  // namespace vexfx
