/*
 * Blends a second buffer into the frame in place, value by value, and picks the scalar or a vector
 * form at run time.
 */
#include "raster/screen_blend.h"

#include "raster/simd.h"

namespace vexfx {

void screenBlendSpan_c(uint16_t* frame, const uint16_t* other, size_t count, const PixelFormat16& format) {
  // A count of 323 blends 320 values; the last three stay untouched.
  const size_t whole = count & ~size_t{3};
  for (size_t i = 0; i < whole; ++i) frame[i] = screenBlend(frame[i], other[i], format);
}

void screenBlendRows_c(uint16_t* frame, const uint16_t* other, size_t stride, size_t span, size_t rows,
                       const PixelFormat16& format) {
  for (size_t r = 0; r < rows; ++r) screenBlendSpan_c(frame + r * stride, other + r * stride, span, format);
}

ScreenBlendRowsFn screenBlendRowsKernel() {
  // Checked first, so it overrides what the processor offers.
  if (simdDisabled()) return screenBlendRows_c;
  if (cpuHasAvx2()) return screenBlendRows_avx2;
  return screenBlendRows_sse2;
}

}  // namespace vexfx
