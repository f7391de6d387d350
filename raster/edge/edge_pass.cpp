#include "raster/edge/edge_pass.h"

#include "raster/edge/edge_kernel.h"
#include "raster/grey_pass.h"
#include "raster/reference_pass.h"

namespace vexfx {

void edgePass_c(const FrameView& frame, const FilterPassParams& params, uint16_t* scratch) {
  greyPass_c(frame.values, frame.count(), params.format);
  referenceNeighbourhoodPass(frame, EdgeKernel{params.amount}, scratch);
}

}  // namespace vexfx
