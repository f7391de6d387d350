#include "raster/glass/glass_rotation.h"

#include <algorithm>
#include <utility>

#include "raster/simd.h"

namespace vexfx {

// Two phases: each band of S rows is put in reverse row order, then in every row each band of S columns
// is put in reverse column order. Rows below the last whole tile row (levels 4 and 5) go through the
// second phase only; columns past 320 (wider frames) through the first only.
void glassRotate_c(const FrameView& frame, int32_t level) {
  const size_t side = glassTileSide(level);
  const size_t tileRows = kGlassRows / side;
  const size_t tileColumns = kGlassColumns / side;
  for (size_t b = 0; b < tileRows; ++b) {
    for (size_t i = 0; i < side / 2; ++i) {
      uint16_t* upper = frame.row(b * side + i);
      std::swap_ranges(upper, upper + frame.width, frame.row(b * side + side - 1 - i));
    }
  }
  for (size_t c = 0; c < tileColumns; ++c) {
    for (size_t y = 0; y < frame.height; ++y) {
      uint16_t* band = frame.row(y) + c * side;
      for (size_t i = 0; i < side / 2; ++i) std::swap(band[i], band[side - 1 - i]);
    }
  }
}

GlassRotateFn glassRotateKernel() { return simdDisabled() ? glassRotate_c : glassRotate_sse2; }

}  // namespace vexfx
