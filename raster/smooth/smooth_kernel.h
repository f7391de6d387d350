// The smooth kernel: per channel, the truncated mean of the pixel, its left and right neighbours and the
// pixel above it. The pixel below takes no part, so detail spreads sideways and downwards.
//
// This is the plain reference's arithmetic (raster/reference_pass.h); smooth_lanes.h is the same on lanes.
#pragma once

#include <cstdint>

#include "raster/pixel_format.h"

namespace vexfx {

struct SmoothKernel {
  PixelFormat16 format;

  // Four five-bit values add up to at most 124; >> 2 truncates (1 + 1 + 1 + 0 gives 0). RGB565 green is
  // read from its upper five bits, so the lowest green bit of every result is 0.
  uint16_t Kernel(uint16_t above, uint16_t left, uint16_t centre, uint16_t right, uint16_t /*below*/) const {
    const uint16_t red = mean(above, left, centre, right, format.redMask, format.redShift);
    const uint16_t green = mean(above, left, centre, right, format.greenMask, format.greenShift);
    const uint16_t blue = mean(above, left, centre, right, format.blueMask, 0);
    return static_cast<uint16_t>((red << format.redShift) | (green << format.greenShift) | blue);
  }
  uint16_t WriteBack(uint16_t v) const { return v; }

  static uint16_t mean(uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint16_t mask, uint16_t shift) {
    const auto sum = static_cast<uint16_t>(((a & mask) >> shift) + ((b & mask) >> shift) + ((c & mask) >> shift) +
                                           ((d & mask) >> shift));
    return static_cast<uint16_t>(sum >> 2);
  }
};

}  // namespace vexfx
