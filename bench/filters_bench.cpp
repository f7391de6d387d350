// The frame filters, one 320 x 240 frame through EffectOut per iteration, against the memcpy floor.
#include <vector>
#include "bench/module_bench.h"

#include "raster/edge/edge_pass.h"
#include "raster/emboss/emboss_pass.h"
#include "raster/smooth/smooth_pass.h"

namespace vexfx::bench {

static void edge_frame(benchmark::State& state) { runModuleFrames(state, "edge", VEX_RGB565); }
BENCHMARK(edge_frame);
static const bool kEdgeTarget = target("edge_frame", 3.5);

static void emboss_frame(benchmark::State& state) { runModuleFrames(state, "emboss", VEX_RGB565); }
BENCHMARK(emboss_frame);
static const bool kEmbossTarget = target("emboss_frame", 3.5);

static void smooth_frame(benchmark::State& state) { runModuleFrames(state, "smooth", VEX_RGB565); }
BENCHMARK(smooth_frame);
static const bool kSmoothTarget = target("smooth_frame", 3.5);

// Glass at each tile size: the level is reached from 2 with the arrow keys.
template <int kLevel>
static void glass_frame(benchmark::State& state) {
  runModuleFrames(state, "glass", VEX_RGB565, [](test::TestHost& host) {
    for (int l = 2; l < kLevel; ++l) host.module.OnKeyTrigered(200);
    for (int l = 2; l > kLevel; --l) host.module.OnKeyTrigered(208);
  });
}
BENCHMARK(glass_frame<0>)->Name("glass_frame_level0");
BENCHMARK(glass_frame<1>)->Name("glass_frame_level1");
BENCHMARK(glass_frame<2>)->Name("glass_frame_level2");
BENCHMARK(glass_frame<3>)->Name("glass_frame_level3");
BENCHMARK(glass_frame<4>)->Name("glass_frame_level4");
BENCHMARK(glass_frame<5>)->Name("glass_frame_level5");
static const bool kGlassTargets = [] {
  for (int level = 0; level <= 5; ++level) target("glass_frame_level" + std::to_string(level), 4.0);
  return true;
}();

// Each filter's pass on its own, one frame in each form (the AVX2 form is what the modules above run where
// the processor has it; SSE2 is what every x86-64 has).
namespace {

template <const FilterPassForms& kForms, int kForm>
void passForm(benchmark::State& state) {
  const FilterPassFn pass = kForm == 0 ? kForms.c : kForm == 1 ? kForms.sse2 : kForms.avx2;
  if (!formAvailable(state, kForm == 2 ? Needs::kAvx2 : Needs::kNothing)) return;
  const auto input = test::gradientFrame(VEX_RGB565);
  auto frame = alignedFrame();  // rows on 32-byte boundaries, as the platform's surfaces have them
  std::copy(input.begin(), input.end(), frame.get());
  std::vector<uint16_t> scratch(filterScratchValues(320));
  const FrameView view{frame.get(), 320, 240};
  for (auto _ : state) {
    pass(view, FilterPassParams{kFormat565, 4}, scratch.data());
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(passForm<kEdgePassForms, 0>)->Name("edge_pass_c");
BENCHMARK(passForm<kEdgePassForms, 1>)->Name("edge_pass_sse2");
BENCHMARK(passForm<kEdgePassForms, 2>)->Name("edge_pass_avx2");
BENCHMARK(passForm<kEmbossPassForms, 0>)->Name("emboss_pass_c");
BENCHMARK(passForm<kEmbossPassForms, 1>)->Name("emboss_pass_sse2");
BENCHMARK(passForm<kEmbossPassForms, 2>)->Name("emboss_pass_avx2");
BENCHMARK(passForm<kSmoothPassForms, 0>)->Name("smooth_pass_c");
BENCHMARK(passForm<kSmoothPassForms, 1>)->Name("smooth_pass_sse2");
BENCHMARK(passForm<kSmoothPassForms, 2>)->Name("smooth_pass_avx2");

}  // namespace vexfx::bench
