// Screen blend, eight 16-bit lanes a step (SSE2 is part of every x86-64). The arithmetic is in
// screen_blend_lanes.h; spans of fewer than eight pixels go to the reference.
#include "raster/lanes_sse2.h"
#include "raster/screen_blend.h"
#include "raster/screen_blend_lanes.h"

namespace vexfx {

void screenBlendRows_sse2(uint16_t* frame, const uint16_t* other, size_t stride, size_t span, size_t rows,
                          const PixelFormat16& format) {
  const size_t whole = span & ~size_t{3};
  if (whole >= U16x8::kLanes && isFormat(format, kFormat565)) {
    screenBlendRowsLanes<U16x8, false>(frame, other, stride, whole, rows);
  } else if (whole >= U16x8::kLanes && isFormat(format, kFormat555)) {
    screenBlendRowsLanes<U16x8, true>(frame, other, stride, whole, rows);
  } else {
    screenBlendRows_c(frame, other, stride, span, rows, format);
  }
}

void screenBlendSpan_sse2(uint16_t* frame, const uint16_t* other, size_t count, const PixelFormat16& format) {
  screenBlendRows_sse2(frame, other, 0, count, 1, format);
}

}  // namespace vexfx
