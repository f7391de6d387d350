// The kernels that the module frames above measure only in the form the processor picks, here in every
// form on one 320 x 240 frame: Raster Scroll's wave and shifted rows, Glass's tile rotation, and the row
// loops of surface copies. Against the memcpy floor, with no targets (the module frames have them).
#include <numeric>
#include <vector>

#include "bench/bench_support.h"
#include "directdraw/row_kernels.h"
#include "raster/glass/glass_rotation.h"
#include "raster/raster_scroll/scroll_kernels.h"
#include "tests/support/test_host.h"

namespace vexfx::bench {

namespace {

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;
// A phase well into the wave, with an amplitude of the size the module's wave reaches.
constexpr int32_t kPhase = 3000;
constexpr int32_t kAmplitude = 60;

template <WaveShiftsFn kernel, Needs kNeeds = Needs::kNothing>
void waveShifts(benchmark::State& state) {
  if (!formAvailable(state, kNeeds)) return;
  std::vector<int32_t> shifts(kHeight);
  for (auto _ : state) {
    kernel(kPhase, kAmplitude, 0, kHeight, shifts.data());
    benchmark::DoNotOptimize(shifts.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(waveShifts<waveShifts_c>)->Name("raster_scroll_wave_shifts_c");
BENCHMARK(waveShifts<waveShifts_sse2>)->Name("raster_scroll_wave_shifts_sse2");
BENCHMARK(waveShifts<waveShifts_avx2, Needs::kAvx2>)->Name("raster_scroll_wave_shifts_avx2");

// Every row shifted into the work surface and blended back over the frame, as the module does.
template <ScrollRowsFn kernel, Needs kNeeds = Needs::kNothing>
void scrollRows(benchmark::State& state) {
  if (!formAvailable(state, kNeeds)) return;
  std::vector<int32_t> shifts(kHeight);
  waveShifts_c(kPhase, kAmplitude, 0, kHeight, shifts.data());
  const auto input = test::gradientFrame(VEX_RGB565);
  auto frame = alignedFrame();
  auto work = alignedFrame();
  std::copy(input.begin(), input.end(), frame.get());
  for (auto _ : state) {
    kernel(frame.get(), kWidth, work.get(), kWidth, kWidth, kHeight, shifts.data(), &kFormat565, kWidth);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(scrollRows<scrollRows_c>)->Name("raster_scroll_rows_c");
BENCHMARK(scrollRows<scrollRows_sse2>)->Name("raster_scroll_rows_sse2");
BENCHMARK(scrollRows<scrollRows_avx2, Needs::kAvx2>)->Name("raster_scroll_rows_avx2");

// The rotation at the module's starting tile size (8 x 8) and at the largest.
template <GlassRotateFn kernel, int32_t kLevel>
void glassRotate(benchmark::State& state) {
  const auto input = test::gradientFrame(VEX_RGB565);
  auto frame = alignedFrame();
  std::copy(input.begin(), input.end(), frame.get());
  const FrameView view{frame.get(), kWidth, kHeight};
  for (auto _ : state) {
    kernel(view, kLevel);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(glassRotate<glassRotate_c, 2>)->Name("glass_rotate_level2_c");
BENCHMARK(glassRotate<glassRotate_sse2, 2>)->Name("glass_rotate_level2_sse2");
BENCHMARK(glassRotate<glassRotate_c, 5>)->Name("glass_rotate_level5_c");
BENCHMARK(glassRotate<glassRotate_sse2, 5>)->Name("glass_rotate_level5_sse2");

// Scaled copies: the whole frame into the 240 x 180 three-quarter rectangle Converge pastes, each
// destination pixel from the source column (and row) a nearest-neighbour shrink takes.
template <vex::SampleRowsFn kernel, Needs kNeeds = Needs::kNothing>
void sampleRows(benchmark::State& state) {
  if (!formAvailable(state, kNeeds)) return;
  constexpr size_t kSpan = 240;
  constexpr size_t kRows = 180;
  std::vector<int32_t> columnOf(kSpan);
  for (size_t i = 0; i < kSpan; ++i) columnOf[i] = static_cast<int32_t>(i * kWidth / kSpan);
  std::vector<vex::SampleBlock> blocks(kSpan / vex::kSampleBlockPixels);
  vex::planSampleBlocks(columnOf.data(), kSpan, kWidth, blocks.data());
  const auto input = test::gradientFrame(VEX_RGB565);
  auto out = alignedFrame();
  std::vector<uint16_t*> outRows(kRows);
  std::vector<const uint16_t*> sourceRows(kRows);
  for (size_t r = 0; r < kRows; ++r) {
    outRows[r] = out.get() + (r + 30) * kWidth + 40;
    sourceRows[r] = input.data() + r * kHeight / kRows * kWidth;
  }
  for (auto _ : state) {
    kernel(outRows.data(), sourceRows.data(), kRows, columnOf.data(), blocks.data(), kSpan);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(sampleRows<vex::sampleRows_c>)->Name("blt_sample_rows_c");
BENCHMARK(sampleRows<vex::sampleRows_ssse3, Needs::kSsse3>)->Name("blt_sample_rows_ssse3");
BENCHMARK(sampleRows<vex::sampleRows_avx2, Needs::kAvx2>)->Name("blt_sample_rows_avx2");

// Unscaled copies of Delay's 106-pixel tile rows, a 3 x 3 mosaic's worth: the whole frame in segments.
template <vex::CopyRowsFn kernel, Needs kNeeds = Needs::kNothing>
void copyRows(benchmark::State& state) {
  if (!formAvailable(state, kNeeds)) return;
  constexpr size_t kTileWidth = 106;
  const auto input = test::gradientFrame(VEX_RGB565);
  auto out = alignedFrame();
  for (auto _ : state) {
    for (size_t column = 0; column < 3; ++column) {
      kernel(out.get() + 1 + column * kTileWidth, kWidth, input.data() + 1 + column * kTileWidth, kWidth, kHeight,
             kTileWidth);
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(copyRows<vex::copyRows_c>)->Name("blt_copy_rows_c");
BENCHMARK(copyRows<vex::copyRows_avx2, Needs::kAvx2>)->Name("blt_copy_rows_avx2");

}  // namespace

}  // namespace vexfx::bench
