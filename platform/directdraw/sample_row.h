// One row of a scaled copy: out[i] = sourceRow[columnOf[i]] for a span of destination pixels.
//
// The vector form works on blocks of eight destination pixels. Their source columns rise with i, so they
// lie in a window of a few 16-byte loads from the block's first column; a byte shuffle per load picks
// each output pixel from it and the shuffled loads are ORed together. For 320 -> 240 (columns 0, 2, 3, 4,
// 6, 7, 8, 10 in the first block) the window is 11 pixels: two loads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vex {

constexpr size_t kSampleBlockPixels = 8;
constexpr int kMaxSampleLoads = 4;  // enough for any shrink down to a quarter and a little beyond

struct SampleBlock {
  int32_t firstColumn;                   // source column of the first load; -1: this block is sampled pixel by pixel
  int32_t loads;                         // 1 .. kMaxSampleLoads loads of eight pixels, at firstColumn, +8, +16, ...
  uint8_t shuffle[kMaxSampleLoads][16];  // per load, the source byte of every output byte (0x80: none)
};

// Plans the span / 8 whole blocks of a span. Blocks that would need more loads than kMaxSampleLoads, or
// whose loads would reach past sourceWidth, are marked to be sampled pixel by pixel. Every column must
// lie inside the source row.
void planSampleBlocks(const int32_t* columnOf, size_t span, int64_t sourceWidth, SampleBlock* blocks);

using SampleRowFn = void (*)(uint16_t* out, const uint16_t* sourceRow, const int32_t* columnOf,
                             const SampleBlock* blocks, size_t span);

void sampleRow_c(uint16_t* out, const uint16_t* sourceRow, const int32_t* columnOf, const SampleBlock* blocks,
                 size_t span);
void sampleRow_ssse3(uint16_t* out, const uint16_t* sourceRow, const int32_t* columnOf, const SampleBlock* blocks,
                     size_t span);

// The best form for this processor, or the reference under VEXFX_NO_SIMD=1.
SampleRowFn sampleRowKernel();

}  // namespace vex
