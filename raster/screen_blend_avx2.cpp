// Screen blend, sixteen 16-bit lanes a step; compiled with -mavx2 and chosen only when the processor has
// AVX2. The arithmetic is in screen_blend_lanes.h; spans of fewer than sixteen pixels go to the SSE2 form.
#include "raster/lanes_avx2.h"
#include "raster/screen_blend.h"
#include "raster/screen_blend_lanes.h"

namespace vexfx {

void screenBlendRows_avx2(uint16_t* frame, const uint16_t* other, size_t stride, size_t span, size_t rows,
                          const PixelFormat16& format) {
  const size_t whole = span & ~size_t{3};
  if (whole >= U16x16::kLanes && isFormat(format, kFormat565)) {
    screenBlendRowsLanes<U16x16, false>(frame, other, stride, whole, rows);
  } else if (whole >= U16x16::kLanes && isFormat(format, kFormat555)) {
    screenBlendRowsLanes<U16x16, true>(frame, other, stride, whole, rows);
  } else {
    screenBlendRows_sse2(frame, other, stride, span, rows, format);
  }
}

void screenBlendSpan_avx2(uint16_t* frame, const uint16_t* other, size_t count, const PixelFormat16& format) {
  screenBlendRows_avx2(frame, other, 0, count, 1, format);
}

}  // namespace vexfx
