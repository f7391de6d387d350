// Scaled rows, two blocks of eight destination pixels a step (compiled alone with -mavx2). The byte
// shuffle works within each 128-bit half, so the low half takes one block's window and the high half
// the next block's.
//
// The pairs of a span are planned once a call: their two blocks' shuffles side by side, as one 256-bit
// shuffle per load, and every load's source offset, the block that needs fewer loads repeating its last
// one (whose shuffle for the extra loads is all 0x80 and adds nothing). A step is then its loads, one
// shuffle and one OR per load, and a store, for each of a group of rows that share the plan. Where both
// blocks take the same even number of loads (every block of a 3/4, 1/2 or 1/4 shrink), each pair of
// neighbouring loads is one 256-bit load per block, split between the blocks by two lane permutes: a 3/4
// copy of the frame measured 10% faster, a 1/3 one 19%.
#include <immintrin.h>

#include "directdraw/row_kernels.h"

namespace vex {

namespace {

constexpr size_t kPlannedPairs = 32;  // a span is done in chunks of 32 pairs (512 pixels)

struct alignas(32) PairPlan {
  __m256i shuffle[kMaxSampleLoads];
  int32_t lowOffset[kMaxSampleLoads];   // source column of each load of the first block
  int32_t highOffset[kMaxSampleLoads];  // and of the second
  int32_t loads;                        // 0: a block of the pair is sampled pixel by pixel
  bool wide;  // both blocks take the same even number of loads: two at a time as one 256-bit load each
};

// Not std::min and std::max: an unoptimised build would emit them here out of line, compiled with -mavx2,
// for the linker to pick for every other caller.
inline int32_t smaller(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t larger(int32_t a, int32_t b) { return a > b ? a : b; }

inline __m128i load128(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

inline __m256i loadPair(const uint16_t* low, const uint16_t* high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(load128(low)), load128(high), 1);
}

void planPair(const SampleBlock& first, const SampleBlock& second, PairPlan& plan) {
  if (first.firstColumn < 0 || second.firstColumn < 0) {
    plan.loads = 0;
    return;
  }
  plan.loads = larger(first.loads, second.loads);
  plan.wide = first.loads == second.loads && first.loads % 2 == 0;
  for (int j = 0; j < plan.loads; ++j) {
    plan.shuffle[j] =
        _mm256_inserti128_si256(_mm256_castsi128_si256(load128(first.shuffle[smaller(j, kMaxSampleLoads - 1)])),
                                load128(second.shuffle[smaller(j, kMaxSampleLoads - 1)]), 1);
    plan.lowOffset[j] = first.firstColumn + 8 * smaller(j, first.loads - 1);
    plan.highOffset[j] = second.firstColumn + 8 * smaller(j, second.loads - 1);
  }
}

// One planned pair, `Loads` loads, down the rows of a group.
template <int Loads>
inline void samplePair(const SampleRowGroup& group, const PairPlan& plan, size_t at) {
  __m256i shuffle[Loads];
  int32_t low[Loads], high[Loads];
  for (int j = 0; j < Loads; ++j) {
    shuffle[j] = _mm256_load_si256(&plan.shuffle[j]);
    low[j] = plan.lowOffset[j];
    high[j] = plan.highOffset[j];
  }
  for (int r = 0; r < group.rows; ++r) {
    const uint16_t* s = group.source[r];
    __m256i pixels = _mm256_shuffle_epi8(loadPair(s + low[0], s + high[0]), shuffle[0]);
    for (int j = 1; j < Loads; ++j) {
      pixels = _mm256_or_si256(pixels, _mm256_shuffle_epi8(loadPair(s + low[j], s + high[j]), shuffle[j]));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(group.out[r] + at), pixels);
  }
}

// The same for a wide plan: loads j and j + 1 of a block are 16 pixels side by side, read as one 256-bit
// load per block; two lane permutes pair the first block's halves with the second's, as loadPair would.
// Two loads and two permutes instead of four loads, two of them inserts.
template <int Loads>
inline void sampleWidePair(const SampleRowGroup& group, const PairPlan& plan, size_t at) {
  static_assert(Loads == 2 || Loads == 4);
  // Named, not an array indexed in a loop: the compiler would keep an array on the stack and fill each
  // 256-bit shuffle there as two 128-bit halves, which a 256-bit load cannot take from the store buffer.
  const __m256i shuffle0 = _mm256_load_si256(&plan.shuffle[0]), shuffle1 = _mm256_load_si256(&plan.shuffle[1]);
  const __m256i shuffle2 = Loads == 4 ? _mm256_load_si256(&plan.shuffle[2]) : shuffle0;
  const __m256i shuffle3 = Loads == 4 ? _mm256_load_si256(&plan.shuffle[3]) : shuffle1;
  const int32_t low0 = plan.lowOffset[0], high0 = plan.highOffset[0];
  const int32_t low2 = Loads == 4 ? plan.lowOffset[2] : low0, high2 = Loads == 4 ? plan.highOffset[2] : high0;
  auto sixteen = [](const uint16_t* first, const uint16_t* second, __m256i lowShuffle, __m256i highShuffle) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(second));
    return _mm256_or_si256(_mm256_shuffle_epi8(_mm256_permute2x128_si256(a, b, 0x20), lowShuffle),
                           _mm256_shuffle_epi8(_mm256_permute2x128_si256(a, b, 0x31), highShuffle));
  };
  for (int r = 0; r < group.rows; ++r) {
    const uint16_t* s = group.source[r];
    __m256i pixels = sixteen(s + low0, s + high0, shuffle0, shuffle1);
    if constexpr (Loads == 4) pixels = _mm256_or_si256(pixels, sixteen(s + low2, s + high2, shuffle2, shuffle3));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(group.out[r] + at), pixels);
  }
}

inline void sampleOne(const SampleRowGroup& group, const int32_t* columnOf, const SampleBlock& block, size_t at) {
  if (block.firstColumn < 0) {
    for (int r = 0; r < group.rows; ++r) {
      for (size_t k = at; k < at + kSampleBlockPixels; ++k) group.out[r][k] = group.source[r][columnOf[k]];
    }
    return;
  }
  for (int r = 0; r < group.rows; ++r) {
    const uint16_t* s = group.source[r] + block.firstColumn;
    __m128i pixels = _mm_setzero_si128();
    for (int j = 0; j < block.loads; ++j) {
      pixels = _mm_or_si128(pixels, _mm_shuffle_epi8(load128(s + 8 * j), load128(block.shuffle[j])));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(group.out[r] + at), pixels);
  }
}

// The planned pairs of one chunk for a group of rows; `firstBlock` is the chunk's first block.
void sampleChunk(const SampleRowGroup& group, const int32_t* columnOf, const SampleBlock* blocks, const PairPlan* plans,
                 size_t firstBlock, size_t pairs) {
  for (size_t p = 0; p < pairs; ++p) {
    const size_t b = firstBlock + 2 * p;
    const size_t at = b * kSampleBlockPixels;
    switch (plans[p].loads) {
      case 0:
        sampleOne(group, columnOf, blocks[b], at);
        sampleOne(group, columnOf, blocks[b + 1], at + kSampleBlockPixels);
        break;
      case 1:
        samplePair<1>(group, plans[p], at);
        break;
      case 2:
        if (plans[p].wide) {
          sampleWidePair<2>(group, plans[p], at);
        } else {
          samplePair<2>(group, plans[p], at);
        }
        break;
      case 3:
        samplePair<3>(group, plans[p], at);
        break;
      default:
        if (plans[p].wide) {
          sampleWidePair<4>(group, plans[p], at);
        } else {
          samplePair<4>(group, plans[p], at);
        }
        break;
    }
  }
}

}  // namespace

void sampleRows_avx2(uint16_t* const* outRows, const uint16_t* const* sourceRows, size_t rows, const int32_t* columnOf,
                     const SampleBlock* blocks, size_t span) {
  const size_t blockCount = span / kSampleBlockPixels;
  PairPlan plans[kPlannedPairs];
  for (size_t firstBlock = 0; firstBlock + 2 <= blockCount; firstBlock += 2 * kPlannedPairs) {
    const size_t pairs =
        smaller(static_cast<int32_t>(kPlannedPairs), static_cast<int32_t>((blockCount - firstBlock) / 2));
    for (size_t p = 0; p < pairs; ++p) planPair(blocks[firstBlock + 2 * p], blocks[firstBlock + 2 * p + 1], plans[p]);
    for (size_t r = 0; r < rows; r += SampleRowGroup::kMaxRows) {
      sampleChunk(SampleRowGroup::at(outRows, sourceRows, rows, r), columnOf, blocks, plans, firstBlock, pairs);
    }
  }
  // An odd last block, then the pixels past the last whole block.
  if (blockCount % 2 == 1) {
    for (size_t r = 0; r < rows; r += SampleRowGroup::kMaxRows) {
      sampleOne(SampleRowGroup::at(outRows, sourceRows, rows, r), columnOf, blocks[blockCount - 1],
                (blockCount - 1) * kSampleBlockPixels);
    }
  }
  for (size_t r = 0; r < rows; ++r) {
    for (size_t i = blockCount * kSampleBlockPixels; i < span; ++i) outRows[r][i] = sourceRows[r][columnOf[i]];
  }
}

}  // namespace vex
