// The shared raster kernels, per 320 x 240 frame.
#include "bench/bench_support.h"
#include "raster/screen_blend.h"
#include "tests/support/test_host.h"

namespace vexfx::bench {

namespace {

// Both frames hold random pixels: an input left as allocated would be read from the kernel's shared zero
// page, not from a frame of its own.
template <ScreenBlendSpanFn kernel>
void screenBlendFrame(benchmark::State& state) {
  auto frame = alignedFrame();
  auto other = alignedFrame();
  const auto a = test::randomPixels(kFramePixels, 1);
  const auto b = test::randomPixels(kFramePixels, 2);
  std::copy(a.begin(), a.end(), frame.get());
  std::copy(b.begin(), b.end(), other.get());
  for (auto _ : state) {
    kernel(frame.get(), other.get(), kFramePixels, kFormat565);
    benchmark::DoNotOptimize(frame.get());
    benchmark::ClobberMemory();
  }
}

// The form the module calls, as it chooses it.
void selectedScreenBlend(uint16_t* frame, const uint16_t* other, size_t count, const PixelFormat16& format) {
  screenBlendSpan(frame, other, count, format);
}

}  // namespace

BENCHMARK(screenBlendFrame<screenBlendSpan_c>)->Name("screen_blend_c");
BENCHMARK(screenBlendFrame<screenBlendSpan_sse2>)->Name("screen_blend_sse2");
BENCHMARK(screenBlendFrame<screenBlendSpan_avx2>)->Name("screen_blend_avx2");
BENCHMARK(screenBlendFrame<selectedScreenBlend>)->Name("screen_blend_selected");
static const bool kScreenBlendTarget = target("screen_blend_selected", 3.1);

}  // namespace vexfx::bench
