// The edge pass on eight lanes (SSE2 is part of every x86-64).
#include "raster/edge/edge_lanes.h"
#include "raster/edge/edge_pass.h"
#include "raster/lanes_sse2.h"

namespace vexfx {

void edgePass_sse2(const FrameView& frame, const FilterPassParams& params, uint16_t* scratch) {
  if (!threeRowPassOnLanes<U16x8, EdgeLanes>(frame, params, scratch)) edgePass_c(frame, params, scratch);
}

}  // namespace vexfx
