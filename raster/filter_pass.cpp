/*
 * Picks a pass's form for the processor and runs it over a locked frame with scratch memory held
 * for that one call.
 */
#include "raster/filter_pass.h"

#include <cstdlib>

#include "raster/simd.h"

namespace vexfx {

FilterPassFn selectFilterPass(const FilterPassForms& forms) {
  if (simdDisabled()) return forms.c;
  if (cpuHasAvx2()) return forms.avx2;
  return forms.sse2;
}

void applyFilterPass(FilterPassFn pass, const DDSURFACEDESC& locked, const FilterPassParams& params) {
  const FrameView frame = frameOf(locked);
  if (frame.values == nullptr || frame.width < 3 || frame.height < 3) return;
  // The stride is a multiple of 16 values, so the size is a multiple of the 32-byte alignment:
  // width 320 gives 2112 values, 4224 bytes.
  auto* scratch = static_cast<uint16_t*>(std::aligned_alloc(32, filterScratchValues(frame.width) * sizeof(uint16_t)));
  if (scratch == nullptr) return;
  pass(frame, params, scratch);
  std::free(scratch);
}

}  // namespace vexfx
