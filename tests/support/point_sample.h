// The scaled copy the platform's surfaces make, written out plainly for tests to build expected frames
// with: destination pixel i of a span of n takes source pixel (2i + 1) * sourceSpan / (2n).
#pragma once

#include <cstdint>
#include <vector>

#include "vexplatform/types.h"

namespace vexfx::test {

// Scales the whole of `source` (sourceWidth x sourceHeight) into rectangle `to` of `destination`, a
// surface destinationWidth pixels wide; the rectangle lies inside it.
inline void pointSampleInto(std::vector<uint16_t>& destination, uint32_t destinationWidth, const RECT& to,
                            const std::vector<uint16_t>& source, uint32_t sourceWidth, uint32_t sourceHeight) {
  const int64_t w = to.right - to.left, h = to.bottom - to.top;
  for (int64_t y = 0; y < h; ++y) {
    const int64_t sy = (2 * y + 1) * sourceHeight / (2 * h);
    for (int64_t x = 0; x < w; ++x) {
      const int64_t sx = (2 * x + 1) * sourceWidth / (2 * w);
      destination[(to.top + y) * destinationWidth + to.left + x] = source[sy * sourceWidth + sx];
    }
  }
}

}  // namespace vexfx::test
