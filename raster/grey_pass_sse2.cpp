// GreyPass, eight 16-bit lanes a step (SSE2 is part of every x86-64), a four-value step for the tail.
#include <emmintrin.h>

#include "raster/grey_pass.h"

namespace vexfx {

namespace {

struct GreyLanes {
  __m128i redMask, greenMask, blueMask;
  __m128i redShift, greenShift;  // shift counts in the low 64 bits
  __m128i redWeight, greenWeight, blueWeight;
};

// Mask, shift each lane down to five bits, multiply keeping the low 16 bits, add, shift right by 8.
inline __m128i grey(__m128i p, const GreyLanes& l) {
  const __m128i red = _mm_srl_epi16(_mm_and_si128(p, l.redMask), l.redShift);
  const __m128i green = _mm_srl_epi16(_mm_and_si128(p, l.greenMask), l.greenShift);
  const __m128i blue = _mm_and_si128(p, l.blueMask);
  const __m128i sum =
      _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(red, l.redWeight), _mm_mullo_epi16(green, l.greenWeight)),
                    _mm_mullo_epi16(blue, l.blueWeight));
  return _mm_srli_epi16(sum, 8);
}

}  // namespace

void greyPass_sse2(uint16_t* values, size_t count, const PixelFormat16& format) {
  const GreyLanes l{_mm_set1_epi16(static_cast<short>(format.redMask)),
                    _mm_set1_epi16(static_cast<short>(format.greenMask)),
                    _mm_set1_epi16(0x001F),
                    _mm_cvtsi32_si128(format.redShift),
                    _mm_cvtsi32_si128(format.greenShift),
                    _mm_set1_epi16(76),
                    _mm_set1_epi16(151),
                    _mm_set1_epi16(28)};
  const size_t whole = count & ~size_t{3};
  size_t i = 0;
  for (; i + 8 <= whole; i += 8) {
    __m128i* at = reinterpret_cast<__m128i*>(values + i);
    _mm_storeu_si128(at, grey(_mm_loadu_si128(at), l));
  }
  if (i < whole) {  // one group of four left
    __m128i* at = reinterpret_cast<__m128i*>(values + i);
    _mm_storel_epi64(at, grey(_mm_loadl_epi64(at), l));
  }
}

}  // namespace vexfx
