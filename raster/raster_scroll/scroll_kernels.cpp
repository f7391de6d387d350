#include "raster/raster_scroll/scroll_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "raster/raster_scroll/raster_scroll.h"
#include "raster/screen_blend.h"
#include "raster/simd.h"

namespace vexfx {

namespace {

constexpr double kAmplitudeScale = 60.0;

}  // namespace

// Single-precision constants, evaluated in double precision as the effect always has been.
int32_t lineShift(int32_t phase, int32_t amplitude, int32_t y) {
  const double angle = ((phase * static_cast<double>(kWaveK2) + 1.0) * y + phase) * static_cast<double>(kWaveK3);
  return static_cast<int32_t>(amplitude * std::sin(angle));  // truncates toward zero
}

int32_t waveAmplitude(int32_t phase) {
  return static_cast<int32_t>(kAmplitudeScale * std::sin(phase * static_cast<double>(kWaveK1)));
}

void shiftLine(const uint16_t* src, uint16_t* dst, int32_t width, int32_t shift) {
  // Shifts that would reach past the line exist only for lines narrower than the host's 320.
  shift = std::clamp(shift, -(width - 1), width - 1);
  if (shift >= 0) {
    // Moves right by s; the s pixels on the left mirror src[1 .. s] (src[0] is not repeated).
    for (int32_t x = 0; x < shift; ++x) dst[x] = src[shift - x];
    std::memcpy(dst + shift, src, static_cast<size_t>(width - shift) * sizeof(uint16_t));
  } else {
    // With n = -s the line moves left by n - 1, not n, and the n pixels on the right run back from the
    // last pixel: for W = 320, s = -3 the line ends ..., 318, 319, 318, 317.
    const int32_t n = -shift;
    std::memcpy(dst, src + n - 1, static_cast<size_t>(width - n) * sizeof(uint16_t));
    for (int32_t k = 0; k < n; ++k) dst[width - n + k] = src[width - 1 - k];
  }
}

void waveShifts_c(int32_t phase, int32_t amplitude, int32_t first, int32_t rows, int32_t* shifts) {
  for (int32_t i = 0; i < rows; ++i) shifts[i] = lineShift(phase, amplitude, first + i);
}

void scrollRows_c(uint16_t* frame, size_t frameStride, uint16_t* work, size_t workStride, int32_t width, int32_t rows,
                  const int32_t* shifts, const PixelFormat16* format, size_t blendCount) {
  for (int32_t r = 0; r < rows; ++r, frame += frameStride, work += workStride) {
    shiftLine(frame, work, width, shifts[r]);
    if (format != nullptr) screenBlendSpan_c(frame, work, blendCount, *format);
  }
}

WaveShiftsFn waveShiftsKernel() {
  if (simdDisabled()) return waveShifts_c;
  if (cpuHasAvx2()) return waveShifts_avx2;
  return waveShifts_sse2;
}

ScrollRowsFn scrollRowsKernel() {
  if (simdDisabled()) return scrollRows_c;
  if (cpuHasAvx2()) return scrollRows_avx2;
  return scrollRows_sse2;
}

}  // namespace vexfx
