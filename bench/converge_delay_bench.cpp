// Converge and delay: whole frames through the modules, scaled surface copies included.
#include "bench/module_bench.h"
#include "vexplatform/ddraw.h"

namespace vexfx::bench {

namespace {

void pressUp(test::TestHost& host) { host.module.OnKeyTrigered(200); }

// One scaled copy between two frame-sized surfaces, again and again.
void timeScaledCopy(benchmark::State& state, RECT destination) {
  test::TestHost host("delay");
  IDirectDrawSurface* from = host.makeSurface(320, 240);
  IDirectDrawSurface* to = host.makeSurface(320, 240);
  for (auto _ : state) benchmark::DoNotOptimize(to->Blt(&destination, from, nullptr, DDBLT_WAIT, nullptr));
}

}  // namespace

// Mode 0: three scaled copies into the work surface, each screen-blended back over the frame.
static void converge_frame_blend(benchmark::State& state) { runModuleFrames(state, "converge", VEX_RGB565); }
BENCHMARK(converge_frame_blend);
static const bool kConvergeBlendTarget = target("converge_frame_blend", 6.5);

// Mode 1: the three copies pasted into the frame itself.
static void converge_frame_paste(benchmark::State& state) { runModuleFrames(state, "converge", VEX_RGB565, pressUp); }
BENCHMARK(converge_frame_paste);

// A step on every frame: eight tile moves, the frame scaled into the centre, the mosaic copied out.
static void delay_step_frame(benchmark::State& state) { runModuleFrames(state, "delay", VEX_RGB565, nullptr, 100); }
BENCHMARK(delay_step_frame);
static const bool kDelayStepTarget = target("delay_step_frame", 4.0);

// The clock stands still: after the first frame no step comes, only the mosaic is copied out.
static void delay_between_steps(benchmark::State& state) { runModuleFrames(state, "delay", VEX_RGB565, nullptr, 0); }
BENCHMARK(delay_between_steps);
static const bool kDelayBetweenTarget = target("delay_between_steps", 1.5);

// The scaled copy alone: the whole frame into the delay's 106 x 80 centre tile.
static void blt_frame_to_tile(benchmark::State& state) { timeScaledCopy(state, RECT{107, 80, 213, 160}); }
BENCHMARK(blt_frame_to_tile);

// The largest nested copy: 320 x 240 into 240 x 180 of another surface.
static void blt_frame_to_three_quarters(benchmark::State& state) { timeScaledCopy(state, RECT{40, 30, 280, 210}); }
BENCHMARK(blt_frame_to_three_quarters);

// And the two smaller ones, 160 x 120 and 80 x 60: with the three, a frame of Converge's copies.
static void blt_frame_to_half(benchmark::State& state) { timeScaledCopy(state, RECT{80, 60, 240, 180}); }
BENCHMARK(blt_frame_to_half);
static void blt_frame_to_quarter(benchmark::State& state) { timeScaledCopy(state, RECT{120, 90, 200, 150}); }
BENCHMARK(blt_frame_to_quarter);

}  // namespace vexfx::bench
