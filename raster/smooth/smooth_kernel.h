// The smooth kernel: per channel, the truncated mean of the pixel, its left and right neighbours and the
// pixel above it. The pixel below takes no part, so detail spreads sideways and downwards.
#pragma once

#include "raster/filter_core.h"

namespace vexfx {

struct SmoothKernel {
  PixelFormat16 format;

  // Four five-bit values add up to at most 124; >> 2 truncates (1 + 1 + 1 + 0 gives 0). RGB565 green is
  // read from its upper five bits, so the lowest green bit of every result is 0.
  VEXFX_LANE_INLINE uint16_t Kernel(uint16_t above, uint16_t left, uint16_t centre, uint16_t right,
                                    uint16_t /*below*/) const {
    const uint16_t red = mean(above, left, centre, right, format.redMask, format.redShift);
    const uint16_t green = mean(above, left, centre, right, format.greenMask, format.greenShift);
    const uint16_t blue = mean(above, left, centre, right, format.blueMask, 0);
    return static_cast<uint16_t>((red << format.redShift) | (green << format.greenShift) | blue);
  }
  VEXFX_LANE_INLINE uint16_t WriteBack(uint16_t v) const { return v; }

  VEXFX_LANE_INLINE static uint16_t mean(uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint16_t mask,
                                         uint16_t shift) {
    const auto sum = static_cast<uint16_t>(((a & mask) >> shift) + ((b & mask) >> shift) + ((c & mask) >> shift) +
                                           ((d & mask) >> shift));
    return static_cast<uint16_t>(sum >> 2);
  }

  // The five green bits the channel is read from: RGB565's lowest green bit is not one of them.
  VEXFX_LANE_INLINE uint16_t greenField() const {
    return static_cast<uint16_t>((format.greenMask >> format.greenShift) << format.greenShift);
  }

  // The lanes add the channels where they stand, with no shift down and up, wherever the sum of four
  // still fits in 16 bits:
  //   blue:  the sum of (p & 0x1F) is at most 124; >> 2 is the mean;
  //   green: the sum of (p & field), field being the five bits green is read from (0x07C0 in RGB565),
  //          is the channel sum << greenShift, at most 124 << 6 = 7936; (sum >> 2) & field is the mean
  //          in place;
  //   red:   would overflow in place (4 x 0xF800), so each pixel is shifted right by 2 first: the sum of
  //          ((p >> 2) & (redMask >> 2)) is the channel sum << (redShift - 2), at most 124 << 9; masked
  //          with redMask it is the mean in place. E.g. red 31, 31, 31, 30 in RGB565: 123 << 9, whose
  //          bits 11 .. 15 hold 123 >> 2 = 30.
  struct Sse2 {
    explicit Sse2(const SmoothKernel& k)
        : redMask(_mm_set1_epi16(static_cast<short>(k.format.redMask))),
          redMaskDown2(_mm_set1_epi16(static_cast<short>(k.format.redMask >> 2))),
          greenMask(_mm_set1_epi16(static_cast<short>(k.greenField()))),
          blueMask(_mm_set1_epi16(static_cast<short>(k.format.blueMask))) {}
    VEXFX_LANE_INLINE __m128i Kernel(__m128i above, __m128i left, __m128i centre, __m128i right,
                                     __m128i /*below*/) const {
      auto sum = [](__m128i a, __m128i b, __m128i c, __m128i d) {
        return _mm_add_epi16(_mm_add_epi16(a, b), _mm_add_epi16(c, d));
      };
      auto red = [&](__m128i p) { return _mm_and_si128(_mm_srli_epi16(p, 2), redMaskDown2); };
      auto green = [&](__m128i p) { return _mm_and_si128(p, greenMask); };
      auto blue = [&](__m128i p) { return _mm_and_si128(p, blueMask); };
      const __m128i r = _mm_and_si128(sum(red(above), red(left), red(centre), red(right)), redMask);
      const __m128i g =
          _mm_and_si128(_mm_srli_epi16(sum(green(above), green(left), green(centre), green(right)), 2), greenMask);
      const __m128i b = _mm_srli_epi16(sum(blue(above), blue(left), blue(centre), blue(right)), 2);
      return _mm_or_si128(_mm_or_si128(r, g), b);
    }
    VEXFX_LANE_INLINE __m128i WriteBack(__m128i v) const { return v; }
    __m128i redMask, redMaskDown2, greenMask, blueMask;
  };

#ifdef __AVX2__
  struct Avx2 {
    explicit Avx2(const SmoothKernel& k)
        : redMask(_mm256_set1_epi16(static_cast<short>(k.format.redMask))),
          redMaskDown2(_mm256_set1_epi16(static_cast<short>(k.format.redMask >> 2))),
          greenMask(_mm256_set1_epi16(static_cast<short>(k.greenField()))),
          blueMask(_mm256_set1_epi16(static_cast<short>(k.format.blueMask))) {}
    VEXFX_LANE_INLINE __m256i Kernel(__m256i above, __m256i left, __m256i centre, __m256i right,
                                     __m256i /*below*/) const {
      auto sum = [](__m256i a, __m256i b, __m256i c, __m256i d) {
        return _mm256_add_epi16(_mm256_add_epi16(a, b), _mm256_add_epi16(c, d));
      };
      auto red = [&](__m256i p) { return _mm256_and_si256(_mm256_srli_epi16(p, 2), redMaskDown2); };
      auto green = [&](__m256i p) { return _mm256_and_si256(p, greenMask); };
      auto blue = [&](__m256i p) { return _mm256_and_si256(p, blueMask); };
      const __m256i r = _mm256_and_si256(sum(red(above), red(left), red(centre), red(right)), redMask);
      const __m256i g = _mm256_and_si256(
          _mm256_srli_epi16(sum(green(above), green(left), green(centre), green(right)), 2), greenMask);
      const __m256i b = _mm256_srli_epi16(sum(blue(above), blue(left), blue(centre), blue(right)), 2);
      return _mm256_or_si256(_mm256_or_si256(r, g), b);
    }
    VEXFX_LANE_INLINE __m256i WriteBack(__m256i v) const { return v; }
    __m256i redMask, redMaskDown2, greenMask, blueMask;
  };
#endif

  static void PassAvx2(const FrameView& frame, const SmoothKernel& kernel, RowBuffers& rows);
};

}  // namespace vexfx
