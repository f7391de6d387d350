// The pixel pass of a frame filter behind one function pointer: its plain reference (_c) and its vector
// forms (_sse2, _avx2), each in a file of its own. Declarations and plain data only: the vector files
// include this too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster/frame_view.h"
#include "raster/pixel_format.h"
#include "vexplatform/ddraw.h"

namespace vexfx {

// What a pass needs from its filter: the frame's layout and the value its level sets (edge: the threshold,
// emboss: the bias, smooth: nothing).
struct FilterPassParams {
  PixelFormat16 format;
  uint16_t amount;
};

// Rewrites the frame in place. The frame has an interior (at least three rows and three columns) and
// `scratch` holds filterScratchValues(frame.width) values, which the pass may use as it likes.
using FilterPassFn = void (*)(const FrameView& frame, const FilterPassParams& params, uint16_t* scratch);

struct FilterPassForms {
  FilterPassFn c;
  FilterPassFn sse2;
  FilterPassFn avx2;
};

// The pass's scratch rows: each starts kScratchPadding values into its stride, on a 32-byte boundary, with
// padding before and after it.
constexpr size_t kScratchPadding = 16;
[[gnu::always_inline]] constexpr size_t scratchStride(size_t width) {
  return ((width + 15) & ~size_t{15}) + 2 * kScratchPadding;
}
// Six rows: three rows of two planes for the vector forms (the references use two rows).
[[gnu::always_inline]] constexpr size_t filterScratchValues(size_t width) { return 6 * scratchStride(width); }

// The widest form the processor has, or the reference under VEXFX_NO_SIMD=1.
FilterPassFn selectFilterPass(const FilterPassForms& forms);

// Runs `pass` over the locked frame. A frame without an interior, or whose scratch cannot be had, is left
// exactly as it came.
void applyFilterPass(FilterPassFn pass, const DDSURFACEDESC& locked, const FilterPassParams& params);

}  // namespace vexfx
