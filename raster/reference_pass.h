// The plain reference of the 3 x 3 neighbourhood pass, one value a step, as the vector forms must
// reproduce it. Include only from plain files (see raster/lanes.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster/filter_pass.h"
#include "raster/frame_view.h"

namespace vexfx {

// Applies Kernel to every interior value of the frame in place, every kernel value computed from the
// frame as it stood when the pass began: row y - 1 is written only once row y's kernel values are held in
// a row of scratch, and the kernel of row y reads no row above y - 1. Then the one-value border is set
// to 0. Kernel supplies
//   Kernel(above, left, centre, right, below) -> the 16-bit kernel value
//   WriteBack(kernel value)                   -> the 16-bit frame value
template <class Kernel>
void NeighbourhoodPass(const FrameView& frame, const Kernel& kernel, uint16_t* scratch) {
  const size_t w = frame.width;
  const size_t h = frame.height;
  uint16_t* held = scratch;  // kernel values of columns 1 .. w - 2 of the row above the one being computed
  uint16_t* next = scratch + scratchStride(w);
  auto kernelRow = [&](size_t y, uint16_t* out) {
    const uint16_t* above = frame.row(y - 1);
    const uint16_t* row = frame.row(y);
    const uint16_t* below = frame.row(y + 1);
    for (size_t x = 1; x + 1 < w; ++x) out[x - 1] = kernel.Kernel(above[x], row[x - 1], row[x], row[x + 1], below[x]);
  };
  auto writeBack = [&](size_t y, const uint16_t* values) {
    uint16_t* row = frame.row(y);
    for (size_t x = 1; x + 1 < w; ++x) row[x] = kernel.WriteBack(values[x - 1]);
  };
  kernelRow(1, held);
  for (size_t y = 2; y + 1 < h; ++y) {
    kernelRow(y, next);
    writeBack(y - 1, held);
    uint16_t* const written = held;
    held = next;
    next = written;
  }
  writeBack(h - 2, held);

  for (size_t x = 0; x < w; ++x) {
    frame.row(0)[x] = 0;
    frame.row(h - 1)[x] = 0;
  }
  for (size_t y = 0; y < h; ++y) {
    frame.row(y)[0] = 0;
    frame.row(y)[w - 1] = 0;
  }
}

}  // namespace vexfx
