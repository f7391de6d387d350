// UploadFrame's packed form: four pixels a step, each widened into a 32-bit lane with a zero upper half,
// masked, shifted into its byte and ORed with the alpha byte. A lane holds R | G << 8 | B << 16 | A << 24,
// which little-endian stores as the bytes R, G, B, A. For RGB565 white 0xFFFF:
//   (p >> 8) & 0xF8 = 0xF8, (p << 5) & 0xFC00 = 0xFC00, (p << 19) & 0xF80000 = 0xF80000 -> 0xFFF8FCF8.
#include <emmintrin.h>

#include "gl/gl_renderer.h"

namespace vexfx {

namespace {

struct Channels {
  __m128i redMask, greenMask, blueMask, alpha;
};

template <int kRedRight, int kGreenLeft>
inline __m128i convertLanes(__m128i p, const Channels& c) {
  const __m128i r = _mm_and_si128(_mm_srli_epi32(p, kRedRight), c.redMask);
  const __m128i g = _mm_and_si128(_mm_slli_epi32(p, kGreenLeft), c.greenMask);
  const __m128i b = _mm_and_si128(_mm_slli_epi32(p, 19), c.blueMask);
  return _mm_or_si128(_mm_or_si128(r, g), _mm_or_si128(b, c.alpha));
}

template <int kRedRight, int kGreenLeft>
void convertRows(const uint16_t* src, uint8_t* dst, int32_t width, int32_t rows, const Channels& c) {
  const __m128i zero = _mm_setzero_si128();
  for (int32_t row = 0; row < rows; ++row) {
    const uint16_t* in = src + static_cast<size_t>(rows - 1 - row) * width;
    uint8_t* out = dst + static_cast<size_t>(row) * width * 4;
    for (int32_t x = 0; x < width; x += 4) {
      const __m128i four = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + x));
      const __m128i lanes = _mm_unpacklo_epi16(four, zero);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), convertLanes<kRedRight, kGreenLeft>(lanes, c));
    }
  }
}

}  // namespace

void uploadRows_sse2(const uint16_t* src, uint8_t* dst, int32_t width, int32_t rows, int32_t is555) {
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i blue = _mm_set1_epi32(0x00F80000);
  if (is555) {
    // G = ((p >> 2) & 0xF8) << 8 = (p << 6) & 0xF800
    const Channels c{_mm_set1_epi32(0xF8), _mm_set1_epi32(0xF800), blue, alpha};
    convertRows<7, 6>(src, dst, width, rows, c);
  } else {
    // G = ((p >> 3) & 0xFC) << 8 = (p << 5) & 0xFC00
    const Channels c{_mm_set1_epi32(0xF8), _mm_set1_epi32(0xFC00), blue, alpha};
    convertRows<8, 5>(src, dst, width, rows, c);
  }
}

}  // namespace vexfx
