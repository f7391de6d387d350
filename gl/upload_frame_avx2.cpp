// UploadFrame's conversion sixteen pixels a step; compiled with -mavx2 and chosen only when the processor
// has AVX2.
//
// On 16-bit lanes each pixel gives two words, R | G << 8 and B | 0xFF << 8 (RGB565: R = (p >> 8) & 0xF8,
// G << 8 = (p << 5) & 0xFC00, B = (p << 3) & 0xF8), which the 16-bit unpacks interleave into R, G, B, A
// bytes. The unpacks work within each 128-bit half, giving pixels 0-3 and 8-11 from the low unpack and
// 4-7 and 12-15 from the high one; two 128-bit permutes put them in order. For RGB565 white 0xFFFF:
// R | G << 8 = 0xF8 | 0xFC00 = 0xFCF8 and B | A << 8 = 0xFFF8, bytes F8 FC F8 FF.
#include <immintrin.h>

#include "gl/gl_renderer.h"

namespace vexfx {

namespace {

template <bool kIs555>
void convertRows(const uint16_t* src, uint8_t* dst, int32_t width, int32_t rows) {
  const __m256i redMask = _mm256_set1_epi16(0x00F8);
  const __m256i greenMask = _mm256_set1_epi16(static_cast<short>(kIs555 ? 0xF800 : 0xFC00));
  const __m256i alpha = _mm256_set1_epi16(static_cast<short>(0xFF00));
  for (int32_t row = 0; row < rows; ++row) {
    const uint16_t* in = src + static_cast<size_t>(rows - 1 - row) * width;
    uint8_t* out = dst + static_cast<size_t>(row) * width * 4;
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
      const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x));
      const __m256i r = _mm256_and_si256(_mm256_srli_epi16(p, kIs555 ? 7 : 8), redMask);
      const __m256i g = _mm256_and_si256(_mm256_slli_epi16(p, kIs555 ? 6 : 5), greenMask);
      const __m256i b = _mm256_and_si256(_mm256_slli_epi16(p, 3), redMask);
      const __m256i rg = _mm256_or_si256(r, g);
      const __m256i ba = _mm256_or_si256(b, alpha);
      const __m256i low = _mm256_unpacklo_epi16(rg, ba);   // pixels 0-3 | 8-11
      const __m256i high = _mm256_unpackhi_epi16(rg, ba);  // pixels 4-7 | 12-15
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x), _mm256_permute2x128_si256(low, high, 0x20));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x + 32), _mm256_permute2x128_si256(low, high, 0x31));
    }
    if (x < width) uploadRows_sse2(in + x, out + 4 * x, width - x, 1, kIs555);
  }
}

}  // namespace

void uploadRows_avx2(const uint16_t* src, uint8_t* dst, int32_t width, int32_t rows, int32_t is555) {
  if (is555) {
    convertRows<true>(src, dst, width, rows);
  } else {
    convertRows<false>(src, dst, width, rows);
  }
}

}  // namespace vexfx
