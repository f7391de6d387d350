// The emboss pass on sixteen lanes; compiled alone with -mavx2 and chosen only when the processor has
// AVX2.
#include "raster/emboss/emboss_kernel.h"

namespace vexfx {

void EmbossKernel::PassAvx2(const FrameView& frame, const EmbossKernel& kernel, RowBuffers& rows) {
  NeighbourhoodPass<EmbossKernel, Lanes::Avx2>(frame, kernel, rows);
}

}  // namespace vexfx
