/*
 * Turns a map from destination to source columns into byte shuffles per block of eight pixels, and
 * picks row functions by SIMD level. The vector samplers read the blocks that planSampleBlocks
 * fills, so planning must come first, with the same columnOf and span. sampleRows_c works from the
 * column map alone, and the row copies need no plan.
 */
#include "directdraw/row_kernels.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "vexplatform/simd.h"

namespace vex {

void planSampleBlocks(const int32_t* columnOf, size_t span, int64_t sourceWidth, SampleBlock* blocks) {
  for (size_t b = 0; b < span / kSampleBlockPixels; ++b) {
    const int32_t* columns = columnOf + b * kSampleBlockPixels;
    SampleBlock& block = blocks[b];
    const int32_t window = columns[kSampleBlockPixels - 1] - columns[0] + 1;
    const int32_t loads = (window + 7) / 8;
    // A window that would run past the end of the row is moved back to end with it; it still holds every
    // column of the block.
    const auto first = static_cast<int32_t>(std::min<int64_t>(columns[0], sourceWidth - 8 * loads));
    // With a width of 320 and a block running from column 310 to 319, the window is 10 pixels and
    // takes two loads, so first moves back to 304 and the offsets lie in 6 to 15. A row narrower
    // than its loads makes first negative.
    if (loads > kMaxSampleLoads || first < 0) {
      block.firstColumn = -1;
      block.loads = 0;
      continue;
    }
    block.firstColumn = first;
    block.loads = loads;
    std::memset(block.shuffle, 0x80, sizeof block.shuffle);
    for (size_t k = 0; k < kSampleBlockPixels; ++k) {
      const int32_t offset = columns[k] - first;  // 0 .. 8 * loads - 1
      uint8_t* bytes = block.shuffle[offset / 8];
      bytes[2 * k] = static_cast<uint8_t>(2 * (offset % 8));
      bytes[2 * k + 1] = static_cast<uint8_t>(2 * (offset % 8) + 1);
    }
  }
}

void sampleRows_c(uint16_t* const* outRows, const uint16_t* const* sourceRows, size_t rows, const int32_t* columnOf,
                  const SampleBlock* /*blocks*/, size_t span) {
  for (size_t r = 0; r < rows; ++r) {
    for (size_t i = 0; i < span; ++i) outRows[r][i] = sourceRows[r][columnOf[i]];
  }
}

// Strides and span count pixels; only the memcpy length is in bytes.
void copyRows_c(uint16_t* out, size_t outStride, const uint16_t* source, size_t sourceStride, size_t rows,
                size_t span) {
  for (size_t r = 0; r < rows; ++r)
    std::memcpy(out + r * outStride, source + r * sourceStride, span * sizeof(uint16_t));
}

SampleRowsFn sampleRowsKernel() {
  const int32_t level = vexSimdLevel();
  if (level >= VEX_SIMD_AVX2) return sampleRows_avx2;
  return level >= VEX_SIMD_SSSE3 ? sampleRows_ssse3 : sampleRows_c;
}

CopyRowsFn copyRowsKernel() { return vexSimdLevel() >= VEX_SIMD_AVX2 ? copyRows_avx2 : copyRows_c; }

}  // namespace vex
