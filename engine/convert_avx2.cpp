// The conversion and scaling kernels in AVX2, compiled with -mavx2 alone; tails go to the references.
//
// Most AVX2 unpacks and packs work inside each 128-bit half: after an unpack the halves hold rows
// 0-3 | 8-11 and 4-7 | 12-15 of sixteen elements, and a pack of two such registers restores the order
// only within each half. Where the order matters a cross-half permute puts it right, as noted.
#include <immintrin.h>

#include <cstring>

#include "engine/convert_kernels.h"

namespace vexfx::engine {

namespace {

inline __m256i load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
inline void store(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
inline __m128i load128(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
// 16 bytes at `low` in the lower half, 16 bytes at `high` in the upper half.
inline __m256i load2(const void* low, const void* high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(load128(low)), load128(high), 1);
}
inline __m256i set16(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }
inline __m256i set32(uint32_t v) { return _mm256_set1_epi32(static_cast<int>(v)); }

// Sixteen 16-bit pixels widened to 8-bit channels in 16-bit lanes (the constants are explained in the
// SSE2 form: a channel at the top of its field times them keeps the replicated value as its high half).
template <bool kIn555>
inline void widen16(__m256i p, __m256i& r, __m256i& g, __m256i& b) {
  if constexpr (kIn555) {
    r = _mm256_mulhi_epu16(_mm256_and_si256(p, set16(0x7C00)), set16(528));
    g = _mm256_mulhi_epu16(_mm256_and_si256(p, set16(0x03E0)), set16(16896));
  } else {
    r = _mm256_mulhi_epu16(_mm256_and_si256(p, set16(0xF800)), set16(264));
    g = _mm256_mulhi_epu16(_mm256_and_si256(p, set16(0x07E0)), set16(8320));
  }
  b = _mm256_mulhi_epu16(_mm256_slli_epi16(p, 11), set16(264));
}

// Sixteen 16-bit pixels as 64 bytes c0 c1 c2 255, in order, in two registers.
template <bool kIn555, bool kBgr>
inline void expand16px(__m256i p, __m256i& first, __m256i& second) {
  __m256i r, g, b;
  widen16<kIn555>(p, r, g, b);
  const __m256i low = _mm256_or_si256(kBgr ? b : r, _mm256_slli_epi16(g, 8));
  const __m256i high = _mm256_or_si256(kBgr ? r : b, set16(0xFF00));
  const __m256i a = _mm256_unpacklo_epi16(low, high);  // pixels 0-3 | 8-11
  const __m256i c = _mm256_unpackhi_epi16(low, high);  // pixels 4-7 | 12-15
  first = _mm256_permute2x128_si256(a, c, 0x20);
  second = _mm256_permute2x128_si256(a, c, 0x31);
}

template <bool kIn555, bool kBgr>
void expandRow(uint8_t* out, const uint8_t* in, size_t pixels) {
  size_t i = 0;
  for (; i + 16 <= pixels; i += 16) {
    __m256i a, b;
    expand16px<kIn555, kBgr>(load(in + 2 * i), a, b);
    store(out + 4 * i, a);
    store(out + 4 * i + 32, b);
  }
  convertKernels_c().expand16(out + 4 * i, in + 2 * i, pixels - i, kIn555, kBgr);
}

void expand16_avx2(uint8_t* out, const uint8_t* in, size_t pixels, bool in555, bool outBgr) {
  if (in555) {
    outBgr ? expandRow<true, true>(out, in, pixels) : expandRow<true, false>(out, in, pixels);
  } else {
    outBgr ? expandRow<false, true>(out, in, pixels) : expandRow<false, false>(out, in, pixels);
  }
}

// Sixteen 32-bit pixels to sixteen 16-bit ones. A byte shuffle makes two words of every pixel, red and
// green as one word (green the low byte) and blue alone, so that each field is one mask or one shift
// away: RGB565 = (rg & 0xF800) | (rg & 0xFC) << 3 | b >> 3, RGB555 = (rg & 0xF800) >> 1 | (rg & 0xF8) << 2
// | b >> 3. For eight pixels per half the shuffle gives rg of 4 | b of 4; the 64-bit unpacks gather the
// rg words of both registers (pixels 0-3 8-11 | 4-7 12-15) and the b words likewise.
template <bool kBgr, bool kOut555>
void packRow(uint8_t* out, const uint8_t* in, size_t pixels) {
  const int8_t r = kBgr ? 2 : 0, b = kBgr ? 0 : 2;
  const __m256i split = _mm256_setr_epi8(1, r, 5, r + 4, 9, r + 8, 13, r + 12, b, -1, b + 4, -1, b + 8, -1, b + 12, -1,
                                         1, r, 5, r + 4, 9, r + 8, 13, r + 12, b, -1, b + 4, -1, b + 8, -1, b + 12, -1);
  size_t i = 0;
  for (; i + 16 <= pixels; i += 16) {
    const __m256i x = _mm256_shuffle_epi8(load(in + 4 * i), split);
    const __m256i y = _mm256_shuffle_epi8(load(in + 4 * i + 32), split);
    const __m256i rg = _mm256_unpacklo_epi64(x, y), blue = _mm256_srli_epi16(_mm256_unpackhi_epi64(x, y), 3);
    __m256i packed;
    if constexpr (kOut555) {
      packed = _mm256_or_si256(_mm256_srli_epi16(_mm256_and_si256(rg, set16(0xF800)), 1),
                               _mm256_slli_epi16(_mm256_and_si256(rg, set16(0xF8)), 2));
    } else {
      packed =
          _mm256_or_si256(_mm256_and_si256(rg, set16(0xF800)), _mm256_slli_epi16(_mm256_and_si256(rg, set16(0xFC)), 3));
    }
    // Quarters 0 2 1 3 put pixels 0-3 8-11 4-7 12-15 in order.
    store(out + 2 * i, _mm256_permute4x64_epi64(_mm256_or_si256(packed, blue), 0xD8));
  }
  convertKernels_c().pack16(out + 2 * i, in + 4 * i, pixels - i, kBgr, kOut555);
}

void pack16_avx2(uint8_t* out, const uint8_t* in, size_t pixels, bool inBgr, bool out555) {
  if (inBgr) {
    out555 ? packRow<true, true>(out, in, pixels) : packRow<true, false>(out, in, pixels);
  } else {
    out555 ? packRow<false, true>(out, in, pixels) : packRow<false, false>(out, in, pixels);
  }
}

void swizzle32_avx2(uint8_t* out, const uint8_t* in, size_t pixels, bool swap) {
  const __m256i alpha = set32(0xFF000000);
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15,  //
                                         2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
  size_t i = 0;
  if (swap) {
    for (; i + 8 <= pixels; i += 8) {
      store(out + 4 * i, _mm256_or_si256(_mm256_shuffle_epi8(load(in + 4 * i), order), alpha));
    }
  } else {
    for (; i + 8 <= pixels; i += 8) store(out + 4 * i, _mm256_or_si256(load(in + 4 * i), alpha));
  }
  convertKernels_c().swizzle32(out + 4 * i, in + 4 * i, pixels - i, swap);
}

void convert16_avx2(uint8_t* out, const uint8_t* in, size_t pixels, bool in555, bool out555) {
  if (in555 == out555) {
    std::memmove(out, in, 2 * pixels);
    return;
  }
  size_t i = 0;
  for (; i + 16 <= pixels; i += 16) {
    const __m256i p = load(in + 2 * i);
    __m256i q;
    if (in555) {
      q = _mm256_or_si256(
          _mm256_slli_epi16(_mm256_and_si256(p, set16(0x7FE0)), 1),
          _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(p, 4), set16(0x20)), _mm256_and_si256(p, set16(0x1F))));
    } else {
      q = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(p, 1), set16(0x7FE0)), _mm256_and_si256(p, set16(0x1F)));
    }
    store(out + 2 * i, q);
  }
  convertKernels_c().convert16(out + 2 * i, in + 2 * i, pixels - i, in555, out555);
}

inline __m256i weightPair(const int16_t* weights, size_t k) {
  return set32(static_cast<uint16_t>(weights[k]) | static_cast<uint32_t>(static_cast<uint16_t>(weights[k + 1])) << 16);
}

void verticalPass32_avx2(int16_t* out, const uint8_t* const* rows, const int16_t* weights, size_t taps, size_t bytes) {
  const __m256i zero = _mm256_setzero_si256(), half = set32(64);
  size_t c = 0;
  for (; c + 32 <= bytes; c += 32) {
    // acc[0] samples 0-3 | 16-19, acc[1] 4-7 | 20-23, acc[2] 8-11 | 24-27, acc[3] 12-15 | 28-31.
    __m256i acc[4] = {zero, zero, zero, zero};
    for (size_t k = 0; k < taps; k += 2) {
      const __m256i a = load(rows[k] + c), b = load(rows[k + 1] + c), w = weightPair(weights, k);
      const __m256i low = _mm256_unpacklo_epi8(a, b), high = _mm256_unpackhi_epi8(a, b);
      acc[0] = _mm256_add_epi32(acc[0], _mm256_madd_epi16(_mm256_unpacklo_epi8(low, zero), w));
      acc[1] = _mm256_add_epi32(acc[1], _mm256_madd_epi16(_mm256_unpackhi_epi8(low, zero), w));
      acc[2] = _mm256_add_epi32(acc[2], _mm256_madd_epi16(_mm256_unpacklo_epi8(high, zero), w));
      acc[3] = _mm256_add_epi32(acc[3], _mm256_madd_epi16(_mm256_unpackhi_epi8(high, zero), w));
    }
    for (__m256i& a : acc) a = _mm256_srai_epi32(_mm256_add_epi32(a, half), 7);
    const __m256i x = _mm256_packs_epi32(acc[0], acc[1]);  // samples 0-7 | 16-23
    const __m256i y = _mm256_packs_epi32(acc[2], acc[3]);  // samples 8-15 | 24-31
    store(out + c, _mm256_permute2x128_si256(x, y, 0x20));
    store(out + c + 16, _mm256_permute2x128_si256(x, y, 0x31));
  }
  verticalPass32Columns_c(out, rows, weights, taps, c, bytes);
}

// Per lane: the bytes a0 a1 a2 a3 b0 b1 b2 b3 of two neighbouring pixels as a0 b0 a1 b1 a2 b2 a3 b3 in
// 16-bit lanes (the other eight bytes of the load are not used).
inline __m256i pairBytes() {
  return _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1,  //
                          0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
}
// Per lane: a0 a1 a2 a3 b0 b1 b2 b3 in 16 bits as a0 b0 a1 b1 a2 b2 a3 b3.
inline __m256i pairWords() {
  return _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,  //
                          0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
}

// Two output pixels i and j of the first horizontal pass, i in the lower half and j in the upper.
// Each 16-byte load reads two pixels past the tap pair, inside the slack.
inline __m256i horizontalSums8(const uint8_t* in, const AxisTaps& taps, size_t i, size_t j, __m256i shuffle) {
  const uint8_t* p = in + 4 * static_cast<size_t>(taps.first[i]);
  const uint8_t* q = in + 4 * static_cast<size_t>(taps.first[j]);
  const int16_t* wp = taps.pairs + i * taps.taps * 4;
  const int16_t* wq = taps.pairs + j * taps.taps * 4;
  __m256i acc = _mm256_setzero_si256();
  for (size_t k = 0; k < taps.taps; k += 2, p += 8, q += 8, wp += 8, wq += 8) {
    acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_shuffle_epi8(load2(p, q), shuffle), load2(wp, wq)));
  }
  return _mm256_srai_epi32(_mm256_add_epi32(acc, set32(64)), 7);
}

void horizontalPass8_avx2(int16_t* out, const uint8_t* in, const AxisTaps& taps) {
  const __m256i shuffle = pairBytes();
  size_t i = 0;
  for (; i + 4 <= taps.outputs; i += 4) {
    // Pixels i | i + 2 and i + 1 | i + 3: the pack gives i, i + 1 | i + 2, i + 3, in order.
    const __m256i a = horizontalSums8(in, taps, i, i + 2, shuffle);
    const __m256i b = horizontalSums8(in, taps, i + 1, i + 3, shuffle);
    store(out + 4 * i, _mm256_packs_epi32(a, b));
  }
  horizontalPass8Outputs_c(out, in, taps, i, taps.outputs);
}

inline __m256i horizontalSums16(const int16_t* in, const AxisTaps& taps, size_t i, size_t j, __m256i shuffle) {
  const int16_t* p = in + 4 * static_cast<size_t>(taps.first[i]);
  const int16_t* q = in + 4 * static_cast<size_t>(taps.first[j]);
  const int16_t* wp = taps.pairs + i * taps.taps * 4;
  const int16_t* wq = taps.pairs + j * taps.taps * 4;
  __m256i acc = _mm256_setzero_si256();
  for (size_t k = 0; k < taps.taps; k += 2, p += 8, q += 8, wp += 8, wq += 8) {
    acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_shuffle_epi8(load2(p, q), shuffle), load2(wp, wq)));
  }
  return _mm256_srai_epi32(_mm256_add_epi32(acc, set32(1 << 20)), 21);
}

void horizontalPass16_avx2(uint8_t* out, const int16_t* in, const AxisTaps& taps) {
  const __m256i shuffle = pairWords();
  size_t i = 0;
  for (; i + 8 <= taps.outputs; i += 8) {
    const __m256i x = _mm256_packs_epi32(horizontalSums16(in, taps, i, i + 2, shuffle),
                                         horizontalSums16(in, taps, i + 1, i + 3, shuffle));  // i..i+1 | i+2..i+3
    const __m256i y = _mm256_packs_epi32(horizontalSums16(in, taps, i + 4, i + 6, shuffle),
                                         horizontalSums16(in, taps, i + 5, i + 7, shuffle));  // i+4..i+5 | i+6..i+7
    // packus: i..i+1 i+4..i+5 | i+2..i+3 i+6..i+7; quarters 0 2 1 3 put them in order.
    store(out + 4 * i, _mm256_permute4x64_epi64(_mm256_packus_epi16(x, y), 0xD8));
  }
  horizontalPass16Outputs_c(out, in, taps, i, taps.outputs);
}

void blendRows_avx2(uint8_t* out, const int16_t* a, const int16_t* b, int32_t fraction, size_t samples) {
  const __m256i half = set16(64), m = set16(2 * fraction);
  size_t c = 0;
  if (fraction == 0) {
    for (; c + 32 <= samples; c += 32) {
      const __m256i t0 = _mm256_srai_epi16(_mm256_add_epi16(load(a + c), half), 7);
      const __m256i t1 = _mm256_srai_epi16(_mm256_add_epi16(load(a + c + 16), half), 7);
      store(out + c, _mm256_permute4x64_epi64(_mm256_packus_epi16(t0, t1), 0xD8));
    }
  } else {
    for (; c + 32 <= samples; c += 32) {
      const __m256i a0 = load(a + c), a1 = load(a + c + 16);
      const __m256i t0 = _mm256_add_epi16(a0, _mm256_mulhrs_epi16(_mm256_sub_epi16(load(b + c), a0), m));
      const __m256i t1 = _mm256_add_epi16(a1, _mm256_mulhrs_epi16(_mm256_sub_epi16(load(b + c + 16), a1), m));
      const __m256i packed = _mm256_packus_epi16(_mm256_srai_epi16(_mm256_add_epi16(t0, half), 7),
                                                 _mm256_srai_epi16(_mm256_add_epi16(t1, half), 7));
      store(out + c, _mm256_permute4x64_epi64(packed, 0xD8));
    }
  }
  convertKernels_c().blendRows(out + c, a + c, b + c, fraction, samples - c);
}

}  // namespace

const ConvertKernels& convertKernels_avx2() {
  // A 16-bit source is scaled down by its vertical pass only when a caller hands large 16-bit frames;
  // the SSE2 form serves.
  static const ConvertKernels table{"avx2",
                                    expand16_avx2,
                                    pack16_avx2,
                                    swizzle32_avx2,
                                    convert16_avx2,
                                    verticalPass32_avx2,
                                    convertKernels_sse2().verticalPass16,
                                    horizontalPass8_avx2,
                                    horizontalPass16_avx2,
                                    blendRows_avx2};
  return table;
}

}  // namespace vexfx::engine
