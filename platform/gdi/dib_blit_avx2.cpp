// The DIB row conversions sixteen and eight pixels a step; compiled with -mavx2 and chosen only when the
// processor has AVX2.
#include <immintrin.h>

#include "internal/dib.h"

namespace vex::gdi {

namespace {

inline __m256i load(const uint8_t* at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); }
inline void store(void* at, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(at), v); }

// Byte shuffles within each 128-bit half (four pixels of B, G, R, X, or of R, G, B, A): words 0 .. 3 get
// G | R << 8 of the four pixels, words 4 .. 7 their B.
template <bool kFromRgba>
inline __m256i greenRedThenBlue() {
  constexpr char r = kFromRgba ? 0 : 2, b = kFromRgba ? 2 : 0;
  return _mm256_setr_epi8(1, r, 5, 4 + r, 9, 8 + r, 13, 12 + r, b, -1, 4 + b, -1, 8 + b, -1, 12 + b, -1, 1, r, 5, 4 + r,
                          9, 8 + r, 13, 12 + r, b, -1, 4 + b, -1, 8 + b, -1, 12 + b, -1);
}

// Sixteen pixels from two loads: the shuffled halves are paired with 64-bit unpacks (G | R << 8 words of
// all sixteen, then their B words) in the order 0-3, 8-11, 4-7, 12-15, put right by one final 64-bit
// permute. Then on 16-bit words gr = G | R << 8 and b:
//   RGB565 = (gr & 0xF800) | ((gr & 0x00FC) << 3) | (b >> 3)
//   RGB555 = ((gr >> 1) & 0x7C00) | ((gr & 0x00F8) << 2) | (b >> 3)
// For white, gr = 0xFFFF, b = 0xFF: 0xF800 | 0x07E0 | 0x1F = 0xFFFF and 0x7C00 | 0x03E0 | 0x1F = 0x7FFF.
template <bool kTo555, bool kFromRgba>
void convert(const uint8_t* src, uint16_t* dst, size_t count) {
  const __m256i shuffle = greenRedThenBlue<kFromRgba>();
  const __m256i red = _mm256_set1_epi16(static_cast<short>(kTo555 ? 0x7C00 : 0xF800));
  const __m256i green = _mm256_set1_epi16(kTo555 ? 0x00F8 : 0x00FC);
  size_t x = 0;
  for (; x + 16 <= count; x += 16) {
    const __m256i a = _mm256_shuffle_epi8(load(src + 4 * x), shuffle);
    const __m256i b = _mm256_shuffle_epi8(load(src + 4 * x + 32), shuffle);
    const __m256i gr = _mm256_unpacklo_epi64(a, b);
    const __m256i blue = _mm256_unpackhi_epi64(a, b);
    __m256i r, g;
    if constexpr (kTo555) {
      r = _mm256_and_si256(_mm256_srli_epi16(gr, 1), red);
      g = _mm256_slli_epi16(_mm256_and_si256(gr, green), 2);
    } else {
      r = _mm256_and_si256(gr, red);
      g = _mm256_slli_epi16(_mm256_and_si256(gr, green), 3);
    }
    const __m256i pixels = _mm256_or_si256(_mm256_or_si256(r, g), _mm256_srli_epi16(blue, 3));
    store(dst + x, _mm256_permute4x64_epi64(pixels, 0xD8));
  }
  if (x < count) (kFromRgba ? rgbaRowTo16_sse2 : row32To16_sse2)(src + 4 * x, dst + x, count - x, kTo555);
}

}  // namespace

void row32To16_avx2(const uint8_t* src, uint16_t* dst, size_t count, bool to555) {
  if (to555) {
    convert<true, false>(src, dst, count);
  } else {
    convert<false, false>(src, dst, count);
  }
}

void rgbaRowTo16_avx2(const uint8_t* src, uint16_t* dst, size_t count, bool to555) {
  if (to555) {
    convert<true, true>(src, dst, count);
  } else {
    convert<false, true>(src, dst, count);
  }
}

// R, G, B, A -> B, G, R, 0: one byte shuffle for eight pixels.
void rgbaToBgrx_avx2(const uint8_t* src, uint8_t* dst, size_t count) {
  const __m256i shuffle = _mm256_setr_epi8(2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1, 2, 1, 0, -1, 6, 5, 4,
                                           -1, 10, 9, 8, -1, 14, 13, 12, -1);
  size_t x = 0;
  for (; x + 8 <= count; x += 8) store(dst + 4 * x, _mm256_shuffle_epi8(load(src + 4 * x), shuffle));
  if (x < count) rgbaToBgrx_sse2(src + 4 * x, dst + 4 * x, count - x);
}

}  // namespace vex::gdi
