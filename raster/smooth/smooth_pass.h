// The smooth pass: the smooth kernel (smooth_kernel.h) over the frame's colours. FilterPassParams::amount
// is not used.
#pragma once

#include "raster/filter_pass.h"

namespace vexfx {

void smoothPass_c(const FrameView& frame, const FilterPassParams& params, uint16_t* scratch);
void smoothPass_sse2(const FrameView& frame, const FilterPassParams& params, uint16_t* scratch);
void smoothPass_avx2(const FrameView& frame, const FilterPassParams& params, uint16_t* scratch);

inline constexpr FilterPassForms kSmoothPassForms{smoothPass_c, smoothPass_sse2, smoothPass_avx2};

}  // namespace vexfx
