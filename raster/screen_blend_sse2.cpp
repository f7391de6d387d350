// Screen blend, eight 16-bit lanes a step (SSE2 is part of every x86-64). The arithmetic is in
// screen_blend_lanes.h; spans of fewer than eight pixels go to the reference.
#include "raster/lanes_sse2.h"
#include "raster/screen_blend.h"
#include "raster/screen_blend_lanes.h"

namespace vexfx {

void screenBlendSpan_sse2(uint16_t* frame, const uint16_t* other, size_t count, const PixelFormat16& format) {
  const size_t whole = count & ~size_t{3};
  if (whole >= U16x8::kLanes && isFormat(format, kFormat565)) {
    screenBlendLanes<U16x8, false>(frame, other, whole);
  } else if (whole >= U16x8::kLanes && isFormat(format, kFormat555)) {
    screenBlendLanes<U16x8, true>(frame, other, whole);
  } else {
    screenBlendSpan_c(frame, other, count, format);
  }
}

}  // namespace vexfx
