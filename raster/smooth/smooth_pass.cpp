/*
 * Smooths by the plain reference; smoothPass_sse2 hands it frames under ten columns wide or
 * neither RGB565 nor RGB555.
 */
#include "raster/smooth/smooth_pass.h"

#include "raster/reference_pass.h"
#include "raster/smooth/smooth_kernel.h"

namespace vexfx {

void smoothPass_c(const FrameView& frame, const FilterPassParams& params, uint16_t* scratch) {
  NeighbourhoodPass(frame, SmoothKernel{params.format}, scratch);
}

}  // namespace vexfx
