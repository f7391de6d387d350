/*
 * Runs the edge pass in plain scalar code, in two sweeps over the frame.
 */
#include "raster/edge/edge_pass.h"

#include "raster/edge/edge_kernel.h"
#include "raster/grey_pass.h"
#include "raster/reference_pass.h"

namespace vexfx {

void edgePass_c(const FrameView& frame, const FilterPassParams& params, uint16_t* scratch) {
  // Must come first, since the kernel's arithmetic counts on grey levels of at most 30.
  GreyPass(frame.values, frame.count(), params.format);
  NeighbourhoodPass(frame, EdgeKernel{params.amount}, scratch);
}

}  // namespace vexfx
