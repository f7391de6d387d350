// libvexfx's own cost per frame, through its C API.
//
// engine_rgba_320: a 320 x 240 RGBA frame in and out of an instance with no module: conversion into the
// 16-bit frame and back, the keys, the clock, the call itself; against the memcpy of one RGBA frame
// (memcpy_rgba_frame, convert_bench).
// engine_rgba_320_smooth: the same around Smooth, beside smooth_frame (Smooth alone, filters_bench).
// engine_rgb565_320: frames already in the modules' format and size: row copies in and out, no conversion,
// so what is left is the engine's fixed cost per call.
// engine_rgba_1080: a 1920 x 1080 RGBA frame fitted into 320 x 240 and scaled back out to 1920 x 1080,
// against one bilinear libswscale scale of that frame down to 320 x 240 measured in the same run
// (swscale_bilinear_1080p_to_240p, convert_bench).
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "tests/support/test_host.h"
#include "vexfx/vexfx.h"

namespace vexfx::bench {

namespace {

std::vector<uint8_t> rgbaPicture(int width, int height) {
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
      p[0] = static_cast<uint8_t>(x * 255 / width);
      p[1] = static_cast<uint8_t>(y * 255 / height);
      p[2] = static_cast<uint8_t>((x + y) & 0xFF);
      p[3] = 255;
    }
  }
  return rgba;
}

// Frames of `width` x `height` through an instance of `modules`, one per iteration.
void runEngine(benchmark::State& state, const std::vector<const char*>& modules, int width, int height,
               vexfx_pixel_format format = VEXFX_FORMAT_RGBA8888) {
  test::TempRegistry registry;
  vexfx_instance instance = 0;
  if (vexfx_open(modules.data(), modules.size(), nullptr, &instance) != VEXFX_OK) {
    state.SkipWithError(vexfx_last_error());
    return;
  }
  auto input = rgbaPicture(width, height);
  std::vector<uint8_t> output(input.size());
  const int32_t stride = width * (format == VEXFX_FORMAT_RGB565 ? 2 : 4);
  const vexfx_frame in{input.data(), width, height, stride, format};
  const vexfx_frame out{output.data(), width, height, stride, format};
  int64_t timestampMs = 0;
  if (vexfx_process(instance, timestampMs, &in, &out) != VEXFX_OK) {  // creates the modules
    state.SkipWithError(vexfx_last_error());
    vexfx_close(instance);
    return;
  }
  for (auto _ : state) {
    timestampMs += 33;
    benchmark::DoNotOptimize(vexfx_process(instance, timestampMs, &in, &out));
    benchmark::ClobberMemory();
  }
  vexfx_close(instance);
}

void engine_rgba_320(benchmark::State& state) { runEngine(state, {}, 320, 240); }
BENCHMARK(engine_rgba_320);
const bool kRgba320Target = target("engine_rgba_320", 3.0, "memcpy_rgba_frame");

void engine_rgba_320_smooth(benchmark::State& state) { runEngine(state, {"smooth"}, 320, 240); }
BENCHMARK(engine_rgba_320_smooth);

void engine_rgb565_320(benchmark::State& state) { runEngine(state, {}, 320, 240, VEXFX_FORMAT_RGB565); }
BENCHMARK(engine_rgb565_320);

void engine_rgba_1080(benchmark::State& state) { runEngine(state, {}, 1920, 1080); }
BENCHMARK(engine_rgba_1080);
const bool k1080Target = target("engine_rgba_1080", 2.0, "swscale_bilinear_1080p_to_240p");

}  // namespace

}  // namespace vexfx::bench
