// The emboss pass on eight lanes (SSE2 is part of every x86-64).
#include "raster/emboss/emboss_lanes.h"
#include "raster/emboss/emboss_pass.h"
#include "raster/lanes_sse2.h"

namespace vexfx {

void embossPass_sse2(const FrameView& frame, const FilterPassParams& params, uint16_t* scratch) {
  if (!threeRowPassOnLanes<U16x8, EmbossLanes>(frame, params, scratch)) embossPass_c(frame, params, scratch);
}

}  // namespace vexfx
