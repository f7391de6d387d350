// The frame filters, one 320 x 240 frame through EffectOut per iteration, against the memcpy floor.
#include "bench/module_bench.h"
#include "raster/edge/edge_kernel.h"
#include "raster/filter_core.h"
#include "raster/smooth/smooth_kernel.h"

namespace vexfx::bench {

static void edge_frame(benchmark::State& state) { runModuleFrames(state, "edge", VEX_RGB565); }
BENCHMARK(edge_frame);
static const bool kEdgeTarget = target("edge_frame", 10.0);

static void emboss_frame(benchmark::State& state) { runModuleFrames(state, "emboss", VEX_RGB565); }
BENCHMARK(emboss_frame);
static const bool kEmbossTarget = target("emboss_frame", 10.0);

static void smooth_frame(benchmark::State& state) { runModuleFrames(state, "smooth", VEX_RGB565); }
BENCHMARK(smooth_frame);
static const bool kSmoothTarget = target("smooth_frame", 10.0);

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

// The shared passes on their own, one frame each, to compare the forms (the AVX2 form is what the
// modules above run where the processor has it; SSE2 is what every x86-64 has).
namespace {

template <GreyPassFn kForm>
void greyPassForm(benchmark::State& state) {
  if (kForm == greyPass_avx2 && !__builtin_cpu_supports("avx2")) {
    state.SkipWithError("no AVX2");
    return;
  }
  auto frame = test::gradientFrame(VEX_RGB565);
  for (auto _ : state) {
    kForm(frame.data(), frame.size(), kFormat565);
    benchmark::ClobberMemory();
  }
}

template <class Kernel>
Kernel benchKernel();
template <>
EdgeKernel benchKernel<EdgeKernel>() {
  return EdgeKernel{4};
}
template <>
SmoothKernel benchKernel<SmoothKernel>() {
  return SmoothKernel{kFormat565};
}

template <class Kernel, Lanes kLanes>
void neighbourhoodForm(benchmark::State& state) {
  const Kernel kernel = benchKernel<Kernel>();
  auto frame = test::gradientFrame(VEX_RGB565);
  const FrameView view{frame.data(), 320, 240};
  for (auto _ : state) {
    RowBuffers rows(view.width);
    NeighbourhoodPass<Kernel, kLanes>(view, kernel, rows);
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(greyPassForm<greyPass_c>)->Name("grey_pass_c");
BENCHMARK(greyPassForm<greyPass_sse2>)->Name("grey_pass_sse2");
BENCHMARK(greyPassForm<greyPass_avx2>)->Name("grey_pass_avx2");
BENCHMARK(neighbourhoodForm<EdgeKernel, Lanes::Scalar>)->Name("edge_pass_c");
BENCHMARK(neighbourhoodForm<EdgeKernel, Lanes::Sse2>)->Name("edge_pass_sse2");
BENCHMARK(neighbourhoodForm<SmoothKernel, Lanes::Scalar>)->Name("smooth_pass_c");
BENCHMARK(neighbourhoodForm<SmoothKernel, Lanes::Sse2>)->Name("smooth_pass_sse2");

}  // namespace vexfx::bench
