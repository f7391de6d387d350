// The edge pass on sixteen lanes; compiled alone with -mavx2 and chosen only when the processor has AVX2.
#include "raster/edge/edge_kernel.h"

namespace vexfx {

void EdgeKernel::PassAvx2(const FrameView& frame, const EdgeKernel& kernel, RowBuffers& rows) {
  NeighbourhoodPass<EdgeKernel, Lanes::Avx2>(frame, kernel, rows);
}

}  // namespace vexfx
