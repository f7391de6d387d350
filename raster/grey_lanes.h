// The grey level of the frame filters on lanes, for a kernel's plane (see raster/three_row_pass.h): the
// same bits as GreyPass (raster/grey_pass.h). Include only from vector files.
#pragma once

#include "raster/lanes.h"

namespace vexfx {

// (76 x red + 151 x green + 28 x blue) >> 8 on five-bit channels. Each layout has its own instance so that
// every shift is an immediate: RGB565 red is p >> 11 with nothing above it to mask, green the upper five
// of its six bits, (p >> 6) & 0x1F.
template <class V, bool kIs555>
struct GreyLanes {
  VEXFX_LANE_INLINE GreyLanes()
      : five(V::opaque(0x1F)), redWeight(V::opaque(76)), greenWeight(V::opaque(151)), blueWeight(V::opaque(28)) {}

  VEXFX_LANE_INLINE V operator()(V p) const {
    const V red = kIs555 ? shiftRight<10>(p) & five : shiftRight<11>(p);
    const V green = shiftRight < kIs555 ? 5 : 6 > (p)&five;
    const V blue = p & five;
    return shiftRight<8>(multiplyLow(red, redWeight) + multiplyLow(green, greenWeight) + multiplyLow(blue, blueWeight));
  }

  V five, redWeight, greenWeight, blueWeight;
};

}  // namespace vexfx
