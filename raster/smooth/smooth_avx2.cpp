// The smooth pass on sixteen lanes; compiled alone with -mavx2 and chosen only when the processor has
// AVX2.
#include "raster/smooth/smooth_kernel.h"

namespace vexfx {

void SmoothKernel::PassAvx2(const FrameView& frame, const SmoothKernel& kernel, RowBuffers& rows) {
  NeighbourhoodPass<SmoothKernel, Lanes::Avx2>(frame, kernel, rows);
}

}  // namespace vexfx
