#pragma once

#include <cstdint>

#include "raster/pixel_format.h"
#include "vexplatform/ddraw.h"

namespace vexfx {

class RasterScroll {
 public:
  virtual ~RasterScroll() = default;

  // Advances the animation by the time since the last frame and writes the shifted copy of the frame
  // into the work surface; with `blend`, also screen-blends each copied line back over the frame line.
  void ScrollLines(const DDSURFACEDESC& frame, const DDSURFACEDESC& work, const PixelFormat16* blend = nullptr);

  int32_t speed = 2;      // 2 .. 7
  int32_t phase = 0;      // 0 .. 23999
  uint32_t lastTime = 0;  // timeGetTime of the previous advance; 0: none yet
};

// The wave: amplitude of a phase, and the shift of line y.
int32_t waveAmplitude(int32_t phase);
int32_t lineShift(int32_t phase, int32_t amplitude, int32_t y);
// Fills dst with src shifted by `shift` (positive: right), edges mirrored.
void shiftLine(const uint16_t* src, uint16_t* dst, int32_t width, int32_t shift);

}  // namespace vexfx
