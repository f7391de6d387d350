// The edge pass on sixteen lanes; compiled with -mavx2 and chosen only when the processor has AVX2.
#include "raster/edge/edge_lanes.h"
#include "raster/edge/edge_pass.h"
#include "raster/lanes_avx2.h"

namespace vexfx {

void edgePass_avx2(const FrameView& frame, const FilterPassParams& params, uint16_t* scratch) {
  if (!threeRowPassOnLanes<U16x16, EdgeLanes>(frame, params, scratch)) edgePass_sse2(frame, params, scratch);
}

}  // namespace vexfx
