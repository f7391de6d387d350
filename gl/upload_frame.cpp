/*
 * Turns 16-bit pixels into RGBA bytes one at a time, bottom row first as GL expects, and picks the
 * conversion kernel for the processor.
 */
#include "gl/gl_renderer.h"
#include "raster/simd.h"

namespace vexfx {

void uploadRows_c(const uint16_t* src, uint8_t* dst, int32_t width, int32_t rows, int32_t is555) {
  for (int32_t row = 0; row < rows; ++row) {
    const uint16_t* in = src + static_cast<size_t>(rows - 1 - row) * width;
    uint8_t* out = dst + static_cast<size_t>(row) * width * 4;
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t p = in[x];
      if (is555) {
        // The low bits stay zero rather than repeating the high ones, so RGB555 white 0x7FFF gives
        // F8 F8 F8 FF.
        out[0] = static_cast<uint8_t>((p >> 7) & 0xF8);
        out[1] = static_cast<uint8_t>((p >> 2) & 0xF8);
      } else {
        out[0] = static_cast<uint8_t>((p >> 8) & 0xF8);
        out[1] = static_cast<uint8_t>((p >> 3) & 0xFC);
      }
      out[2] = static_cast<uint8_t>((p << 3) & 0xF8);
      out[3] = 0xFF;
      out += 4;
    }
  }
}

UploadRowsFn uploadRowsKernel() {
  if (simdDisabled()) return uploadRows_c;
  return cpuHasAvx2() ? uploadRows_avx2 : uploadRows_sse2;
}

}  // namespace vexfx
