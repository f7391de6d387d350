// Screen blend, sixteen 16-bit lanes a step; compiled with -mavx2 and chosen only when the processor has
// AVX2. The arithmetic is in screen_blend_lanes.h; the last pixels go to the SSE2 form.
#include "raster/lanes_avx2.h"
#include "raster/screen_blend.h"
#include "raster/screen_blend_lanes.h"

namespace vexfx {

void screenBlendSpan_avx2(uint16_t* frame, const uint16_t* other, size_t count, const PixelFormat16& format) {
  const size_t whole = count & ~size_t{3};
  const size_t vectors = whole & ~(U16x16::kLanes - 1);
  if (isFormat(format, kFormat565)) {
    screenBlendLanes<U16x16, false>(frame, other, vectors);
  } else if (isFormat(format, kFormat555)) {
    screenBlendLanes<U16x16, true>(frame, other, vectors);
  } else {
    screenBlendSpan_c(frame, other, count, format);
    return;
  }
  if (vectors < whole) screenBlendSpan_sse2(frame + vectors, other + vectors, whole - vectors, format);
}

}  // namespace vexfx
