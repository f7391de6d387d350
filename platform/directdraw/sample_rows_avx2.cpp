// Scaled rows, two blocks of eight destination pixels a step (compiled alone with -mavx2). The byte
// shuffle works within each 128-bit half, so the low half takes one block's window and the high half
// the next block's.
#include <immintrin.h>

#include "directdraw/row_kernels.h"

namespace vex {

namespace {

// Not std::min and std::max: an unoptimised build would emit them here out of line, compiled with -mavx2,
// for the linker to pick for every other caller.
inline int32_t smaller(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t larger(int32_t a, int32_t b) { return a > b ? a : b; }

inline __m128i load128(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

inline __m256i loadPair(const uint16_t* low, const uint16_t* high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(load128(low)), load128(high), 1);
}

// Blocks b and b + 1 of `Rows` rows, `Loads` loads each (the block that needs fewer repeats its last
// load, whose shuffle for the extra loads is all 0x80 and adds nothing).
template <int Loads, int Rows>
inline void samplePair(uint16_t* const (&outRows)[Rows], const uint16_t* const (&sourceRows)[Rows],
                       const SampleBlock& first, const SampleBlock& second, size_t at) {
  __m256i shuffle[Loads];
  int32_t firstOffset[Loads], secondOffset[Loads];
  for (int j = 0; j < Loads; ++j) {
    shuffle[j] =
        _mm256_inserti128_si256(_mm256_castsi128_si256(load128(first.shuffle[j])), load128(second.shuffle[j]), 1);
    firstOffset[j] = first.firstColumn + 8 * smaller(j, first.loads - 1);
    secondOffset[j] = second.firstColumn + 8 * smaller(j, second.loads - 1);
  }
  for (int r = 0; r < Rows; ++r) {
    const uint16_t* s = sourceRows[r];
    __m256i pixels = _mm256_shuffle_epi8(loadPair(s + firstOffset[0], s + secondOffset[0]), shuffle[0]);
    for (int j = 1; j < Loads; ++j) {
      pixels =
          _mm256_or_si256(pixels, _mm256_shuffle_epi8(loadPair(s + firstOffset[j], s + secondOffset[j]), shuffle[j]));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(outRows[r] + at), pixels);
  }
}

template <int Rows>
inline void sampleOne(uint16_t* const (&outRows)[Rows], const uint16_t* const (&sourceRows)[Rows],
                      const int32_t* columnOf, const SampleBlock& block, size_t at) {
  if (block.firstColumn < 0) {
    for (int r = 0; r < Rows; ++r) {
      for (size_t k = at; k < at + kSampleBlockPixels; ++k) outRows[r][k] = sourceRows[r][columnOf[k]];
    }
    return;
  }
  for (int r = 0; r < Rows; ++r) {
    const uint16_t* s = sourceRows[r] + block.firstColumn;
    __m128i pixels = _mm_setzero_si128();
    for (int j = 0; j < block.loads; ++j) {
      pixels = _mm_or_si128(pixels, _mm_shuffle_epi8(load128(s + 8 * j), load128(block.shuffle[j])));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(outRows[r] + at), pixels);
  }
}

template <int Rows>
void sampleRowGroup(uint16_t* const* outRowList, const uint16_t* const* sourceRowList, const int32_t* columnOf,
                    const SampleBlock* blocks, size_t span) {
  // Local copies: the vector stores may alias anything, which would reload the row pointers every block.
  uint16_t* outRows[Rows];
  const uint16_t* sourceRows[Rows];
  for (int r = 0; r < Rows; ++r) {
    outRows[r] = outRowList[r];
    sourceRows[r] = sourceRowList[r];
  }
  const size_t blockCount = span / kSampleBlockPixels;
  size_t b = 0;
  for (; b + 2 <= blockCount; b += 2) {
    const SampleBlock& first = blocks[b];
    const SampleBlock& second = blocks[b + 1];
    const size_t at = b * kSampleBlockPixels;
    if (first.firstColumn < 0 || second.firstColumn < 0) {
      sampleOne<Rows>(outRows, sourceRows, columnOf, first, at);
      sampleOne<Rows>(outRows, sourceRows, columnOf, second, at + kSampleBlockPixels);
      continue;
    }
    switch (larger(first.loads, second.loads)) {
      case 1:
        samplePair<1, Rows>(outRows, sourceRows, first, second, at);
        break;
      case 2:
        samplePair<2, Rows>(outRows, sourceRows, first, second, at);
        break;
      case 3:
        samplePair<3, Rows>(outRows, sourceRows, first, second, at);
        break;
      default:
        samplePair<4, Rows>(outRows, sourceRows, first, second, at);
        break;
    }
  }
  if (b < blockCount) sampleOne<Rows>(outRows, sourceRows, columnOf, blocks[b], b * kSampleBlockPixels);
  for (int r = 0; r < Rows; ++r) {
    for (size_t i = blockCount * kSampleBlockPixels; i < span; ++i) outRows[r][i] = sourceRows[r][columnOf[i]];
  }
}

}  // namespace

void sampleRows_avx2(uint16_t* const* outRows, const uint16_t* const* sourceRows, size_t rows, const int32_t* columnOf,
                     const SampleBlock* blocks, size_t span) {
  constexpr size_t kGroup = 4;
  size_t r = 0;
  for (; r + kGroup <= rows; r += kGroup) sampleRowGroup<kGroup>(outRows + r, sourceRows + r, columnOf, blocks, span);
  for (; r < rows; ++r) sampleRowGroup<1>(outRows + r, sourceRows + r, columnOf, blocks, span);
}

}  // namespace vex
