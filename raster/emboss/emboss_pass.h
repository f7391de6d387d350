// The emboss pass: the grey levels of the frame, then the emboss kernel (emboss_kernel.h) over them.
// FilterPassParams::amount is the bias, 0 .. 28.
#pragma once

#include "raster/filter_pass.h"

namespace vexfx {

void embossPass_c(const FrameView& frame, const FilterPassParams& params, uint16_t* scratch);
void embossPass_sse2(const FrameView& frame, const FilterPassParams& params, uint16_t* scratch);
void embossPass_avx2(const FrameView& frame, const FilterPassParams& params, uint16_t* scratch);

inline constexpr FilterPassForms kEmbossPassForms{embossPass_c, embossPass_sse2, embossPass_avx2};

}  // namespace vexfx
