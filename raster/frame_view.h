// The locked frame as the raster kernels see it. Plain data only: vector files include this too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vexplatform/ddraw.h"

namespace vexfx {

// dwHeight rows of dwWidth values from lpSurface, rows packed without gaps; lPitch is not consulted.
struct FrameView {
  uint16_t* values = nullptr;
  size_t width = 0;
  size_t height = 0;

  [[gnu::always_inline]] uint16_t* row(size_t y) const { return values + y * width; }
  [[gnu::always_inline]] size_t count() const { return width * height; }
};

inline FrameView frameOf(const DDSURFACEDESC& locked) {
  return FrameView{static_cast<uint16_t*>(locked.lpSurface), locked.dwWidth, locked.dwHeight};
}

}  // namespace vexfx
