/*
 * Both answers compare vexSimdLevel() afresh, relying on its levels ascending.
 */
#include "raster/simd.h"

#include "vexplatform/simd.h"

namespace vexfx {

bool simdDisabled() { return vexSimdLevel() == VEX_SIMD_C; }

bool cpuHasAvx2() { return vexSimdLevel() >= VEX_SIMD_AVX2; }

}  // namespace vexfx
