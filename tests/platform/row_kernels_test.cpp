// The vector forms of the surface-copy row loops against their plain references, bit for bit, with
// guard pixels after every row.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "directdraw/row_kernels.h"
#include "vexplatform/simd.h"

using namespace vex;

namespace {

// Feeds the same random rows to the plain kernels and to the vector ones, then compares whole
// output buffers, guards included, so a wrong pixel and a write just past the span both fail.
// Sampling needs its inputs in order: the rising columns first, then the block plan made from
// them, which the kernels of a trial share. The last test checks that the kernel getters agree
// with the current SIMD level. The seeds are fixed, so a failing trial comes back on a rerun.
constexpr uint16_t kGuard = 0xBEEF;

struct Kernel {
  const char* name;
  SampleRowsFn sample;
  // Asked of the processor, not of vexSimdLevel(), so a run at a lowered level still tests the
  // forms this machine can execute; calling an unsupported one would stop the process with an
  // illegal instruction.
  bool available;
};

std::vector<Kernel> vectorSampleKernels() {
  return {{"ssse3", sampleRows_ssse3, __builtin_cpu_supports("ssse3") != 0},
          {"avx2", sampleRows_avx2, __builtin_cpu_supports("avx2") != 0}};
}

// Rising source columns for a span: steps of 0 .. maxStep, now and then a long jump.
std::vector<int32_t> risingColumns(std::mt19937& random, size_t span, int32_t maxStep, int32_t& width) {
  std::vector<int32_t> columns(span);
  int32_t c = static_cast<int32_t>(random() % 5);
  for (size_t i = 0; i < span; ++i) {
    columns[i] = c;
    // A step of 0 repeats a column, so columns never fall but may stay equal.
    c += static_cast<int32_t>(random() % (maxStep + 1));
    if (random() % 23 == 0) c += static_cast<int32_t>(random() % 40);
  }
  // The last column is the largest, so a last column of 90 gives a width of 91 to 93. With no
  // spare pixel the row ends at the last one sampled. The span must be at least 1 for back().
  width = columns.back() + 1 + static_cast<int32_t>(random() % 3);
  return columns;
}

}  // namespace

TEST(RowKernels, SampledRowsMatchTheReference) {
  std::mt19937 random(77);
  for (int trial = 0; trial < 400; ++trial) {
    // Now and then a span longer than the vector form plans at once (512 pixels).
    const size_t span = trial % 40 == 0 ? 500 + random() % 700 : 1 + random() % 260;
    const int32_t maxStep = 1 + static_cast<int32_t>(random() % 5);
    int32_t width = 0;
    const auto columns = risingColumns(random, span, maxStep, width);
    // Whole blocks only: the pixels left after the last full block have no plan entry.
    std::vector<SampleBlock> blocks(span / kSampleBlockPixels);
    planSampleBlocks(columns.data(), span, width, blocks.data());

    // Up to three of the vector forms' groups of rows, with any rest.
    const size_t rows = 1 + random() % 40;
    std::vector<std::vector<uint16_t>> source(rows, std::vector<uint16_t>(static_cast<size_t>(width)));
    std::vector<const uint16_t*> sourceRows;
    for (auto& row : source) {
      for (auto& p : row) p = static_cast<uint16_t>(random());
      sourceRows.push_back(row.data());
    }
    auto run = [&](SampleRowsFn kernel) {
      std::vector<std::vector<uint16_t>> out(rows, std::vector<uint16_t>(span + 8, kGuard));
      std::vector<uint16_t*> outRows;
      for (auto& row : out) outRows.push_back(row.data());
      kernel(outRows.data(), sourceRows.data(), rows, columns.data(), blocks.data(), span);
      return out;
    };
    const auto expected = run(sampleRows_c);
    for (size_t r = 0; r < rows; ++r) {
      // The reference is itself checked against the definition, so the vector forms are compared
      // with proven pixels.
      for (size_t i = 0; i < span; ++i) ASSERT_EQ(expected[r][i], source[r][columns[i]]);
    }
    for (const Kernel& k : vectorSampleKernels()) {
      if (!k.available) continue;
      ASSERT_EQ(run(k.sample), expected) << k.name << ", trial " << trial << ", span " << span;
    }
  }
}

TEST(RowKernels, CopiedRowsMatchTheReference) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
  std::mt19937 random(78);
  for (int trial = 0; trial < 300; ++trial) {
    const size_t span = 1 + random() % 200;
    const size_t rows = 1 + random() % 5;
    // The source stride may equal the span, while output rows keep at least 8 guard pixels.
    const size_t sourceStride = span + random() % 30, outStride = span + 8 + random() % 30;
    std::vector<uint16_t> source(rows * sourceStride);
    for (auto& p : source) p = static_cast<uint16_t>(random());
    auto run = [&](CopyRowsFn kernel) {
      std::vector<uint16_t> out(rows * outStride, kGuard);
      kernel(out.data(), outStride, source.data(), sourceStride, rows, span);
      return out;
    };
    ASSERT_EQ(run(copyRows_avx2), run(copyRows_c)) << "span " << span;
  }
}

TEST(RowKernels, TheDispatchFollowsTheSimdLevel) {
  const int32_t level = vexSimdLevel();
  // A level of SSE2 expects the plain sampler, and SSSE3 still expects the plain copy.
  const SampleRowsFn sample = level >= VEX_SIMD_AVX2    ? sampleRows_avx2
                              : level >= VEX_SIMD_SSSE3 ? sampleRows_ssse3
                                                        : sampleRows_c;
  EXPECT_EQ(sampleRowsKernel(), sample) << "level " << vexSimdLevelName(level);
  EXPECT_EQ(copyRowsKernel(), level >= VEX_SIMD_AVX2 ? copyRows_avx2 : copyRows_c);
}
