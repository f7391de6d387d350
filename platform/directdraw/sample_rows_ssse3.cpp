// Scaled rows, eight destination pixels a step with byte shuffles (compiled alone with -mssse3).
#include <tmmintrin.h>

#include "directdraw/row_kernels.h"

namespace vex {

namespace {

// Unaligned, since a window can start at any source column.
inline __m128i loadPixels(const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// One block down the rows of a group with `Loads` loads each; the shuffles stay in registers across the
// rows.
template <int Loads>
inline void sampleBlock(const SampleRowGroup& group, const SampleBlock& block, size_t at) {
  __m128i shuffle[Loads];
  // The aligned load relies on SampleBlock being alignas(16) with shuffle as its first member; a
  // small field placed in front of it could make this fault.
  for (int j = 0; j < Loads; ++j) shuffle[j] = _mm_load_si128(reinterpret_cast<const __m128i*>(block.shuffle[j]));
  for (int r = 0; r < group.rows; ++r) {
    const uint16_t* s = group.source[r] + block.firstColumn;
    __m128i pixels = _mm_shuffle_epi8(loadPixels(s), shuffle[0]);
    // A shuffle byte of 0x80 yields zero, so each OR adds only the pixels found in that load. With
    // columns 0, 2, 3, 4, 6, 7, 8, 10 the first load gives six pixels and the second the last two.
    for (int j = 1; j < Loads; ++j) pixels = _mm_or_si128(pixels, _mm_shuffle_epi8(loadPixels(s + 8 * j), shuffle[j]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(group.out[r] + at), pixels);
  }
}

void sampleRowGroup(const SampleRowGroup& group, const int32_t* columnOf, const SampleBlock* blocks, size_t span) {
  const size_t blockCount = span / kSampleBlockPixels;
  for (size_t b = 0; b < blockCount; ++b) {
    const SampleBlock& block = blocks[b];
    const size_t at = b * kSampleBlockPixels;
    // The load count becomes a template argument, which fixes the inner loop's length at compile
    // time. A block marked by planSampleBlocks has loads 0 and so lands in the default case.
    switch (block.loads) {
      case 1:
        sampleBlock<1>(group, block, at);
        break;
      case 2:
        sampleBlock<2>(group, block, at);
        break;
      case 3:
        sampleBlock<3>(group, block, at);
        break;
      case 4:
        sampleBlock<4>(group, block, at);
        break;
      default:  // pixel by pixel
        for (int r = 0; r < group.rows; ++r) {
          for (size_t k = at; k < at + kSampleBlockPixels; ++k) group.out[r][k] = group.source[r][columnOf[k]];
        }
        break;
    }
  }
  // The fewer than eight pixels after the last whole block have no plan and go through columnOf.
  for (int r = 0; r < group.rows; ++r) {
    for (size_t i = blockCount * kSampleBlockPixels; i < span; ++i) group.out[r][i] = group.source[r][columnOf[i]];
  }
}

}  // namespace

void sampleRows_ssse3(uint16_t* const* outRows, const uint16_t* const* sourceRows, size_t rows, const int32_t* columnOf,
                      const SampleBlock* blocks, size_t span) {
  // For 40 rows the groups hold 16, 16 and 8. The loop condition keeps first below rows, which
  // SampleRowGroup::at needs because it subtracts them unsigned.
  for (size_t first = 0; first < rows; first += SampleRowGroup::kMaxRows) {
    sampleRowGroup(SampleRowGroup::at(outRows, sourceRows, rows, first), columnOf, blocks, span);
  }
}

}  // namespace vex
