// Scaled rows, eight destination pixels a step with byte shuffles (compiled alone with -mssse3).
#include <tmmintrin.h>

#include "directdraw/row_kernels.h"

namespace vex {

namespace {

inline __m128i loadPixels(const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// One block of `Rows` rows with `Loads` loads each; the shuffles stay in registers across the rows.
template <int Loads, int Rows>
inline void sampleBlock(uint16_t* const (&outRows)[Rows], const uint16_t* const (&sourceRows)[Rows],
                        const SampleBlock& block, size_t at) {
  __m128i shuffle[Loads];
  for (int j = 0; j < Loads; ++j) shuffle[j] = _mm_load_si128(reinterpret_cast<const __m128i*>(block.shuffle[j]));
  for (int r = 0; r < Rows; ++r) {
    const uint16_t* s = sourceRows[r] + block.firstColumn;
    __m128i pixels = _mm_shuffle_epi8(loadPixels(s), shuffle[0]);
    for (int j = 1; j < Loads; ++j) pixels = _mm_or_si128(pixels, _mm_shuffle_epi8(loadPixels(s + 8 * j), shuffle[j]));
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
  for (size_t b = 0; b < blockCount; ++b) {
    const SampleBlock& block = blocks[b];
    const size_t at = b * kSampleBlockPixels;
    switch (block.loads) {
      case 1:
        sampleBlock<1, Rows>(outRows, sourceRows, block, at);
        break;
      case 2:
        sampleBlock<2, Rows>(outRows, sourceRows, block, at);
        break;
      case 3:
        sampleBlock<3, Rows>(outRows, sourceRows, block, at);
        break;
      case 4:
        sampleBlock<4, Rows>(outRows, sourceRows, block, at);
        break;
      default:  // pixel by pixel
        for (int r = 0; r < Rows; ++r) {
          for (size_t k = at; k < at + kSampleBlockPixels; ++k) outRows[r][k] = sourceRows[r][columnOf[k]];
        }
        break;
    }
  }
  for (int r = 0; r < Rows; ++r) {
    for (size_t i = blockCount * kSampleBlockPixels; i < span; ++i) outRows[r][i] = sourceRows[r][columnOf[i]];
  }
}

}  // namespace

void sampleRows_ssse3(uint16_t* const* outRows, const uint16_t* const* sourceRows, size_t rows, const int32_t* columnOf,
                      const SampleBlock* blocks, size_t span) {
  constexpr size_t kGroup = 4;
  size_t r = 0;
  for (; r + kGroup <= rows; r += kGroup) sampleRowGroup<kGroup>(outRows + r, sourceRows + r, columnOf, blocks, span);
  for (; r < rows; ++r) sampleRowGroup<1>(outRows + r, sourceRows + r, columnOf, blocks, span);
}

}  // namespace vex
