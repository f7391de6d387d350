// The pixel work of Raster Scroll behind function pointers: each row's shift along the wave and the row
// shifted into the work surface and screen-blended back over the frame. Plain references (_c) and vector
// forms (_sse2, _avx2), each in a file of its own; declarations only, the vector files include this too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster/pixel_format.h"

namespace vexfx {

// The constants of the wave, single precision as stored, widened to double where used.
constexpr float kWaveK1 = 0.00026179917f;  // 3.14159 / 12000: the amplitude's phase step
constexpr float kWaveK2 = 0.00016666666f;  // 1 / 6000
constexpr float kWaveK3 = 0.010471967f;    // 3.14159 / 300: the angle per line

// shifts[i] = lineShift(phase, amplitude, first + i) for i = 0 .. rows - 1 (raster_scroll.h).
using WaveShiftsFn = void (*)(int32_t phase, int32_t amplitude, int32_t first, int32_t rows, int32_t* shifts);
void waveShifts_c(int32_t phase, int32_t amplitude, int32_t first, int32_t rows, int32_t* shifts);
void waveShifts_sse2(int32_t phase, int32_t amplitude, int32_t first, int32_t rows, int32_t* shifts);
void waveShifts_avx2(int32_t phase, int32_t amplitude, int32_t first, int32_t rows, int32_t* shifts);

// Rows: for each row r < rows, work row r = shiftLine(frame row r, width, shifts[r]) (raster_scroll.h);
// then, with a format, frame[x] = screenBlend(frame[x], work[x]) over the row's first blendCount values
// (a multiple of 4, at most width), the frame's values being those before the row was touched. Rows lie
// frameStride and workStride values apart.
using ScrollRowsFn = void (*)(uint16_t* frame, size_t frameStride, uint16_t* work, size_t workStride, int32_t width,
                              int32_t rows, const int32_t* shifts, const PixelFormat16* format, size_t blendCount);
void scrollRows_c(uint16_t* frame, size_t frameStride, uint16_t* work, size_t workStride, int32_t width, int32_t rows,
                  const int32_t* shifts, const PixelFormat16* format, size_t blendCount);
void scrollRows_sse2(uint16_t* frame, size_t frameStride, uint16_t* work, size_t workStride, int32_t width,
                     int32_t rows, const int32_t* shifts, const PixelFormat16* format, size_t blendCount);
void scrollRows_avx2(uint16_t* frame, size_t frameStride, uint16_t* work, size_t workStride, int32_t width,
                     int32_t rows, const int32_t* shifts, const PixelFormat16* format, size_t blendCount);

// The widest forms the processor has, or the references under VEXFX_NO_SIMD=1.
WaveShiftsFn waveShiftsKernel();
ScrollRowsFn scrollRowsKernel();

}  // namespace vexfx
