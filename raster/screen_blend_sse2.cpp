// Screen blend, eight 16-bit lanes a step (SSE2 is part of every x86-64). The arithmetic is in
// screen_blend_lanes.h; a last group of four goes to the reference.
#include "raster/lanes_sse2.h"
#include "raster/screen_blend.h"
#include "raster/screen_blend_lanes.h"

namespace vexfx {

void screenBlendSpan_sse2(uint16_t* frame, const uint16_t* other, size_t count, const PixelFormat16& format) {
  const size_t whole = count & ~size_t{3};
  const size_t vectors = whole & ~(U16x8::kLanes - 1);
  if (isFormat(format, kFormat565)) {
    screenBlendLanes<U16x8, false>(frame, other, vectors);
  } else if (isFormat(format, kFormat555)) {
    screenBlendLanes<U16x8, true>(frame, other, vectors);
  } else {
    screenBlendSpan_c(frame, other, count, format);
    return;
  }
  if (vectors < whole) screenBlendSpan_c(frame + vectors, other + vectors, whole - vectors, format);
}

}  // namespace vexfx
