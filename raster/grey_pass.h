// The grey conversion of the frame filters, in its scalar reference and vector forms. Only declarations:
// the AVX2 form's file, compiled with -mavx2, includes this and nothing that could emit shared inline code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster/pixel_format.h"

namespace vexfx {

// values[i] = (76 * red + 151 * green + 28 * blue) >> 8 over the first (count / 4) * 4 values, with red and
// green read through `format` and blue as the low five bits; the last one to three values stay as they
// are. Five-bit channels give 0 .. 30 (the weights add up to 255, so white is 30). The arithmetic is
// 16-bit unsigned per value; the vector forms give the same bits as the reference.
using GreyPassFn = void (*)(uint16_t* values, size_t count, const PixelFormat16& format);

void greyPass_c(uint16_t* values, size_t count, const PixelFormat16& format);
void greyPass_sse2(uint16_t* values, size_t count, const PixelFormat16& format);
void greyPass_avx2(uint16_t* values, size_t count, const PixelFormat16& format);

// The widest form the SIMD level allows (vexSimdLevel), the reference at level c.
GreyPassFn greyPassKernel();

}  // namespace vexfx
