// The grey conversion of the frame filters' plain references (edge, emboss). The vector forms make the
// same grey levels a row at a time inside their pass (raster/grey_lanes.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster/pixel_format.h"

namespace vexfx {

// values[i] = (76 * red + 151 * green + 28 * blue) >> 8 over the first (count / 4) * 4 values, with red and
// green read through `format` and blue as the low five bits; the last one to three values stay as they
// are. Five-bit channels give 0 .. 30 (the weights add up to 255, so white is 30). The arithmetic is
// 16-bit unsigned per value.
void GreyPass(uint16_t* values, size_t count, const PixelFormat16& format);

}  // namespace vexfx
