// The row loops of surface copies, each a plain reference and vector forms behind one function pointer.
//
// Unscaled copies move row segments that do not overlap: copyRows. Short segments (a 106-pixel tile row
// is 212 bytes) go faster in an inline loop of 32-byte moves than through memcpy, whose size dispatch
// costs about as much as the copy itself at that length.
//
// The rows of a scaled copy: outRows[r][i] = sourceRows[r][columnOf[i]] for a span of destination pixels.
//
// The vector form works on blocks of eight destination pixels. Their source columns rise with i, so they
// lie in a window of a few 16-byte loads from the block's first column; a byte shuffle per load picks
// each output pixel from it and the shuffled loads are ORed together. For 320 -> 240 (columns 0, 2, 3, 4,
// 6, 7, 8, 10 in the first block) the window is 11 pixels: two loads. Every row of a copy uses the same
// columns, so a block's shuffles are loaded once for several rows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vex {

constexpr size_t kSampleBlockPixels = 8;
constexpr int kMaxSampleLoads = 4;  // enough for any shrink down to a quarter and a little beyond

struct alignas(16) SampleBlock {
  uint8_t shuffle[kMaxSampleLoads][16];  // per load, the source byte of every output byte (0x80: none)
  int32_t firstColumn;                   // source column of the first load; -1: this block is sampled pixel by pixel
  int32_t loads;                         // 1 .. kMaxSampleLoads loads of eight pixels, at firstColumn, +8, +16, ...
};

// The vector forms sample a group of rows at a time, each block down every row of the group, so that a
// block's plan (its shuffles, offsets and form) is read once a group: the longer the group the less it
// costs a row. Groups of 16 rows against 4 made a 1/3 copy of the frame 16-21% faster and a 3/4 one up to
// 14% (AVX2, over several runs); groups of 32 were slower again.
// The group holds copies of its row pointers: the vector stores may alias anything, which would reload
// them from the caller's lists every block.
struct SampleRowGroup {
  static constexpr size_t kMaxRows = 16;
  uint16_t* out[kMaxRows];
  const uint16_t* source[kMaxRows];
  int rows;

  // Rows first .. first + kMaxRows - 1 of the lists, as far as there are. Always inlined: the vector
  // files include this, and an out-of-line copy compiled with their flags could be the one others link.
  [[gnu::always_inline]] static SampleRowGroup at(uint16_t* const* outRows, const uint16_t* const* sourceRows,
                                                  size_t rows, size_t first) {
    SampleRowGroup group;
    const size_t count = rows - first < kMaxRows ? rows - first : kMaxRows;
    group.rows = static_cast<int>(count);
    for (size_t r = 0; r < count; ++r) {
      group.out[r] = outRows[first + r];
      group.source[r] = sourceRows[first + r];
    }
    return group;
  }
};

// Plans the span / 8 whole blocks of a span; no load reaches past sourceWidth. Blocks that would need more
// loads than kMaxSampleLoads, or more pixels than the row has, are marked to be sampled pixel by pixel.
// Every column must lie inside the source row.
void planSampleBlocks(const int32_t* columnOf, size_t span, int64_t sourceWidth, SampleBlock* blocks);

using SampleRowsFn = void (*)(uint16_t* const* outRows, const uint16_t* const* sourceRows, size_t rows,
                              const int32_t* columnOf, const SampleBlock* blocks, size_t span);

void sampleRows_c(uint16_t* const* outRows, const uint16_t* const* sourceRows, size_t rows, const int32_t* columnOf,
                  const SampleBlock* blocks, size_t span);
void sampleRows_ssse3(uint16_t* const* outRows, const uint16_t* const* sourceRows, size_t rows, const int32_t* columnOf,
                      const SampleBlock* blocks, size_t span);
void sampleRows_avx2(uint16_t* const* outRows, const uint16_t* const* sourceRows, size_t rows, const int32_t* columnOf,
                     const SampleBlock* blocks, size_t span);

using CopyRowsFn = void (*)(uint16_t* out, size_t outStride, const uint16_t* source, size_t sourceStride, size_t rows,
                            size_t span);

void copyRows_c(uint16_t* out, size_t outStride, const uint16_t* source, size_t sourceStride, size_t rows, size_t span);
void copyRows_avx2(uint16_t* out, size_t outStride, const uint16_t* source, size_t sourceStride, size_t rows,
                   size_t span);

// The widest forms vexSimdLevel allows (the references at level c).
SampleRowsFn sampleRowsKernel();
CopyRowsFn copyRowsKernel();

}  // namespace vex
