#include "directdraw/row_kernels.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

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

void copyRows_c(uint16_t* out, size_t outStride, const uint16_t* source, size_t sourceStride, size_t rows,
                size_t span) {
  for (size_t r = 0; r < rows; ++r)
    std::memcpy(out + r * outStride, source + r * sourceStride, span * sizeof(uint16_t));
}

namespace {

bool simdDisabled() {
  const char* value = std::getenv("VEXFX_NO_SIMD");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

bool cpuHas(const char* feature) {
#if defined(__x86_64__) || defined(__i386__)
  // __builtin_cpu_supports takes only a literal, hence the two spelled out.
  if (std::strcmp(feature, "ssse3") == 0) return __builtin_cpu_supports("ssse3");
  if (std::strcmp(feature, "avx2") == 0) return __builtin_cpu_supports("avx2");
#endif
  (void)feature;
  return false;
}

}  // namespace

SampleRowsFn sampleRowsKernel() {
  if (simdDisabled()) return sampleRows_c;
  if (cpuHas("avx2")) return sampleRows_avx2;
  return cpuHas("ssse3") ? sampleRows_ssse3 : sampleRows_c;
}

CopyRowsFn copyRowsKernel() {
  if (simdDisabled()) return copyRows_c;
  return cpuHas("avx2") ? copyRows_avx2 : copyRows_c;
}

}  // namespace vex
