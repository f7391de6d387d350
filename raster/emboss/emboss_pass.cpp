/*
 * Greys the whole frame in place, then runs the kernel over it; the order matters because the
 * kernel subtracts grey levels, not packed pixels.
 */
#include "raster/emboss/emboss_pass.h"

#include "raster/emboss/emboss_kernel.h"
#include "raster/grey_pass.h"
#include "raster/reference_pass.h"

namespace vexfx {

void embossPass_c(const FrameView& frame, const FilterPassParams& params, uint16_t* scratch) {
  GreyPass(frame.values, frame.count(), params.format);
  NeighbourhoodPass(frame, EmbossKernel{params.amount, params.format.redShift, params.format.greenShift},
                             scratch);
}

}  // namespace vexfx
