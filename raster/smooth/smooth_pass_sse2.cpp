// The smooth pass on eight lanes (SSE2 is part of every x86-64).
#include "raster/lanes_sse2.h"
#include "raster/smooth/smooth_lanes.h"
#include "raster/smooth/smooth_pass.h"

namespace vexfx {

void smoothPass_sse2(const FrameView& frame, const FilterPassParams& params, uint16_t* scratch) {
  if (!threeRowPassOnLanes<U16x8, SmoothLanes>(frame, params, scratch)) smoothPass_c(frame, params, scratch);
}

}  // namespace vexfx
