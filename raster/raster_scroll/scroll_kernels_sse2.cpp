// Raster Scroll's line shifts two rows at a time and its rows eight pixels a step (SSE2 is part of every
// x86-64).
#include "raster/lanes_sse2.h"
#include "raster/raster_scroll/raster_scroll.h"
#include "raster/raster_scroll/scroll_kernels.h"
#include "raster/raster_scroll/scroll_lanes.h"
#include "raster/raster_scroll/wave_lanes.h"
#include "raster/screen_blend.h"

namespace vexfx {

void waveShifts_sse2(int32_t phase, int32_t amplitude, int32_t first, int32_t rows, int32_t* shifts) {
  int32_t i = 0;
  for (; i + 2 <= rows; i += 2) {
    const int near = WaveLanes<F64x2>::shifts(phase, amplitude, first + i, shifts + i);
    for (int lane = 0; lane < 2; ++lane) {
      if (near & (1 << lane)) shifts[i + lane] = lineShift(phase, amplitude, first + i + lane);
    }
  }
  // An odd count leaves one row; a pair here would write past shifts[rows - 1].
  for (; i < rows; ++i) shifts[i] = lineShift(phase, amplitude, first + i);
}

void scrollRows_sse2(uint16_t* frame, size_t frameStride, uint16_t* work, size_t workStride, int32_t width,
                     int32_t rows, const int32_t* shifts, const PixelFormat16* format, size_t blendCount) {
  // scrollRowLanes blends every column in whole steps of eight, hence blendCount equal to width
  // and a multiple of 8, such as 320. It compares column numbers as signed 16-bit lanes, so width
  // must stay far below 32768. A null format gives false, which keeps the two tests below from
  // dereferencing it.
  const bool rowsFit = format != nullptr && width >= static_cast<int32_t>(kScrollMinWidth) && width <= 4096 &&
                       width % U16x8::kLanes == 0 && blendCount == static_cast<size_t>(width);
  const bool is565 = rowsFit && isFormat(*format, kFormat565);
  const bool is555 = rowsFit && isFormat(*format, kFormat555);
  for (int32_t r = 0; r < rows; ++r, frame += frameStride, work += workStride) {
    // Tested row by row: a larger shift would overrun the fixed-size copy of the mirrored columns.
    const bool fits = shifts[r] >= -kScrollMaxShift && shifts[r] <= kScrollMaxShift;
    if (fits && is565) {
      scrollRowLanes<U16x8, false>(frame, work, static_cast<size_t>(width), shifts[r]);
    } else if (fits && is555) {
      scrollRowLanes<U16x8, true>(frame, work, static_cast<size_t>(width), shifts[r]);
    } else {
      // Any other row: the reference's shift, and the vector blend.
      shiftLine(frame, work, width, shifts[r]);
      // The blend must come second, as shiftLine reads the frame row that it overwrites.
      if (format != nullptr) screenBlendSpan_sse2(frame, work, blendCount, *format);
    }
  }
}

}  // namespace vexfx
