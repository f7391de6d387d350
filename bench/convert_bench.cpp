// Frame conversion and scaling, per frame, against two baselines measured in the same run:
//  - memcpy_rgba_frame, the copy of one 320 x 240 RGBA frame, for the conversions at the modules' size;
//  - swscale_bilinear_1080p_to_240p, one libswscale SWS_BILINEAR scale of a 1920 x 1080 RGBA frame to
//    320 x 240 RGBA, for the way in and out of a 1080p picture (down to the 16-bit frame and back up),
//    which together should cost at most twice that one scale.
#include <cstring>
#include <random>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "bench/bench_support.h"
#include "engine/convert.h"
#include "engine/convert_kernels.h"

namespace vexfx::bench {

namespace {

using engine::ConvertScratch;

struct Buffer {
  Buffer(int32_t width, int32_t height, vexfx_pixel_format format, uint32_t seed = 0) {
    const int32_t bpp = engine::bytesPerPixel(format);
    bytes.reset(static_cast<uint8_t*>(
        std::aligned_alloc(4096, static_cast<size_t>(width * height * bpp + 4095) / 4096 * 4096)));
    frame = vexfx_frame{bytes.get(), width, height, width * bpp, format};
    std::mt19937 random(seed);
    for (size_t i = 0; i < static_cast<size_t>(width * height * bpp); ++i)
      bytes.get()[i] = static_cast<uint8_t>(random());
  }
  std::unique_ptr<uint8_t, FreeDeleter> bytes;
  vexfx_frame frame;
};

struct Scratch {
  Scratch() : scratch(engine::newConvertScratch()) {}
  ~Scratch() { engine::deleteConvertScratch(scratch); }
  ConvertScratch* scratch;
};

void memcpy_rgba_frame(benchmark::State& state) {
  Buffer in(320, 240, VEXFX_FORMAT_RGBA8888, 1), out(320, 240, VEXFX_FORMAT_RGBA8888);
  for (auto _ : state) {
    std::memcpy(out.bytes.get(), in.bytes.get(), 320 * 240 * 4);
    benchmark::DoNotOptimize(out.bytes.get());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(memcpy_rgba_frame);

// One conversion of a whole frame, `from` -> `to` at the given sizes.
void convertOnce(benchmark::State& state, int32_t inWidth, int32_t inHeight, vexfx_pixel_format from, int32_t outWidth,
                 int32_t outHeight, vexfx_pixel_format to, vexfx_fit fit) {
  Buffer in(inWidth, inHeight, from, 2), out(outWidth, outHeight, to);
  Scratch scratch;
  for (auto _ : state) {
    engine::convertFrame(in.frame, out.frame, fit, scratch.scratch);
    benchmark::DoNotOptimize(out.bytes.get());
    benchmark::ClobberMemory();
  }
}

void convert_rgba_to_rgb565_320x240(benchmark::State& state) {
  convertOnce(state, 320, 240, VEXFX_FORMAT_RGBA8888, 320, 240, VEXFX_FORMAT_RGB565, VEXFX_FIT_PAD);
}
void convert_rgb565_to_rgba_320x240(benchmark::State& state) {
  convertOnce(state, 320, 240, VEXFX_FORMAT_RGB565, 320, 240, VEXFX_FORMAT_RGBA8888, VEXFX_FIT_CROP);
}
void convert_bgrx_to_rgb555_320x240(benchmark::State& state) {
  convertOnce(state, 320, 240, VEXFX_FORMAT_BGRX8888, 320, 240, VEXFX_FORMAT_RGB555, VEXFX_FIT_PAD);
}
BENCHMARK(convert_rgba_to_rgb565_320x240);
BENCHMARK(convert_rgb565_to_rgba_320x240);
BENCHMARK(convert_bgrx_to_rgb555_320x240);
const bool kToFrameTarget = target("convert_rgba_to_rgb565_320x240", 2.0, "memcpy_rgba_frame");
const bool kFromFrameTarget = target("convert_rgb565_to_rgba_320x240", 2.0, "memcpy_rgba_frame");

// An RGBA picture into the 320 x 240 16-bit frame and the frame back out to the picture's size, with the
// fit and its inverse.
void roundTrip(benchmark::State& state, int32_t width, int32_t height, vexfx_fit fit, uint32_t seed) {
  Buffer in(width, height, VEXFX_FORMAT_RGBA8888, seed), frame(320, 240, VEXFX_FORMAT_RGB565),
      out(width, height, VEXFX_FORMAT_RGBA8888);
  Scratch a, b;
  for (auto _ : state) {
    engine::convertFrame(in.frame, frame.frame, fit, a.scratch);
    engine::convertFrame(frame.frame, out.frame, engine::inverseFit(fit), b.scratch);
    benchmark::DoNotOptimize(out.bytes.get());
    benchmark::ClobberMemory();
  }
}

// In and out at the modules' size: what the engine spends on conversion around a module.
void convert_rgba_round_trip_320x240(benchmark::State& state) { roundTrip(state, 320, 240, VEXFX_FIT_PAD, 3); }
BENCHMARK(convert_rgba_round_trip_320x240);
const bool kRoundTripTarget = target("convert_rgba_round_trip_320x240", 3.0, "memcpy_rgba_frame");

void swscale_bilinear_1080p_to_240p(benchmark::State& state) {
  Buffer in(1920, 1080, VEXFX_FORMAT_RGBA8888, 4), out(320, 240, VEXFX_FORMAT_RGBA8888);
  SwsContext* context =
      sws_getContext(1920, 1080, AV_PIX_FMT_RGBA, 320, 240, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (context == nullptr) {
    state.SkipWithError("sws_getContext failed");
    return;
  }
  const uint8_t* const source[4] = {in.bytes.get(), nullptr, nullptr, nullptr};
  const int sourceStride[4] = {1920 * 4, 0, 0, 0};
  uint8_t* const destination[4] = {out.bytes.get(), nullptr, nullptr, nullptr};
  const int destinationStride[4] = {320 * 4, 0, 0, 0};
  for (auto _ : state) {
    sws_scale(context, source, sourceStride, 0, 1080, destination, destinationStride);
    benchmark::DoNotOptimize(out.bytes.get());
    benchmark::ClobberMemory();
  }
  sws_freeContext(context);
}
BENCHMARK(swscale_bilinear_1080p_to_240p);

// A 1080p picture into the 16-bit frame and back out.
void convert_1080p_rgba_round_trip_stretch(benchmark::State& state) {
  roundTrip(state, 1920, 1080, VEXFX_FIT_STRETCH, 5);
}
void convert_1080p_rgba_round_trip_pad(benchmark::State& state) { roundTrip(state, 1920, 1080, VEXFX_FIT_PAD, 5); }
BENCHMARK(convert_1080p_rgba_round_trip_stretch);
BENCHMARK(convert_1080p_rgba_round_trip_pad);
const bool kStretchTarget = target("convert_1080p_rgba_round_trip_stretch", 2.0, "swscale_bilinear_1080p_to_240p");
const bool kPadTarget = target("convert_1080p_rgba_round_trip_pad", 2.0, "swscale_bilinear_1080p_to_240p");

// Each way on its own, for where the time goes (each within the pair's bound by itself).
void convert_1080p_rgba_to_240p_rgb565(benchmark::State& state) {
  convertOnce(state, 1920, 1080, VEXFX_FORMAT_RGBA8888, 320, 240, VEXFX_FORMAT_RGB565, VEXFX_FIT_STRETCH);
}
void convert_240p_rgb565_to_1080p_rgba(benchmark::State& state) {
  convertOnce(state, 320, 240, VEXFX_FORMAT_RGB565, 1920, 1080, VEXFX_FORMAT_RGBA8888, VEXFX_FIT_STRETCH);
}
BENCHMARK(convert_1080p_rgba_to_240p_rgb565);
BENCHMARK(convert_240p_rgb565_to_1080p_rgba);
const bool kDownTarget = target("convert_1080p_rgba_to_240p_rgb565", 2.0, "swscale_bilinear_1080p_to_240p");
const bool kUpTarget = target("convert_240p_rgb565_to_1080p_rgba", 2.0, "swscale_bilinear_1080p_to_240p");

}  // namespace

}  // namespace vexfx::bench
