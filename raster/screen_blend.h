// The saturating screen blend of two 16-bit pixels, channel by channel on 5-bit values a and b:
//   t = ((a * b) >> 5) + 1;  r = a + b - t, or 0 when a + b < t.
// r never exceeds 31, so channels never carry into one another. Examples: 31 and 31 give 31, 31 and 0
// give 30, 0 and 0 give 0, x and 0 give x - 1.
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster/pixel_format.h"

namespace vexfx {

inline uint16_t screenBlend(uint16_t framePixel, uint16_t otherPixel, const PixelFormat16& format) {
  auto channel = [&](uint16_t mask, uint16_t shift) -> uint32_t {
    const uint32_t a = (framePixel & mask) >> shift;
    const uint32_t b = (otherPixel & mask) >> shift;
    const uint32_t t = ((a * b) >> 5) + 1;
    const uint32_t sum = a + b;
    return (sum < t ? 0 : sum - t) << shift;
  };
  return static_cast<uint16_t>(channel(format.redMask, format.redShift) + channel(format.greenMask, format.greenShift) +
                               channel(format.blueMask, format.blueShift));
}

// frame[i] = screenBlend(frame[i], other[i]) over the first (count / 4) * 4 pixels: spans are processed in
// whole groups of four. The vector forms give the same bits as the reference.
using ScreenBlendSpanFn = void (*)(uint16_t* frame, const uint16_t* other, size_t count, const PixelFormat16& format);

void screenBlendSpan_c(uint16_t* frame, const uint16_t* other, size_t count, const PixelFormat16& format);
void screenBlendSpan_sse2(uint16_t* frame, const uint16_t* other, size_t count, const PixelFormat16& format);
void screenBlendSpan_avx2(uint16_t* frame, const uint16_t* other, size_t count, const PixelFormat16& format);

// The same over `rows` rows of both, `stride` pixels apart in each (a rectangle of two surfaces of one
// size), in one call: Converge blends three rectangles a frame, 360 rows.
using ScreenBlendRowsFn = void (*)(uint16_t* frame, const uint16_t* other, size_t stride, size_t span, size_t rows,
                                   const PixelFormat16& format);

void screenBlendRows_c(uint16_t* frame, const uint16_t* other, size_t stride, size_t span, size_t rows,
                       const PixelFormat16& format);
void screenBlendRows_sse2(uint16_t* frame, const uint16_t* other, size_t stride, size_t span, size_t rows,
                          const PixelFormat16& format);
void screenBlendRows_avx2(uint16_t* frame, const uint16_t* other, size_t stride, size_t span, size_t rows,
                          const PixelFormat16& format);

// The widest form the SIMD level allows (vexSimdLevel), the reference at level c.
ScreenBlendRowsFn screenBlendRowsKernel();

inline void screenBlendRows(uint16_t* frame, const uint16_t* other, size_t stride, size_t span, size_t rows,
                            const PixelFormat16& format) {
  static const ScreenBlendRowsFn kernel = screenBlendRowsKernel();
  kernel(frame, other, stride, span, rows, format);
}

inline void screenBlendSpan(uint16_t* frame, const uint16_t* other, size_t count, const PixelFormat16& format) {
  screenBlendRows(frame, other, 0, count, 1, format);
}

}  // namespace vexfx
