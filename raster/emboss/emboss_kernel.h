// The emboss kernel: a bias plus the rise of the grey picture towards the right and downwards, limited to
// 0 .. 31 and written back as a grey pixel. The centre value takes no part.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "raster/pixel_format.h"

namespace vexfx {

struct EmbossKernel {
  uint16_t bias;      // 4 x level: 0 .. 28
  uint16_t redShift;  // of the frame's layout
  uint16_t greenShift;

  uint16_t Kernel(uint16_t above, uint16_t left, uint16_t /*centre*/, uint16_t right, uint16_t below) const {
    const auto p = static_cast<uint16_t>(bias + below + right);
    const auto q = static_cast<uint16_t>(above + left);
    const uint16_t v = p > q ? static_cast<uint16_t>(p - q) : uint16_t{0};
    return v >= 31 ? uint16_t{31} : v;
  }
  // All three channels hold v; in RGB565 the six-bit green field holds 2 x v, so v = 8 is 0x4208 there
  // and 0x2108 in RGB555.
  uint16_t WriteBack(uint16_t v) const { return static_cast<uint16_t>((v << greenShift) | (v << redShift) | v); }

  __m128i Kernel(__m128i above, __m128i left, __m128i /*centre*/, __m128i right, __m128i below) const {
    const __m128i p = _mm_add_epi16(_mm_add_epi16(_mm_set1_epi16(static_cast<short>(bias)), below), right);
    const __m128i v = _mm_subs_epu16(p, _mm_add_epi16(above, left));
    return _mm_sub_epi16(v, _mm_subs_epu16(v, _mm_set1_epi16(31)));  // min(v, 31), as in the edge kernel
  }
  __m128i WriteBack(__m128i v) const {
    return _mm_or_si128(
        _mm_or_si128(_mm_sll_epi16(v, _mm_cvtsi32_si128(greenShift)), _mm_sll_epi16(v, _mm_cvtsi32_si128(redShift))),
        v);
  }
};

}  // namespace vexfx
