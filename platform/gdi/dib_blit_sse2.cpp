// The 32-bit row conversions, eight pixels a step. With p = X << 24 | R << 16 | G << 8 | B in a lane:
//   RGB565 = (p >> 8) & 0xF800 | (p >> 5) & 0x07E0 | (p >> 3) & 0x001F
//   RGB555 = (p >> 9) & 0x7C00 | (p >> 6) & 0x03E0 | (p >> 3) & 0x001F
// and from R, G, B, A bytes, p = A << 24 | B << 16 | G << 8 | R, red moves up and blue down instead:
//   RGB565 = (p << 8) & 0xF800 | (p >> 5) & 0x07E0 | (p >> 19) & 0x001F
//   RGB555 = (p << 7) & 0x7C00 | (p >> 6) & 0x03E0 | (p >> 19) & 0x001F
// The lanes are then narrowed to 16 bits: shifting left then arithmetic right by 16 sign-extends each
// result, so the signed saturating pack keeps every value (0xF800 stays 0xF800, not 0x7FFF).
#include <emmintrin.h>

#include "internal/dib.h"

namespace vex::gdi {

namespace {

template <bool kTo555, bool kFromRgba>
inline __m128i lanes16(__m128i p) {
  const __m128i redMask = _mm_set1_epi32(kTo555 ? 0x7C00 : 0xF800);
  const __m128i greenMask = _mm_set1_epi32(kTo555 ? 0x03E0 : 0x07E0);
  const __m128i blueMask = _mm_set1_epi32(0x1F);
  const __m128i red = kFromRgba ? _mm_slli_epi32(p, kTo555 ? 7 : 8) : _mm_srli_epi32(p, kTo555 ? 9 : 8);
  const __m128i r = _mm_and_si128(red, redMask);
  const __m128i g = _mm_and_si128(_mm_srli_epi32(p, kTo555 ? 6 : 5), greenMask);
  const __m128i b = _mm_and_si128(_mm_srli_epi32(p, kFromRgba ? 19 : 3), blueMask);
  return _mm_srai_epi32(_mm_slli_epi32(_mm_or_si128(_mm_or_si128(r, g), b), 16), 16);
}

template <bool kTo555, bool kFromRgba>
void convert(const uint8_t* src, uint16_t* dst, size_t count) {
  size_t x = 0;
  for (; x + 8 <= count; x += 8) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x + 16));
    const __m128i packed = _mm_packs_epi32(lanes16<kTo555, kFromRgba>(low), lanes16<kTo555, kFromRgba>(high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), packed);
  }
  if (x < count) (kFromRgba ? rgbaRowTo16_c : row32To16_c)(src + 4 * x, dst + x, count - x, kTo555);
}

}  // namespace

void row32To16_sse2(const uint8_t* src, uint16_t* dst, size_t count, bool to555) {
  if (to555) {
    convert<true, false>(src, dst, count);
  } else {
    convert<false, false>(src, dst, count);
  }
}

void rgbaRowTo16_sse2(const uint8_t* src, uint16_t* dst, size_t count, bool to555) {
  if (to555) {
    convert<true, true>(src, dst, count);
  } else {
    convert<false, true>(src, dst, count);
  }
}

// R, G, B, A -> B, G, R, 0, four pixels a step: R and B are kept (mask 0x00FF00FF) and trade places as
// the two 16-bit halves of each lane swap, G is kept in place (0x0000FF00).
void rgbaToBgrx_sse2(const uint8_t* src, uint8_t* dst, size_t count) {
  const __m128i redBlue = _mm_set1_epi32(0x00FF00FF);
  const __m128i green = _mm_set1_epi32(0x0000FF00);
  size_t x = 0;
  for (; x + 4 <= count; x += 4) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x));
    const __m128i swapped = _mm_shufflehi_epi16(_mm_shufflelo_epi16(_mm_and_si128(p, redBlue), 0xB1), 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * x), _mm_or_si128(swapped, _mm_and_si128(p, green)));
  }
  if (x < count) rgbaToBgrx_c(src + 4 * x, dst + 4 * x, count - x);
}

}  // namespace vex::gdi
