/*
 * Plans the sampling of one scaled row and picks the function that does it. planSampleBlocks
 * reduces each whole block of eight columns to a start column and shuffles, and must run before
 * the SSSE3 form, with the same columnOf and span. The reference form ignores the plan.
 */
#include "directdraw/sample_row.h"

#include <cstdlib>
#include <cstring>

namespace vex {

void planSampleBlocks(const int32_t* columnOf, size_t span, int64_t sourceWidth, SampleBlock* blocks) {
  for (size_t b = 0; b < span / kSampleBlockPixels; ++b) {
    const int32_t* columns = columnOf + b * kSampleBlockPixels;
    SampleBlock& block = blocks[b];
    const int32_t first = columns[0];
    const int32_t window = columns[kSampleBlockPixels - 1] - first + 1;
    const int32_t loads = (window + 7) / 8;
    // At width 320, a block from column 310 to 319 needs two loads, and 310 + 16 is past the end,
    // so it is marked. The 64-bit sum cannot overflow.
    if (loads > kMaxSampleLoads || first + 8 * static_cast<int64_t>(loads) > sourceWidth) {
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
      // With offset 10 and k = 7, output bytes 14 and 15 take bytes 4 and 5 of load 1.
      bytes[2 * k] = static_cast<uint8_t>(2 * (offset % 8));
      bytes[2 * k + 1] = static_cast<uint8_t>(2 * (offset % 8) + 1);
    }
  }
}

void sampleRow_c(uint16_t* out, const uint16_t* sourceRow, const int32_t* columnOf, const SampleBlock* /*blocks*/,
                 size_t span) {
  for (size_t i = 0; i < span; ++i) out[i] = sourceRow[columnOf[i]];
}

SampleRowFn sampleRowKernel() {
  // Only the exact value 1 turns the vector form off.
  const char* noSimd = std::getenv("VEXFX_NO_SIMD");
  if (noSimd != nullptr && std::strcmp(noSimd, "1") == 0) return sampleRow_c;
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("ssse3")) return sampleRow_ssse3;
#endif
  return sampleRow_c;
}

}  // namespace vex
