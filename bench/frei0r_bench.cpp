// The frei0r plug-in's cost per frame, through its f0r_* table as a host calls it.
//
// frei0r_edge_rgba_320: a 320 x 240 RGBA frame through vexfx_edge.so (the host's time, the parameters,
// the conversion into the 16-bit frame and back), against Edge alone (edge_frame, filters_bench); beside it
// engine_edge_rgba_320, the engine's own run of Edge on that frame, which is nearly all of it: the RGBA
// conversions in and out cost about half of what Edge costs.
// frei0r_edge_rgba_1080: a 1920 x 1080 RGBA frame in and out, against the engine's own run of Edge on it
// (engine_edge_rgba_1080): what the plug-in adds to the engine at that size.
// frei0r_construct_*: f0r_construct and f0r_destruct, which GStreamer runs for every plug-in at each scan.
#include <dlfcn.h>

extern "C" {
#include <frei0r.h>
}

#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "tests/support/test_host.h"
#include "vexfx/vexfx.h"

namespace vexfx::bench {

namespace {

struct Plugin {
  explicit Plugin(const std::string& module)
      : handle(dlopen((std::string(VEXFX_FREI0R_DIR) + "/vexfx_" + module + ".so").c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (handle == nullptr) return;
    construct = reinterpret_cast<f0r_instance_t (*)(unsigned, unsigned)>(dlsym(handle, "f0r_construct"));
    destruct = reinterpret_cast<void (*)(f0r_instance_t)>(dlsym(handle, "f0r_destruct"));
    update =
        reinterpret_cast<void (*)(f0r_instance_t, double, const uint32_t*, uint32_t*)>(dlsym(handle, "f0r_update"));
  }
  ~Plugin() {
    if (handle != nullptr) dlclose(handle);
  }
  void* handle;
  f0r_instance_t (*construct)(unsigned, unsigned) = nullptr;
  void (*destruct)(f0r_instance_t) = nullptr;
  void (*update)(f0r_instance_t, double, const uint32_t*, uint32_t*) = nullptr;
};

std::vector<uint32_t> picture(int width, int height) {
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      pixels[static_cast<size_t>(y) * width + x] = static_cast<uint32_t>(x * 255 / width) |
                                                   (static_cast<uint32_t>(y * 255 / height) << 8) |
                                                   (static_cast<uint32_t>((x ^ y) & 0xFF) << 16) | 0xFF000000u;
    }
  }
  return pixels;
}

void runPlugin(benchmark::State& state, int width, int height) {
  test::TempRegistry registry;
  Plugin plugin("edge");
  if (plugin.update == nullptr) {
    state.SkipWithError("vexfx_edge.so cannot be loaded");
    return;
  }
  f0r_instance_t instance = plugin.construct(static_cast<unsigned>(width), static_cast<unsigned>(height));
  const auto in = picture(width, height);
  std::vector<uint32_t> out(in.size());
  double time = 0;
  plugin.update(instance, time, in.data(), out.data());  // creates the module
  for (auto _ : state) {
    time += 1.0 / 30;
    plugin.update(instance, time, in.data(), out.data());
    benchmark::ClobberMemory();
  }
  plugin.destruct(instance);
}

void frei0r_edge_rgba_320(benchmark::State& state) { runPlugin(state, 320, 240); }
BENCHMARK(frei0r_edge_rgba_320);
const bool k320Target = target("frei0r_edge_rgba_320", 1.5, "edge_frame");

void frei0r_edge_rgba_1080(benchmark::State& state) { runPlugin(state, 1920, 1080); }
BENCHMARK(frei0r_edge_rgba_1080);
const bool k1080Target = target("frei0r_edge_rgba_1080", 1.1, "engine_edge_rgba_1080");

void runEngineEdge(benchmark::State& state, int width, int height) {
  test::TempRegistry registry;
  const char* chain[] = {"edge"};
  vexfx_instance instance = 0;
  if (vexfx_open(chain, 1, nullptr, &instance) != VEXFX_OK) {
    state.SkipWithError(vexfx_last_error());
    return;
  }
  auto in = picture(width, height);
  std::vector<uint32_t> out(in.size());
  const vexfx_frame input{in.data(), width, height, width * 4, VEXFX_FORMAT_RGBA8888};
  const vexfx_frame output{out.data(), width, height, width * 4, VEXFX_FORMAT_RGBA8888};
  int64_t timestampMs = 0;
  vexfx_process(instance, timestampMs, &input, &output);
  for (auto _ : state) {
    timestampMs += 33;
    benchmark::DoNotOptimize(vexfx_process(instance, timestampMs, &input, &output));
    benchmark::ClobberMemory();
  }
  vexfx_close(instance);
}
void engine_edge_rgba_320(benchmark::State& state) { runEngineEdge(state, 320, 240); }
BENCHMARK(engine_edge_rgba_320);
void engine_edge_rgba_1080(benchmark::State& state) { runEngineEdge(state, 1920, 1080); }
BENCHMARK(engine_edge_rgba_1080);

void runConstruct(benchmark::State& state, const std::string& module) {
  test::TempRegistry registry;
  Plugin plugin(module);
  if (plugin.construct == nullptr) {
    state.SkipWithError("the plug-in cannot be loaded");
    return;
  }
  for (auto _ : state) plugin.destruct(plugin.construct(640, 480));
}
void frei0r_construct_edge(benchmark::State& state) { runConstruct(state, "edge"); }
BENCHMARK(frei0r_construct_edge);
void frei0r_construct_gl_tunnel(benchmark::State& state) { runConstruct(state, "gl_tunnel"); }
BENCHMARK(frei0r_construct_gl_tunnel);

}  // namespace

}  // namespace vexfx::bench
