// The edge pass: the grey levels of the frame, then the edge kernel (edge_kernel.h) over them.
// FilterPassParams::amount is the threshold, 0 .. 14.
#pragma once

#include "raster/filter_pass.h"

namespace vexfx {

void edgePass_c(const FrameView& frame, const FilterPassParams& params, uint16_t* scratch);
void edgePass_sse2(const FrameView& frame, const FilterPassParams& params, uint16_t* scratch);
void edgePass_avx2(const FrameView& frame, const FilterPassParams& params, uint16_t* scratch);

inline constexpr FilterPassForms kEdgePassForms{edgePass_c, edgePass_sse2, edgePass_avx2};

}  // namespace vexfx
