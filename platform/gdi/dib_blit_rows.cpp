// The 32-bit DIB row conversions' plain references, and the choice of form.
#include "internal/dib.h"
#include "vexplatform/simd.h"

namespace vex::gdi {

// Source pixels are four bytes: B, G, R and one that is ignored. The SSE2 form hands its last
// count % 8 pixels here, so both must give the same values.
void row32To16_c(const uint8_t* src, uint16_t* dst, size_t count, bool to555) {
  for (size_t x = 0; x < count; ++x, src += 4) dst[x] = pack16(src[2], src[1], src[0], to555);
}

void rgbaRowTo16_c(const uint8_t* src, uint16_t* dst, size_t count, bool to555) {
  for (size_t x = 0; x < count; ++x, src += 4) dst[x] = pack16(src[0], src[1], src[2], to555);
}

void rgbaToBgrx_c(const uint8_t* src, uint8_t* dst, size_t count) {
  for (size_t x = 0; x < count; ++x, src += 4, dst += 4) {
    const uint8_t red = src[0], green = src[1], blue = src[2];  // all read first: src may be dst
    dst[0] = blue;
    dst[1] = green;
    dst[2] = red;
    dst[3] = 0;
  }
}

// The levels are ordered, so the test runs from the highest down: a level with AVX2 would also
// pass the SSE2 test. BitBlt keeps the returned pointer in a static, so for blits the choice is
// made once per process.
Row32To16Fn row32To16Kernel() {
  const int32_t level = vexSimdLevel();
  return level >= VEX_SIMD_AVX2 ? row32To16_avx2 : level >= VEX_SIMD_SSE2 ? row32To16_sse2 : row32To16_c;
}

Row32To16Fn rgbaRowTo16Kernel() {
  const int32_t level = vexSimdLevel();
  return level >= VEX_SIMD_AVX2 ? rgbaRowTo16_avx2 : level >= VEX_SIMD_SSE2 ? rgbaRowTo16_sse2 : rgbaRowTo16_c;
}

RgbaToBgrxFn rgbaToBgrxKernel() {
  const int32_t level = vexSimdLevel();
  return level >= VEX_SIMD_AVX2 ? rgbaToBgrx_avx2 : level >= VEX_SIMD_SSE2 ? rgbaToBgrx_sse2 : rgbaToBgrx_c;
}

}  // namespace vex::gdi
