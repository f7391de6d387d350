// The emboss kernel: a bias plus the rise of the grey picture towards the right and downwards, limited to
// 0 .. 31 and written back as a grey pixel. The centre value takes no part.
#pragma once

#include "raster/filter_core.h"

namespace vexfx {

struct EmbossKernel {
  uint16_t bias;      // 4 x level: 0 .. 28
  uint16_t redShift;  // of the frame's layout
  uint16_t greenShift;

  VEXFX_LANE_INLINE uint16_t Kernel(uint16_t above, uint16_t left, uint16_t /*centre*/, uint16_t right,
                                    uint16_t below) const {
    const auto p = static_cast<uint16_t>(bias + below + right);
    const auto q = static_cast<uint16_t>(above + left);
    const uint16_t v = p > q ? static_cast<uint16_t>(p - q) : uint16_t{0};
    return v >= 31 ? uint16_t{31} : v;
  }
  // All three channels hold v; in RGB565 the six-bit green field holds 2 x v, so v = 8 is 0x4208 there
  // and 0x2108 in RGB555.
  VEXFX_LANE_INLINE uint16_t WriteBack(uint16_t v) const {
    return static_cast<uint16_t>((v << greenShift) | (v << redShift) | v);
  }

  struct Sse2 {
    explicit Sse2(const EmbossKernel& k)
        : bias(_mm_set1_epi16(static_cast<short>(k.bias))),
          limit(_mm_set1_epi16(31)),
          redShift(_mm_cvtsi32_si128(k.redShift)),
          greenShift(_mm_cvtsi32_si128(k.greenShift)) {}
    VEXFX_LANE_INLINE __m128i Kernel(__m128i above, __m128i left, __m128i /*centre*/, __m128i right,
                                     __m128i below) const {
      const __m128i v = _mm_subs_epu16(_mm_add_epi16(_mm_add_epi16(bias, below), right), _mm_add_epi16(above, left));
      return _mm_sub_epi16(v, _mm_subs_epu16(v, limit));  // min(v, 31), as in the edge kernel
    }
    VEXFX_LANE_INLINE __m128i WriteBack(__m128i v) const {
      return _mm_or_si128(_mm_or_si128(_mm_sll_epi16(v, greenShift), _mm_sll_epi16(v, redShift)), v);
    }
    __m128i bias, limit, redShift, greenShift;
  };

#ifdef __AVX2__
  struct Avx2 {
    explicit Avx2(const EmbossKernel& k)
        : bias(_mm256_set1_epi16(static_cast<short>(k.bias))),
          limit(_mm256_set1_epi16(31)),
          redShift(_mm_cvtsi32_si128(k.redShift)),
          greenShift(_mm_cvtsi32_si128(k.greenShift)) {}
    VEXFX_LANE_INLINE __m256i Kernel(__m256i above, __m256i left, __m256i /*centre*/, __m256i right,
                                     __m256i below) const {
      const __m256i p = _mm256_add_epi16(_mm256_add_epi16(bias, below), right);
      return _mm256_min_epu16(_mm256_subs_epu16(p, _mm256_add_epi16(above, left)), limit);
    }
    VEXFX_LANE_INLINE __m256i WriteBack(__m256i v) const {
      return _mm256_or_si256(_mm256_or_si256(_mm256_sll_epi16(v, greenShift), _mm256_sll_epi16(v, redShift)), v);
    }
    __m256i bias, limit;
    __m128i redShift, greenShift;
  };
#endif

  static void PassAvx2(const FrameView& frame, const EmbossKernel& kernel, RowBuffers& rows);
};

}  // namespace vexfx
