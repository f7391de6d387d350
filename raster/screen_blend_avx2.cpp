// Screen blend, sixteen 16-bit lanes a step; compiled alone with -mavx2 and chosen only when the
// processor has AVX2. The tail goes to the SSE2 form.
#include <immintrin.h>

#include "raster/screen_blend.h"

namespace vexfx {

namespace {

inline __m256i channel(__m256i f, __m256i o, __m256i mask, __m128i shift, __m256i one) {
  const __m256i a = _mm256_srl_epi16(_mm256_and_si256(f, mask), shift);
  const __m256i b = _mm256_srl_epi16(_mm256_and_si256(o, mask), shift);
  const __m256i t = _mm256_add_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(a, b), 5), one);
  return _mm256_sll_epi16(_mm256_subs_epu16(_mm256_add_epi16(a, b), t), shift);
}

}  // namespace

void screenBlendSpan_avx2(uint16_t* frame, const uint16_t* other, size_t count, const PixelFormat16& format) {
  const __m256i redMask = _mm256_set1_epi16(static_cast<short>(format.redMask));
  const __m256i greenMask = _mm256_set1_epi16(static_cast<short>(format.greenMask));
  const __m256i blueMask = _mm256_set1_epi16(static_cast<short>(format.blueMask));
  const __m256i one = _mm256_set1_epi16(1);
  const __m128i redShift = _mm_cvtsi32_si128(format.redShift);
  const __m128i greenShift = _mm_cvtsi32_si128(format.greenShift);
  const __m128i blueShift = _mm_cvtsi32_si128(format.blueShift);
  const size_t whole = count & ~size_t{3};
  size_t i = 0;
  for (; i + 16 <= whole; i += 16) {
    const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(frame + i));
    const __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(other + i));
    const __m256i r = _mm256_add_epi16(_mm256_add_epi16(channel(f, o, redMask, redShift, one),
                                                        channel(f, o, greenMask, greenShift, one)),
                                       channel(f, o, blueMask, blueShift, one));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(frame + i), r);
  }
  if (i < whole) screenBlendSpan_sse2(frame + i, other + i, whole - i, format);
}

}  // namespace vexfx
