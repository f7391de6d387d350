// Screen blend, sixteen 16-bit lanes a step; compiled alone with -mavx2 and chosen only when the
// processor has AVX2. The tail goes to the SSE2 form.
//
// Each layout has its own instance so that every shift is an immediate (a shift by a register count
// costs two micro-ops). Channels that sit in the middle of the word are kept in place: with
// A = a << s and B' = b << (11 - s), mulhi(A, B') = (a * b << 11) >> 16 = (a * b) >> 5, the blend's t - 1,
// without shifting either channel down first. Example, RGB565 green (s = 6): a = b = 31 gives
// A = 0x07C0, B' = 0x03E0, mulhi = (1984 * 992) >> 16 = 30 = 961 >> 5.
#include <immintrin.h>

#include "raster/screen_blend.h"

namespace vexfx {

namespace {

inline __m256i set16(int value) { return _mm256_set1_epi16(static_cast<short>(value)); }

// A channel whose 5-bit values are a, b (already shifted down): t = (a * b >> 5) + 1, a + b - t saturated.
inline __m256i blendLow(__m256i a, __m256i b) {
  const __m256i t = _mm256_add_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(a, b), 5), set16(1));
  return _mm256_subs_epu16(_mm256_add_epi16(a, b), t);
}

template <bool kIs555>
inline __m256i blend16(__m256i f, __m256i o) {
  const __m256i mask5 = set16(0x1F);
  __m256i red, green;
  if constexpr (kIs555) {
    const __m256i a = _mm256_and_si256(_mm256_srli_epi16(f, 10), mask5);
    const __m256i b = _mm256_and_si256(_mm256_srli_epi16(o, 10), mask5);
    red = _mm256_slli_epi16(blendLow(a, b), 10);
    const __m256i greenA = _mm256_and_si256(f, set16(0x03E0));          // a << 5
    const __m256i greenB = _mm256_and_si256(o, set16(0x03E0));          // b << 5
    const __m256i greenB6 = _mm256_and_si256(_mm256_slli_epi16(o, 1), set16(0x07C0));  // b << 6
    const __m256i t = _mm256_add_epi16(_mm256_slli_epi16(_mm256_mulhi_epu16(greenA, greenB6), 5), set16(0x0020));
    green = _mm256_subs_epu16(_mm256_add_epi16(greenA, greenB), t);
  } else {
    // Red fills the top five bits: shifting down needs no mask.
    red = _mm256_slli_epi16(blendLow(_mm256_srli_epi16(f, 11), _mm256_srli_epi16(o, 11)), 11);
    // Green keeps its upper five bits in place (mask 0x07C0), so bit 5 of the result is always 0.
    const __m256i greenA = _mm256_and_si256(f, set16(0x07C0));          // a << 6
    const __m256i greenB = _mm256_and_si256(o, set16(0x07C0));          // b << 6
    const __m256i greenB5 = _mm256_and_si256(_mm256_srli_epi16(o, 1), set16(0x03E0));  // b << 5
    const __m256i t = _mm256_add_epi16(_mm256_slli_epi16(_mm256_mulhi_epu16(greenA, greenB5), 6), set16(0x0040));
    green = _mm256_subs_epu16(_mm256_add_epi16(greenA, greenB), t);
  }
  const __m256i blue = blendLow(_mm256_and_si256(f, mask5), _mm256_and_si256(o, mask5));
  return _mm256_or_si256(_mm256_or_si256(red, green), blue);
}

template <bool kIs555>
void blendSpan(uint16_t* frame, const uint16_t* other, size_t whole) {
  size_t i = 0;
  for (; i + 16 <= whole; i += 16) {
    const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(frame + i));
    const __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(other + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(frame + i), blend16<kIs555>(f, o));
  }
  if (i < whole) screenBlendSpan_sse2(frame + i, other + i, whole - i, kIs555 ? kFormat555 : kFormat565);
}

}  // namespace

void screenBlendSpan_avx2(uint16_t* frame, const uint16_t* other, size_t count, const PixelFormat16& format) {
  const size_t whole = count & ~size_t{3};
  if (isFormat(format, kFormat565)) {
    blendSpan<false>(frame, other, whole);
  } else if (isFormat(format, kFormat555)) {
    blendSpan<true>(frame, other, whole);
  } else {
    screenBlendSpan_c(frame, other, count, format);
  }
}

}  // namespace vexfx
