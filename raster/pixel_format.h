// The two 16-bit layouts and the record the raster modules keep of them.
#pragma once

#include <cstdint>

#include "vexplatform/ddraw.h"

namespace vexfx {

// Every channel is brought to 5 bits by (pixel & mask) >> shift; for RGB565 green that keeps the upper five
// of its six bits. Channels go back by shifting left by the same amounts.
struct PixelFormat16 {
  int32_t is555;
  uint16_t redMask;
  uint16_t greenMask;
  uint16_t blueMask;
  uint16_t redShift;
  uint16_t greenShift;
  uint16_t blueShift;
};

inline constexpr PixelFormat16 kFormat555{1, 0x7C00, 0x03E0, 0x001F, 10, 5, 0};
inline constexpr PixelFormat16 kFormat565{0, 0xF800, 0x07E0, 0x001F, 11, 6, 0};

constexpr uint16_t kGreenMask555 = 0x03E0;

// Forced inline: the vector files call it, and must not emit a copy of their own (see raster/lanes.h).
[[gnu::always_inline]] constexpr bool isFormat(const PixelFormat16& f, const PixelFormat16& layout) {
  return f.is555 == layout.is555 && f.redMask == layout.redMask && f.greenMask == layout.greenMask &&
         f.blueMask == layout.blueMask && f.redShift == layout.redShift && f.greenShift == layout.greenShift &&
         f.blueShift == layout.blueShift;
}

// RGB555 exactly when the green mask is 0x03E0; anything else, 0 included, is RGB565.
inline PixelFormat16 recognizeFormat(const DDSURFACEDESC& locked) {
  return locked.ddpfPixelFormat.dwGBitMask == kGreenMask555 ? kFormat555 : kFormat565;
}

}  // namespace vexfx
