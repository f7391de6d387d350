// The smooth kernel: per channel, the truncated mean of the pixel, its left and right neighbours and the
// pixel above it. The pixel below takes no part, so detail spreads sideways and downwards.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "raster/pixel_format.h"

namespace vexfx {

struct SmoothKernel {
  PixelFormat16 format;

  // Four five-bit values add up to at most 124; >> 2 truncates (1 + 1 + 1 + 0 gives 0). RGB565 green is
  // read from its upper five bits, so the lowest green bit of every result is 0.
  uint16_t Kernel(uint16_t above, uint16_t left, uint16_t centre, uint16_t right, uint16_t /*below*/) const {
    auto mean = [&](uint16_t mask, uint16_t shift) {
      const auto sum = static_cast<uint16_t>(((above & mask) >> shift) + ((left & mask) >> shift) +
                                             ((centre & mask) >> shift) + ((right & mask) >> shift));
      return static_cast<uint16_t>(sum >> 2);
    };
    const uint16_t red = mean(format.redMask, format.redShift);
    const uint16_t green = mean(format.greenMask, format.greenShift);
    const uint16_t blue = mean(format.blueMask, 0);
    return static_cast<uint16_t>((red << format.redShift) | (green << format.greenShift) | blue);
  }
  uint16_t WriteBack(uint16_t v) const { return v; }

  __m128i Kernel(__m128i above, __m128i left, __m128i centre, __m128i right, __m128i /*below*/) const {
    auto mean = [&](uint16_t mask16, uint16_t shift16) {
      const __m128i mask = _mm_set1_epi16(static_cast<short>(mask16));
      const __m128i shift = _mm_cvtsi32_si128(shift16);
      auto channel = [&](__m128i p) { return _mm_srl_epi16(_mm_and_si128(p, mask), shift); };
      const __m128i sum =
          _mm_add_epi16(_mm_add_epi16(channel(above), channel(left)), _mm_add_epi16(channel(centre), channel(right)));
      return _mm_sll_epi16(_mm_srli_epi16(sum, 2), shift);
    };
    return _mm_or_si128(_mm_or_si128(mean(format.redMask, format.redShift), mean(format.greenMask, format.greenShift)),
                        mean(format.blueMask, 0));
  }
  __m128i WriteBack(__m128i v) const { return v; }
};

}  // namespace vexfx
