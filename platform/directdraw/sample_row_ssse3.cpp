// Scaled rows, eight destination pixels a step with byte shuffles (compiled alone with -mssse3).
#include <tmmintrin.h>

#include "directdraw/sample_row.h"

namespace vex {

void sampleRow_ssse3(uint16_t* out, const uint16_t* sourceRow, const int32_t* columnOf, const SampleBlock* blocks,
                     size_t span) {
  const size_t blockCount = span / kSampleBlockPixels;
  for (size_t b = 0; b < blockCount; ++b) {
    const SampleBlock& block = blocks[b];
    uint16_t* o = out + b * kSampleBlockPixels;
    // planSampleBlocks leaves the shuffles of a marked block unfilled, so this test has to come
    // before any use of them.
    if (block.firstColumn < 0) {
      const int32_t* columns = columnOf + b * kSampleBlockPixels;
      for (size_t k = 0; k < kSampleBlockPixels; ++k) o[k] = sourceRow[columns[k]];
      continue;
    }
    const uint16_t* s = sourceRow + block.firstColumn;
    // Both loads are unaligned: s can start at any pixel, and SampleBlock asks for no 16-byte
    // alignment.
    auto part = [&](int load) {
      return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8 * load)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(block.shuffle[load])));
    };
    __m128i pixels = part(0);
    // Each output byte comes from one load and is zero in the others, so the parts can be ORed in
    // any order. Three loads enter at case 3 and fall through to case 2; a single load is already
    // complete.
    switch (block.loads) {
      case 4:
        pixels = _mm_or_si128(pixels, part(3));
        [[fallthrough]];
      case 3:
        pixels = _mm_or_si128(pixels, part(2));
        [[fallthrough]];
      case 2:
        pixels = _mm_or_si128(pixels, part(1));
        break;
      default:
        break;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), pixels);
  }
  // A span of 20 leaves pixels 16 to 19, which belong to no block.
  for (size_t i = blockCount * kSampleBlockPixels; i < span; ++i) out[i] = sourceRow[columnOf[i]];
}

}  // namespace vex
