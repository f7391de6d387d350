// Screen blend, eight 16-bit lanes a step (SSE2 is part of every x86-64), a 4-pixel step for the tail.
#include <emmintrin.h>

#include "raster/screen_blend.h"

namespace vexfx {

namespace {

struct Lanes {
  __m128i redMask, greenMask, blueMask, one;
  __m128i redShift, greenShift, blueShift;  // shift counts in the low 64 bits
};

// One channel of eight pixels: mask, shift down to 5 bits, (a*b >> 5) + 1 subtracted with unsigned
// saturation from a + b, shifted back. The product of two 5-bit values is at most 961: no lane overflows.
inline __m128i channel(__m128i f, __m128i o, __m128i mask, __m128i shift, __m128i one) {
  const __m128i a = _mm_srl_epi16(_mm_and_si128(f, mask), shift);
  const __m128i b = _mm_srl_epi16(_mm_and_si128(o, mask), shift);
  const __m128i t = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(a, b), 5), one);
  return _mm_sll_epi16(_mm_subs_epu16(_mm_add_epi16(a, b), t), shift);
}

inline __m128i blend(__m128i f, __m128i o, const Lanes& l) {
  return _mm_add_epi16(_mm_add_epi16(channel(f, o, l.redMask, l.redShift, l.one),
                                     channel(f, o, l.greenMask, l.greenShift, l.one)),
                       channel(f, o, l.blueMask, l.blueShift, l.one));
}

}  // namespace

void screenBlendSpan_sse2(uint16_t* frame, const uint16_t* other, size_t count, const PixelFormat16& format) {
  const Lanes l{_mm_set1_epi16(static_cast<short>(format.redMask)),
                _mm_set1_epi16(static_cast<short>(format.greenMask)),
                _mm_set1_epi16(static_cast<short>(format.blueMask)),
                _mm_set1_epi16(1),
                _mm_cvtsi32_si128(format.redShift),
                _mm_cvtsi32_si128(format.greenShift),
                _mm_cvtsi32_si128(format.blueShift)};
  const size_t whole = count & ~size_t{3};
  size_t i = 0;
  for (; i + 8 <= whole; i += 8) {
    const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frame + i));
    const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(other + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(frame + i), blend(f, o, l));
  }
  if (i < whole) {  // one group of four left
    const __m128i f = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(frame + i));
    const __m128i o = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(other + i));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(frame + i), blend(f, o, l));
  }
}

}  // namespace vexfx
