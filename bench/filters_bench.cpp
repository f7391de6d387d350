// The frame filters, one 320 x 240 frame through EffectOut per iteration, against the memcpy floor.
#include "bench/module_bench.h"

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

}  // namespace vexfx::bench
