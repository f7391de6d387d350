// Screen blend, eight 16-bit lanes a step (SSE2 is part of every x86-64), a 4-pixel step for the tail.
// The same arithmetic as the AVX2 form (see there for the in-place green channel).
#include <emmintrin.h>

#include "raster/screen_blend.h"

namespace vexfx {

namespace {

inline __m128i set16(int value) { return _mm_set1_epi16(static_cast<short>(value)); }

inline __m128i blendLow(__m128i a, __m128i b) {
  const __m128i t = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(a, b), 5), set16(1));
  return _mm_subs_epu16(_mm_add_epi16(a, b), t);
}

template <bool kIs555>
inline __m128i blend8(__m128i f, __m128i o) {
  const __m128i mask5 = set16(0x1F);
  __m128i red, green;
  if constexpr (kIs555) {
    red = _mm_slli_epi16(
        blendLow(_mm_and_si128(_mm_srli_epi16(f, 10), mask5), _mm_and_si128(_mm_srli_epi16(o, 10), mask5)), 10);
    const __m128i greenA = _mm_and_si128(f, set16(0x03E0));
    const __m128i greenB = _mm_and_si128(o, set16(0x03E0));
    const __m128i greenB6 = _mm_and_si128(_mm_slli_epi16(o, 1), set16(0x07C0));
    const __m128i t = _mm_add_epi16(_mm_slli_epi16(_mm_mulhi_epu16(greenA, greenB6), 5), set16(0x0020));
    green = _mm_subs_epu16(_mm_add_epi16(greenA, greenB), t);
  } else {
    red = _mm_slli_epi16(blendLow(_mm_srli_epi16(f, 11), _mm_srli_epi16(o, 11)), 11);
    const __m128i greenA = _mm_and_si128(f, set16(0x07C0));
    const __m128i greenB = _mm_and_si128(o, set16(0x07C0));
    const __m128i greenB5 = _mm_and_si128(_mm_srli_epi16(o, 1), set16(0x03E0));
    const __m128i t = _mm_add_epi16(_mm_slli_epi16(_mm_mulhi_epu16(greenA, greenB5), 6), set16(0x0040));
    green = _mm_subs_epu16(_mm_add_epi16(greenA, greenB), t);
  }
  const __m128i blue = blendLow(_mm_and_si128(f, mask5), _mm_and_si128(o, mask5));
  return _mm_or_si128(_mm_or_si128(red, green), blue);
}

template <bool kIs555>
void blendSpan(uint16_t* frame, const uint16_t* other, size_t whole) {
  size_t i = 0;
  for (; i + 8 <= whole; i += 8) {
    const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frame + i));
    const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(other + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(frame + i), blend8<kIs555>(f, o));
  }
  if (i < whole) {  // one group of four left
    const __m128i f = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(frame + i));
    const __m128i o = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(other + i));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(frame + i), blend8<kIs555>(f, o));
  }
}

}  // namespace

void screenBlendSpan_sse2(uint16_t* frame, const uint16_t* other, size_t count, const PixelFormat16& format) {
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
