// The edge kernel: the positive part of the four-neighbour Laplacian of the grey levels, limited to 31,
// written back as white where it exceeds the threshold and black elsewhere. Only pixels darker than the
// mean of their neighbours can turn white, so a step's white line lies on its dark side.
#pragma once

#include "raster/filter_core.h"

namespace vexfx {

struct EdgeKernel {
  uint16_t threshold;  // 2 x level: 0 .. 14

  // Grey levels are at most 30, so neither sum nor 4 x centre exceeds 120; the 16-bit wrap matters only
  // for the one to three values at the frame's end that the grey pass leaves as pixels.
  VEXFX_LANE_INLINE uint16_t Kernel(uint16_t above, uint16_t left, uint16_t centre, uint16_t right,
                                    uint16_t below) const {
    const auto sum = static_cast<uint16_t>(above + left + right + below);
    const auto c4 = static_cast<uint16_t>(4 * centre);
    const uint16_t v = sum > c4 ? static_cast<uint16_t>(sum - c4) : uint16_t{0};
    return v >= 31 ? uint16_t{31} : v;
  }
  VEXFX_LANE_INLINE uint16_t WriteBack(uint16_t v) const { return v > threshold ? uint16_t{0xFFFF} : uint16_t{0}; }

  struct Sse2 {
    explicit Sse2(const EdgeKernel& k)
        : limit(_mm_set1_epi16(31)), threshold(_mm_set1_epi16(static_cast<short>(k.threshold))) {}
    VEXFX_LANE_INLINE __m128i Kernel(__m128i above, __m128i left, __m128i centre, __m128i right, __m128i below) const {
      const __m128i sum = _mm_add_epi16(_mm_add_epi16(above, left), _mm_add_epi16(right, below));
      const __m128i v = _mm_subs_epu16(sum, _mm_slli_epi16(centre, 2));
      // min(v, 31) without SSE4.1: v - (v -sat 31). For v = 40: 40 - 9 = 31; for v = 20: 20 - 0 = 20.
      return _mm_sub_epi16(v, _mm_subs_epu16(v, limit));
    }
    // Kernel values are 0 .. 31 and the threshold at most 14: small positives, so the signed compare
    // answers as the unsigned one, and it yields 0xFFFF or 0x0000 per lane, the very pixels wanted.
    VEXFX_LANE_INLINE __m128i WriteBack(__m128i v) const { return _mm_cmpgt_epi16(v, threshold); }
    __m128i limit, threshold;
  };

#ifdef __AVX2__
  struct Avx2 {
    explicit Avx2(const EdgeKernel& k)
        : limit(_mm256_set1_epi16(31)), threshold(_mm256_set1_epi16(static_cast<short>(k.threshold))) {}
    VEXFX_LANE_INLINE __m256i Kernel(__m256i above, __m256i left, __m256i centre, __m256i right, __m256i below) const {
      const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(above, left), _mm256_add_epi16(right, below));
      return _mm256_min_epu16(_mm256_subs_epu16(sum, _mm256_slli_epi16(centre, 2)), limit);
    }
    VEXFX_LANE_INLINE __m256i WriteBack(__m256i v) const { return _mm256_cmpgt_epi16(v, threshold); }
    __m256i limit, threshold;
  };
#endif

  static void PassAvx2(const FrameView& frame, const EdgeKernel& kernel, RowBuffers& rows);
};

}  // namespace vexfx
