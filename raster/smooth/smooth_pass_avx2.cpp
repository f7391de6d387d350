// The smooth pass on sixteen lanes; compiled with -mavx2 and chosen only when the processor has AVX2.
#include "raster/lanes_avx2.h"
#include "raster/smooth/smooth_lanes.h"
#include "raster/smooth/smooth_pass.h"

namespace vexfx {

void smoothPass_avx2(const FrameView& frame, const FilterPassParams& params, uint16_t* scratch) {
  if (!threeRowPassOnLanes<U16x16, SmoothLanes>(frame, params, scratch)) smoothPass_sse2(frame, params, scratch);
}

}  // namespace vexfx
