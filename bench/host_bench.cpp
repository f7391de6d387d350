// The host's own cost per frame with no module in the chain.
//
// host_frame_loop: a frame copied in from memory, through the chain (clock, keys, no module) and
// copied out to memory: everything the host itself does per frame, against the memcpy floor, with the
// buffers as warm as the floor's own.
// host_raw_to_raw: the same loop on raw files through the page cache, against the bare read() + write()
// of a frame on the same files (raw_file_io), which on many machines costs several memcpys by itself.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "bench/bench_support.h"
#include "engine/chain.h"
#include "host/frame_io.h"
#include "host/picture_scaler.h"
#include "tests/support/test_host.h"

namespace vexfx::bench {

namespace {

constexpr int kFramesInFile = 64;

// One frame from a buffer, over and over.
class MemorySource final : public host::FrameSource {
 public:
  explicit MemorySource(const std::vector<uint16_t>& frame) : frame_(frame) {}
  bool read(uint16_t* pixels, host::FrameTime& time) override {
    std::memcpy(pixels, frame_.data(), kFrameBytes);
    time = host::constantRateTime(index_++, host::Rational{30, 1});
    return true;
  }
  host::Rational rate() const override { return host::Rational{30, 1}; }

 private:
  const std::vector<uint16_t>& frame_;
  int64_t index_ = 0;
};

class MemorySink final : public host::FrameSink {
 public:
  MemorySink() : frame_(kFramePixels) {}
  void write(const uint16_t* pixels, host::FrameSize, const host::FrameTime&) override {
    std::memcpy(frame_.data(), pixels, kFrameBytes);
  }
  void close() override {}
  bool closeAfterFailure() override { return true; }
  const uint16_t* data() const { return frame_.data(); }

 private:
  std::vector<uint16_t> frame_;
};

void host_frame_loop(benchmark::State& state) {
  test::TempRegistry registry;
  const auto frame = test::randomPixels(kFramePixels, 7);
  engine::Chain session(VEX_RGB565);
  session.start();
  MemorySource source(frame);
  MemorySink sink;
  host::FrameTime time;
  for (auto _ : state) {
    source.read(session.framePixels(), time);
    session.renderFrame(time.clockMs, nullptr, 0);
    sink.write(session.framePixels(), host::FrameSize{}, time);
  }
  benchmark::DoNotOptimize(sink.data());
  session.finish();
}
BENCHMARK(host_frame_loop);
const bool loopTarget = target("host_frame_loop", 5.0);

struct RawFiles {
  explicit RawFiles(const std::string& folder) : input(folder + "/in.raw"), output(folder + "/out.raw") {
    const auto pixels = test::randomPixels(kFramePixels * kFramesInFile, 7);
    std::ofstream(input, std::ios::binary)
        .write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size() * 2));
  }
  std::string input, output;
};

void raw_file_io(benchmark::State& state) {
  test::TempRegistry registry;
  RawFiles files(registry.root());
  auto frame = alignedFrame();
  int in = open(files.input.c_str(), O_RDONLY), out = open(files.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  for (auto _ : state) {
    if (read(in, frame.get(), kFrameBytes) != static_cast<ssize_t>(kFrameBytes)) {
      state.PauseTiming();
      close(in);
      close(out);
      in = open(files.input.c_str(), O_RDONLY);
      out = open(files.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      benchmark::DoNotOptimize(read(in, frame.get(), kFrameBytes));
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(write(out, frame.get(), kFrameBytes));
  }
  close(in);
  close(out);
}
BENCHMARK(raw_file_io);

void host_raw_to_raw(benchmark::State& state) {
  const host::SourceOptions rawOptions;
  test::TempRegistry registry;
  RawFiles files(registry.root());
  engine::Chain session(VEX_RGB565);
  session.start();
  auto source = host::openRawSource(files.input, rawOptions);
  auto sink = host::openRawSink(files.output, host::Overwrite::Yes);
  host::FrameTime time;
  for (auto _ : state) {
    if (!source->read(session.framePixels(), time)) {
      // Both files start again, outside the timing, so that the output does not grow without end.
      state.PauseTiming();
      sink->close();
      source = host::openRawSource(files.input, rawOptions);
      sink = host::openRawSink(files.output, host::Overwrite::Yes);
      source->read(session.framePixels(), time);
      state.ResumeTiming();
    }
    session.renderFrame(time.clockMs, nullptr, 0);
    sink->write(session.framePixels(), host::FrameSize{}, time);
  }
  sink->close();
  session.finish();
}
BENCHMARK(host_raw_to_raw);
const bool rawTarget = target("host_raw_to_raw", 1.5, "raw_file_io");

}  // namespace

}  // namespace vexfx::bench

// The host's downscale from a decoded 1080p picture (yuv420p) to the 320 x 240 frame (RGB565), by filter:
// the cost side of the choice whose quality side is tests/host/scale_choice_test.cpp. Printed as ratios to
// area averaging.
extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace vexfx::bench {

namespace {

void downscale1080p(benchmark::State& state, int flags) {
  constexpr int kWidth = 1920, kHeight = 1080;
  AVFrame* picture = av_frame_alloc();
  picture->width = kWidth;
  picture->height = kHeight;
  picture->format = AV_PIX_FMT_YUV420P;
  av_frame_get_buffer(picture, 0);
  for (int p = 0; p < 3; ++p) {
    const int rows = p == 0 ? kHeight : kHeight / 2;
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < picture->linesize[p]; ++x) {
        picture->data[p][y * picture->linesize[p] + x] =
            static_cast<uint8_t>(p == 0 ? (y * kWidth + x) * 7 % 251 : 96 + x % 64);
      }
    }
  }
  auto frame = alignedFrame();
  // The host's own way: libswscale into RGBX on slice threads, then the engine's conversion.
  host::PictureScaler scaler(flags, VEX_RGB565);
  for (auto _ : state) {
    scaler.scale(picture, picture->data, kWidth, kHeight, frame.get(), 320, 320, 240);
    benchmark::DoNotOptimize(frame.get());
  }
  av_frame_free(&picture);
}

void host_downscale_1080p_area(benchmark::State& state) { downscale1080p(state, SWS_AREA); }
void host_downscale_1080p_bilinear(benchmark::State& state) { downscale1080p(state, SWS_BILINEAR); }
void host_downscale_1080p_bicubic(benchmark::State& state) { downscale1080p(state, SWS_BICUBIC); }
BENCHMARK(host_downscale_1080p_area);
BENCHMARK(host_downscale_1080p_bilinear);
BENCHMARK(host_downscale_1080p_bicubic);
const bool kBilinearCompared = compareWith("host_downscale_1080p_bilinear", "host_downscale_1080p_area");
const bool kBicubicCompared = compareWith("host_downscale_1080p_bicubic", "host_downscale_1080p_area");

}  // namespace

}  // namespace vexfx::bench
