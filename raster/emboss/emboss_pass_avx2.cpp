// The emboss pass on sixteen lanes; compiled with -mavx2 and chosen only when the processor has AVX2.
#include "raster/emboss/emboss_lanes.h"
#include "raster/emboss/emboss_pass.h"
#include "raster/lanes_avx2.h"

namespace vexfx {

void embossPass_avx2(const FrameView& frame, const FilterPassParams& params, uint16_t* scratch) {
  if (frame.width >= U16x16::kLanes + 2 && isFormat(params.format, kFormat565)) {
    threeRowPass<U16x16>(frame, EmbossLanes<U16x16, false>(params), scratch);
  } else if (frame.width >= U16x16::kLanes + 2 && isFormat(params.format, kFormat555)) {
    threeRowPass<U16x16>(frame, EmbossLanes<U16x16, true>(params), scratch);
  } else {
    embossPass_sse2(frame, params, scratch);
  }
}

}  // namespace vexfx
