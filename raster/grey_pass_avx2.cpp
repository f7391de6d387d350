// GreyPass, sixteen 16-bit lanes a step; compiled alone with -mavx2 and chosen only when the processor has
// AVX2. The tail goes to the SSE2 form.
#include <immintrin.h>

#include "raster/grey_pass.h"

namespace vexfx {

void greyPass_avx2(uint16_t* values, size_t count, const PixelFormat16& format) {
  const __m256i redMask = _mm256_set1_epi16(static_cast<short>(format.redMask));
  const __m256i greenMask = _mm256_set1_epi16(static_cast<short>(format.greenMask));
  const __m256i blueMask = _mm256_set1_epi16(0x001F);
  // The layout is known only at run time, so the shifts take their count from a register; one
  // count serves all sixteen lanes.
  const __m128i redShift = _mm_cvtsi32_si128(format.redShift);
  const __m128i greenShift = _mm_cvtsi32_si128(format.greenShift);
  const __m256i redWeight = _mm256_set1_epi16(76);
  const __m256i greenWeight = _mm256_set1_epi16(151);
  const __m256i blueWeight = _mm256_set1_epi16(28);
  // Rounded down to a multiple of four, so the last one to three values stay raw as in the
  // reference. A count of 23 gives 20: one step of sixteen here, then four values for the tail.
  const size_t whole = count & ~size_t{3};
  size_t i = 0;
  for (; i + 16 <= whole; i += 16) {
    __m256i* at = reinterpret_cast<__m256i*>(values + i);
    const __m256i p = _mm256_loadu_si256(at);
    const __m256i red = _mm256_srl_epi16(_mm256_and_si256(p, redMask), redShift);
    const __m256i green = _mm256_srl_epi16(_mm256_and_si256(p, greenMask), greenShift);
    const __m256i blue = _mm256_and_si256(p, blueMask);
    // The low 16 bits hold the full sum: white gives 255 x 31 = 7905, which the shift by 8 turns
    // into 30.
    const __m256i sum =
        _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(red, redWeight), _mm256_mullo_epi16(green, greenWeight)),
                         _mm256_mullo_epi16(blue, blueWeight));
    _mm256_storeu_si256(at, _mm256_srli_epi16(sum, 8));
  }
  // What is left is 4, 8 or 12 values, so the callee's own rounding to four drops nothing.
  if (i < whole) greyPass_sse2(values + i, whole - i, format);
}

}  // namespace vexfx
