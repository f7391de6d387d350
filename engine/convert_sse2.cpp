// The conversion and scaling kernels in SSE2 (part of every x86-64); tails go to the references.
#include <emmintrin.h>

#include <cstring>

#include "engine/convert_kernels.h"

namespace vexfx::engine {

namespace {

inline __m128i load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
inline __m128i set16(int v) { return _mm_set1_epi16(static_cast<short>(v)); }
inline __m128i set32(uint32_t v) { return _mm_set1_epi32(static_cast<int>(v)); }

// Eight 16-bit pixels widened to 8-bit channels in 16-bit lanes. A channel at the top of its field,
// times the right constant, keeps its high half as the bit-replicated value: red5 << 11 times 264 is
// red5 * 8.25 * 65536, and floor(v * 8.25) = (v << 3) | (v >> 2); green6 << 5 times 8320 is
// green6 * 4.0625 * 65536, and floor(v * 4.0625) = (v << 2) | (v >> 4).
template <bool kIn555>
inline void widen8(__m128i p, __m128i& r, __m128i& g, __m128i& b) {
  if constexpr (kIn555) {
    r = _mm_mulhi_epu16(_mm_and_si128(p, set16(0x7C00)), set16(528));
    g = _mm_mulhi_epu16(_mm_and_si128(p, set16(0x03E0)), set16(16896));
  } else {
    r = _mm_mulhi_epu16(_mm_and_si128(p, set16(0xF800)), set16(264));
    g = _mm_mulhi_epu16(_mm_and_si128(p, set16(0x07E0)), set16(8320));
  }
  b = _mm_mulhi_epu16(_mm_slli_epi16(p, 11), set16(264));
}

// Eight 16-bit pixels as 32 bytes c0 c1 c2 255 in two registers.
template <bool kIn555, bool kBgr>
inline void expand8(__m128i p, __m128i& first, __m128i& second) {
  __m128i r, g, b;
  widen8<kIn555>(p, r, g, b);
  const __m128i low = _mm_or_si128(kBgr ? b : r, _mm_slli_epi16(g, 8));  // c0 | c1 << 8
  const __m128i high = _mm_or_si128(kBgr ? r : b, set16(0xFF00));        // c2 | 255 << 8
  first = _mm_unpacklo_epi16(low, high);
  second = _mm_unpackhi_epi16(low, high);
}

template <bool kIn555, bool kBgr>
void expandRow(uint8_t* out, const uint8_t* in, size_t pixels) {
  size_t i = 0;
  for (; i + 8 <= pixels; i += 8) {
    __m128i a, b;
    expand8<kIn555, kBgr>(load(in + 2 * i), a, b);
    store(out + 4 * i, a);
    store(out + 4 * i + 16, b);
  }
  convertKernels_c().expand16(out + 4 * i, in + 2 * i, pixels - i, kIn555, kBgr);
}

void expand16_sse2(uint8_t* out, const uint8_t* in, size_t pixels, bool in555, bool outBgr) {
  if (in555) {
    outBgr ? expandRow<true, true>(out, in, pixels) : expandRow<true, false>(out, in, pixels);
  } else {
    outBgr ? expandRow<false, true>(out, in, pixels) : expandRow<false, false>(out, in, pixels);
  }
}

// Four 32-bit pixels to four 16-bit values in 32-bit lanes: each channel's top bits masked in place and
// moved to their field.
template <bool kBgr, bool kOut555>
inline __m128i pack4(__m128i x) {
  const __m128i c0 = _mm_and_si128(x, set32(0xF8));
  const __m128i c2 = _mm_and_si128(x, set32(0xF80000));
  const __m128i red = kBgr ? _mm_srli_epi32(c2, kOut555 ? 9 : 8) : _mm_slli_epi32(c0, kOut555 ? 7 : 8);
  const __m128i blue = kBgr ? _mm_srli_epi32(c0, 3) : _mm_srli_epi32(c2, 19);
  const __m128i green =
      kOut555 ? _mm_srli_epi32(_mm_and_si128(x, set32(0xF800)), 6) : _mm_srli_epi32(_mm_and_si128(x, set32(0xFC00)), 5);
  return _mm_or_si128(_mm_or_si128(red, green), blue);
}

// Values up to 0xFFFF through the signed pack: sign-extend the low half first.
inline __m128i packLow16(__m128i a, __m128i b) {
  return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16), _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
}

template <bool kBgr, bool kOut555>
void packRow(uint8_t* out, const uint8_t* in, size_t pixels) {
  size_t i = 0;
  for (; i + 8 <= pixels; i += 8) {
    const __m128i a = pack4<kBgr, kOut555>(load(in + 4 * i));
    const __m128i b = pack4<kBgr, kOut555>(load(in + 4 * i + 16));
    store(out + 2 * i, packLow16(a, b));
  }
  convertKernels_c().pack16(out + 2 * i, in + 4 * i, pixels - i, kBgr, kOut555);
}

void pack16_sse2(uint8_t* out, const uint8_t* in, size_t pixels, bool inBgr, bool out555) {
  if (inBgr) {
    out555 ? packRow<true, true>(out, in, pixels) : packRow<true, false>(out, in, pixels);
  } else {
    out555 ? packRow<false, true>(out, in, pixels) : packRow<false, false>(out, in, pixels);
  }
}

void swizzle32_sse2(uint8_t* out, const uint8_t* in, size_t pixels, bool swap) {
  const __m128i alpha = set32(0xFF000000);
  size_t i = 0;
  if (swap) {
    const __m128i keep = set32(0xFF00), low = set32(0xFF);
    for (; i + 4 <= pixels; i += 4) {
      const __m128i x = load(in + 4 * i);
      const __m128i c2 = _mm_and_si128(_mm_srli_epi32(x, 16), low);
      const __m128i c0 = _mm_slli_epi32(_mm_and_si128(x, low), 16);
      store(out + 4 * i, _mm_or_si128(_mm_or_si128(_mm_and_si128(x, keep), alpha), _mm_or_si128(c0, c2)));
    }
  } else {
    for (; i + 4 <= pixels; i += 4) store(out + 4 * i, _mm_or_si128(load(in + 4 * i), alpha));
  }
  convertKernels_c().swizzle32(out + 4 * i, in + 4 * i, pixels - i, swap);
}

void convert16_sse2(uint8_t* out, const uint8_t* in, size_t pixels, bool in555, bool out555) {
  if (in555 == out555) {
    std::memmove(out, in, 2 * pixels);
    return;
  }
  size_t i = 0;
  for (; i + 8 <= pixels; i += 8) {
    const __m128i p = load(in + 2 * i);
    __m128i q;
    if (in555) {
      q = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(p, set16(0x7FE0)), 1),
                       _mm_or_si128(_mm_and_si128(_mm_srli_epi16(p, 4), set16(0x20)), _mm_and_si128(p, set16(0x1F))));
    } else {
      q = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(p, 1), set16(0x7FE0)), _mm_and_si128(p, set16(0x1F)));
    }
    store(out + 2 * i, q);
  }
  convertKernels_c().convert16(out + 2 * i, in + 2 * i, pixels - i, in555, out555);
}

// The weight pair of taps k and k + 1 in every 32-bit lane, for pmaddwd.
inline __m128i weightPair(const int16_t* weights, size_t k) {
  return set32(static_cast<uint16_t>(weights[k]) | static_cast<uint32_t>(static_cast<uint16_t>(weights[k + 1])) << 16);
}

// Sixteen samples of two rows, interleaved a0 b0 a1 b1 ... and widened to 16 bits, times their weight
// pair, into four accumulators of four samples each.
inline void accumulate16(__m128i a, __m128i b, __m128i w, __m128i acc[4]) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_unpacklo_epi8(a, b), high = _mm_unpackhi_epi8(a, b);
  acc[0] = _mm_add_epi32(acc[0], _mm_madd_epi16(_mm_unpacklo_epi8(low, zero), w));
  acc[1] = _mm_add_epi32(acc[1], _mm_madd_epi16(_mm_unpackhi_epi8(low, zero), w));
  acc[2] = _mm_add_epi32(acc[2], _mm_madd_epi16(_mm_unpacklo_epi8(high, zero), w));
  acc[3] = _mm_add_epi32(acc[3], _mm_madd_epi16(_mm_unpackhi_epi8(high, zero), w));
}

// (s + 64) >> 7 of sixteen sums, stored as int16.
inline void storeFirstPass(int16_t* out, const __m128i acc[4]) {
  const __m128i half = set32(64);
  __m128i r[4];
  for (int j = 0; j < 4; ++j) r[j] = _mm_srai_epi32(_mm_add_epi32(acc[j], half), 7);
  store(out, _mm_packs_epi32(r[0], r[1]));
  store(out + 8, _mm_packs_epi32(r[2], r[3]));
}

void verticalPass32_sse2(int16_t* out, const uint8_t* const* rows, const int16_t* weights, size_t taps, size_t bytes) {
  size_t c = 0;
  for (; c + 16 <= bytes; c += 16) {
    __m128i acc[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    for (size_t k = 0; k < taps; k += 2)
      accumulate16(load(rows[k] + c), load(rows[k + 1] + c), weightPair(weights, k), acc);
    storeFirstPass(out + c, acc);
  }
  verticalPass32Columns_c(out, rows, weights, taps, c, bytes);
}

template <bool kIn555, bool kBgr>
void verticalRows16(int16_t* out, const uint8_t* const* rows, const int16_t* weights, size_t taps, size_t pixels) {
  size_t i = 0;
  for (; i + 8 <= pixels; i += 8) {
    __m128i acc[8];
    for (__m128i& a : acc) a = _mm_setzero_si128();
    for (size_t k = 0; k < taps; k += 2) {
      __m128i a0, a1, b0, b1;
      expand8<kIn555, kBgr>(load(rows[k] + 2 * i), a0, a1);
      expand8<kIn555, kBgr>(load(rows[k + 1] + 2 * i), b0, b1);
      const __m128i w = weightPair(weights, k);
      accumulate16(a0, b0, w, acc);
      accumulate16(a1, b1, w, acc + 4);
    }
    storeFirstPass(out + 4 * i, acc);
    storeFirstPass(out + 4 * i + 16, acc + 4);
  }
  verticalPass16Pixels_c(out, rows, weights, taps, i, pixels, kIn555, kBgr);
}

void verticalPass16_sse2(int16_t* out, const uint8_t* const* rows, const int16_t* weights, size_t taps, size_t pixels,
                         bool in555, bool outBgr) {
  if (in555) {
    outBgr ? verticalRows16<true, true>(out, rows, weights, taps, pixels)
           : verticalRows16<true, false>(out, rows, weights, taps, pixels);
  } else {
    outBgr ? verticalRows16<false, true>(out, rows, weights, taps, pixels)
           : verticalRows16<false, false>(out, rows, weights, taps, pixels);
  }
}

// One output pixel of the first horizontal pass: per tap pair, the 8 bytes a0 a1 a2 a3 b0 b1 b2 b3 of
// two neighbouring pixels become a0 b0 a1 b1 a2 b2 a3 b3 in 16-bit lanes, times w0 w1 w0 w1 ...
inline __m128i horizontalSums8(const uint8_t* in, const AxisTaps& taps, size_t i) {
  const __m128i zero = _mm_setzero_si128();
  const uint8_t* p = in + 4 * static_cast<size_t>(taps.first[i]);
  const int16_t* w = taps.pairs + i * taps.taps * 4;
  __m128i acc = _mm_setzero_si128();
  for (size_t k = 0; k < taps.taps; k += 2, p += 8, w += 8) {
    const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    const __m128i pairs = _mm_unpacklo_epi8(_mm_unpacklo_epi8(x, _mm_srli_si128(x, 4)), zero);
    acc = _mm_add_epi32(acc, _mm_madd_epi16(pairs, load(w)));
  }
  return _mm_srai_epi32(_mm_add_epi32(acc, set32(64)), 7);
}

void horizontalPass8_sse2(int16_t* out, const uint8_t* in, const AxisTaps& taps) {
  size_t i = 0;
  for (; i + 2 <= taps.outputs; i += 2) {
    store(out + 4 * i, _mm_packs_epi32(horizontalSums8(in, taps, i), horizontalSums8(in, taps, i + 1)));
  }
  horizontalPass8Outputs_c(out, in, taps, i, taps.outputs);
}

// One output pixel of the second horizontal pass: per tap pair, a0 a1 a2 a3 b0 b1 b2 b3 (16-bit) become
// a0 b0 a1 b1 a2 b2 a3 b3.
inline __m128i horizontalSums16(const int16_t* in, const AxisTaps& taps, size_t i) {
  const int16_t* p = in + 4 * static_cast<size_t>(taps.first[i]);
  const int16_t* w = taps.pairs + i * taps.taps * 4;
  __m128i acc = _mm_setzero_si128();
  for (size_t k = 0; k < taps.taps; k += 2, p += 8, w += 8) {
    const __m128i x = load(p);
    acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_unpacklo_epi16(x, _mm_srli_si128(x, 8)), load(w)));
  }
  return _mm_srai_epi32(_mm_add_epi32(acc, set32(1 << 20)), 21);
}

void horizontalPass16_sse2(uint8_t* out, const int16_t* in, const AxisTaps& taps) {
  size_t i = 0;
  for (; i + 4 <= taps.outputs; i += 4) {
    const __m128i a = _mm_packs_epi32(horizontalSums16(in, taps, i), horizontalSums16(in, taps, i + 1));
    const __m128i b = _mm_packs_epi32(horizontalSums16(in, taps, i + 2), horizontalSums16(in, taps, i + 3));
    store(out + 4 * i, _mm_packus_epi16(a, b));
  }
  horizontalPass16Outputs_c(out, in, taps, i, taps.outputs);
}

// pmulhrsw, (d * m + 2^14) >> 15, from the two halves of the 32-bit product d * m = high * 2^16 + low:
// 2 * high + ((low + 2^14) >> 15), where the last term, 0 .. 2, is ((low >> 14) + 1) >> 1 in 16 bits.
inline __m128i mulhrs(__m128i d, __m128i m) {
  const __m128i high = _mm_mulhi_epi16(d, m), low = _mm_mullo_epi16(d, m);
  const __m128i round = _mm_srli_epi16(_mm_add_epi16(_mm_srli_epi16(low, 14), set16(1)), 1);
  return _mm_add_epi16(_mm_slli_epi16(high, 1), round);
}

void blendRows_sse2(uint8_t* out, const int16_t* a, const int16_t* b, int32_t fraction, size_t samples) {
  const __m128i half = set16(64), m = set16(2 * fraction);
  size_t c = 0;
  if (fraction == 0) {
    for (; c + 16 <= samples; c += 16) {
      const __m128i t0 = _mm_srai_epi16(_mm_add_epi16(load(a + c), half), 7);
      const __m128i t1 = _mm_srai_epi16(_mm_add_epi16(load(a + c + 8), half), 7);
      store(out + c, _mm_packus_epi16(t0, t1));
    }
  } else {
    for (; c + 16 <= samples; c += 16) {
      const __m128i a0 = load(a + c), a1 = load(a + c + 8);
      const __m128i t0 = _mm_add_epi16(a0, mulhrs(_mm_sub_epi16(load(b + c), a0), m));
      const __m128i t1 = _mm_add_epi16(a1, mulhrs(_mm_sub_epi16(load(b + c + 8), a1), m));
      store(out + c,
            _mm_packus_epi16(_mm_srai_epi16(_mm_add_epi16(t0, half), 7), _mm_srai_epi16(_mm_add_epi16(t1, half), 7)));
    }
  }
  convertKernels_c().blendRows(out + c, a + c, b + c, fraction, samples - c);
}

}  // namespace

const ConvertKernels& convertKernels_sse2() {
  static const ConvertKernels table{"sse2",
                                    expand16_sse2,
                                    pack16_sse2,
                                    swizzle32_sse2,
                                    convert16_sse2,
                                    verticalPass32_sse2,
                                    verticalPass16_sse2,
                                    horizontalPass8_sse2,
                                    horizontalPass16_sse2,
                                    blendRows_sse2};
  return table;
}

}  // namespace vexfx::engine
