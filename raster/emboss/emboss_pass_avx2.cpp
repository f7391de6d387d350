// The emboss pass on sixteen lanes; compiled with -mavx2 and chosen only when the processor has AVX2.
#include "raster/emboss/emboss_lanes.h"
#include "raster/emboss/emboss_pass.h"
#include "raster/lanes_avx2.h"

namespace vexfx {

void embossPass_avx2(const FrameView& frame, const FilterPassParams& params, uint16_t* scratch) {
  if (!threeRowPassOnLanes<U16x16, EmbossLanes>(frame, params, scratch)) embossPass_sse2(frame, params, scratch);
}

}  // namespace vexfx
