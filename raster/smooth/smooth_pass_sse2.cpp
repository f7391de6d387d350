// The smooth pass on eight lanes (SSE2 is part of every x86-64).
#include "raster/smooth/smooth_lanes.h"
#include "raster/smooth/smooth_pass.h"
#include "raster/lanes_sse2.h"

namespace vexfx {

void smoothPass_sse2(const FrameView& frame, const FilterPassParams& params, uint16_t* scratch) {
  if (frame.width >= U16x8::kLanes + 2 && isFormat(params.format, kFormat565)) {
    threeRowPass<U16x8>(frame, SmoothLanes<U16x8, false>(params), scratch);
  } else if (frame.width >= U16x8::kLanes + 2 && isFormat(params.format, kFormat555)) {
    threeRowPass<U16x8>(frame, SmoothLanes<U16x8, true>(params), scratch);
  } else {
    smoothPass_c(frame, params, scratch);
  }
}

}  // namespace vexfx
