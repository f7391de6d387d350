#include "raster/screen_blend.h"

#include "raster/simd.h"

namespace vexfx {

void screenBlendSpan_c(uint16_t* frame, const uint16_t* other, size_t count, const PixelFormat16& format) {
  const size_t whole = count & ~size_t{3};
  for (size_t i = 0; i < whole; ++i) frame[i] = screenBlend(frame[i], other[i], format);
}

ScreenBlendSpanFn screenBlendSpanKernel() {
  if (simdDisabled()) return screenBlendSpan_c;
  if (cpuHasAvx2()) return screenBlendSpan_avx2;
  return screenBlendSpan_sse2;
}

}  // namespace vexfx
