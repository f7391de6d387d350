// Flat Wave, Wire Circle and Sphere Rotation per frame, against the empty offscreen frame of
// gl_bench.cpp measured in the same run, on Mesa's software rasteriser; reported with no target, as
// gl_tunnel_frame is.
#include <cstdlib>

#include "bench/module_bench.h"

namespace vexfx::bench {

namespace {

const bool kSoftwareDevice = [] { return setenv("VEXFX_GL_DEVICE", "software", 0) == 0; }();

// The largest settings: the strongest, closest wave at the highest speed; the sphere about both axes.
void strongestWave(test::TestHost& host) {
  for (int i = 0; i < 6; ++i) host.module.OnKeyTrigered(200);
  for (int i = 0; i < 6; ++i) host.module.OnKeyTrigered(208);
}
void bothAxes(test::TestHost& host) {
  for (int i = 0; i < 2; ++i) host.module.OnKeyTrigered(200);
  for (int i = 0; i < 6; ++i) host.module.OnKeyTrigered(208);
}

void gl_flat_wave_frame(benchmark::State& state) { runModuleFrames(state, "gl_flat_wave", VEX_RGB565, strongestWave); }
BENCHMARK(gl_flat_wave_frame);
const bool kFlatWaveComparison = compareWith("gl_flat_wave_frame", "gl_empty_frame");

void gl_wire_circle_frame(benchmark::State& state) { runModuleFrames(state, "gl_wire_circle", VEX_RGB565); }
BENCHMARK(gl_wire_circle_frame);
const bool kWireCircleComparison = compareWith("gl_wire_circle_frame", "gl_empty_frame");

void gl_sphere_rotation_frame(benchmark::State& state) {
  runModuleFrames(state, "gl_sphere_rotation", VEX_RGB565, bothAxes);
}
BENCHMARK(gl_sphere_rotation_frame);
const bool kSphereRotationComparison = compareWith("gl_sphere_rotation_frame", "gl_empty_frame");

}  // namespace

}  // namespace vexfx::bench
