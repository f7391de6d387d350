// Instances: private copies of the modules, each with its own state and its own clock, side by side in
// one process and on several threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "tests/engine/engine_test_support.h"

using namespace vexfx::test;

namespace {

constexpr int32_t kWidth = 320, kHeight = 240;

// Instance i's keys: down to the slowest speed before frame 1, then i % 6 presses up before frame
// 1 + i / 6, so that speed and the moment it changes differ from one instance to the next.
void keysBefore(vexfx_instance instance, int i, int frame) {
  if (frame == 1) {
    for (int k = 0; k < 6; ++k) ASSERT_EQ(vexfx_key(instance, 0, VEXFX_KEY_DOWN), VEXFX_OK);
  }
  if (frame == 1 + i / 6) {
    for (int k = 0; k < i % 6; ++k) ASSERT_EQ(vexfx_key(instance, -1, VEXFX_KEY_UP), VEXFX_OK);
  }
}

constexpr int kFrames = 8;
constexpr int64_t kStepMs = 150;

}  // namespace

TEST(EngineInstances, ThirtyTwoInstancesOfOneModuleEachKeyedDifferentlyEachGiveTheirOwnPicture) {
  TempRegistry registry;
  constexpr int kInstances = 32;
  CallerPicture input(kWidth, kHeight, VEXFX_FORMAT_RGB565);
  fillRepresentable(input, 11);

  std::vector<vexfx_instance> all;
  for (int i = 0; i < kInstances; ++i) all.push_back(openOrFail({"raster_scroll"}));
  std::vector<std::vector<uint16_t>> together(kInstances);
  for (int frame = 0; frame < kFrames; ++frame) {
    for (int i = 0; i < kInstances; ++i) {
      keysBefore(all[i], i, frame);
      ASSERT_EQ(vexfx_process(all[i], frame * kStepMs, &input.frame(), nullptr), VEXFX_OK) << vexfx_last_error();
    }
  }
  for (int i = 0; i < kInstances; ++i) together[i] = framePixelsOf(all[i]);
  for (vexfx_instance instance : all) EXPECT_EQ(vexfx_close(instance), VEXFX_OK);

  std::set<std::vector<uint16_t>> distinct(together.begin(), together.end());
  EXPECT_GE(distinct.size(), 24u) << "the keys made too few different pictures to tell instances apart";
  for (int i = 0; i < kInstances; ++i) {
    const vexfx_instance alone = openOrFail({"raster_scroll"});
    for (int frame = 0; frame < kFrames; ++frame) {
      keysBefore(alone, i, frame);
      ASSERT_EQ(vexfx_process(alone, frame * kStepMs, &input.frame(), nullptr), VEXFX_OK);
    }
    EXPECT_EQ(framePixelsOf(alone), together[i]) << "instance " << i << " differs from a lone run with its keys";
    vexfx_close(alone);
  }
}

TEST(EngineInstances, AnInstanceRunsItsModuleAsAHostDrivesItOnTheFrameClock) {
  TempRegistry registry;
  CallerPicture input(kWidth, kHeight, VEXFX_FORMAT_RGB565);
  fillRepresentable(input, 5);
  CallerPicture output(kWidth, kHeight, VEXFX_FORMAT_RGB565, 6);
  const vexfx_instance instance = openOrFail({"raster_scroll"});

  TestHost host("raster_scroll");
  ASSERT_EQ(host.createAndPlay(), 1);
  std::vector<uint16_t> frame(static_cast<size_t>(kWidth) * kHeight);
  const auto bytes = input.pixels();
  std::memcpy(frame.data(), bytes.data(), bytes.size());
  for (int i = 0; i < kFrames; ++i) {
    if (i == 3) {
      ASSERT_EQ(vexfx_key(instance, -1, VEXFX_KEY_UP), VEXFX_OK);
      host.module.OnKeyTrigered(VEXFX_KEY_UP);
    }
    ASSERT_EQ(vexfx_process(instance, i * 333, &input.frame(), &output.frame()), VEXFX_OK) << vexfx_last_error();
    // The frame clock: 1000 + the timestamp.
    host.clock.set(1000 + i * 333);
    host.writeFrame(frame);
    host.runFrame();
    const auto expected = host.readFrame();
    const auto actual = output.pixels();
    ASSERT_EQ(std::memcmp(actual.data(), expected.data(), actual.size()), 0) << "frame " << i;
    EXPECT_EQ(framePixelsOf(instance), expected) << "frame " << i;
  }
  EXPECT_TRUE(output.guardsIntact());
  EXPECT_NE(output.pixels(), input.pixels()) << "the effect changed nothing";
  vexfx_close(instance);
}

TEST(EngineInstances, TwoThreadsRunTwoInstancesOnTheirOwnClocksAtOnce) {
  TempRegistry registry;
  CallerPicture input(kWidth, kHeight, VEXFX_FORMAT_RGB565);
  fillRepresentable(input, 9);
  constexpr int kThreadFrames = 40;
  const int64_t stepMs[2] = {40, 130};
  std::vector<uint16_t> together[2];
  {
    const vexfx_instance instances[2] = {openOrFail({"raster_scroll"}), openOrFail({"raster_scroll"})};
    // Both threads process each frame together, so that a clock shared by the process would be read by
    // one instance while the other's is set.
    std::barrier step(2);
    std::atomic<int> failures{0};
    auto run = [&](int which) {
      for (int frame = 0; frame < kThreadFrames; ++frame) {
        step.arrive_and_wait();
        if (vexfx_process(instances[which], frame * stepMs[which], &input.frame(), nullptr) != VEXFX_OK) ++failures;
      }
      together[which] = framePixelsOf(instances[which]);
    };
    std::thread first(run, 0), second(run, 1);
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
    for (vexfx_instance instance : instances) vexfx_close(instance);
  }
  EXPECT_NE(together[0], together[1]);
  for (int which = 0; which < 2; ++which) {
    const vexfx_instance alone = openOrFail({"raster_scroll"});
    for (int frame = 0; frame < kThreadFrames; ++frame) {
      ASSERT_EQ(vexfx_process(alone, frame * stepMs[which], &input.frame(), nullptr), VEXFX_OK);
    }
    EXPECT_EQ(framePixelsOf(alone), together[which]) << "the instance on the " << stepMs[which] << " ms clock";
    vexfx_close(alone);
  }
}

// Each thread loads and unloads its own module over and over while the others do: every copy loads, runs
// its frame and goes, and none is handed another's.
TEST(EngineInstances, FourThreadsOpenAndCloseTheirModulesAtOnce) {
  TempRegistry registry;
  CallerPicture input(kWidth, kHeight, VEXFX_FORMAT_RGB565);
  fillRepresentable(input, 4);
  const char* const modules[] = {"edge", "smooth", "glass", "emboss"};
  constexpr int kRounds = 25;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (const char* module : modules) {
    threads.emplace_back([&, module] {
      for (int round = 0; round < kRounds; ++round) {
        vexfx_instance instance = 0;
        if (vexfx_open(&module, 1, nullptr, &instance) != VEXFX_OK ||
            vexfx_process(instance, round * 40, &input.frame(), nullptr) != VEXFX_OK ||
            vexfx_close(instance) != VEXFX_OK) {
          ++failures;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0) << vexfx_last_error();
}

// The frame clock never goes back, as the modules' timers assume: a frame earlier than the one before (a
// seek back, a loop) reads one frame step after it, and a restart with frames from 0 again (a flushing
// seek) keeps every animation going. Delay, whose step timer no entry point resets, would otherwise show
// one frozen picture for as long as the stream had run before the seek.
TEST(EngineInstances, TheFrameClockNeverGoesBackSoAnimationsGoOnAfterASeekBack) {
  TempRegistry registry;
  CallerPicture input(kWidth, kHeight, VEXFX_FORMAT_RGB565);
  fillRepresentable(input, 12);
  char folder[] = "/tmp/vexfx-clock-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string log = std::string(folder) + "/calls.log";
  setenv("VEXFX_RECORDER_LOG", log.c_str(), 1);
  const vexfx_instance recorder = openOrFail({std::string(VEXFX_FIXTURE_MODULE_DIR) + "/recorder_a.so"});
  struct Step {
    int64_t timestampMs;
    uint32_t clockMs;
  };
  const Step steps[] = {{0, 1000},    {33, 1033},   {66, 1066},  {0, 1099},   {33, 1132},
                        {1000, 2099}, {3000, 4099}, {500, 5099}, {500, 5099}, {533, 5132}};
  for (const Step& step : steps)
    ASSERT_EQ(vexfx_process(recorder, step.timestampMs, &input.frame(), nullptr), VEXFX_OK);
  vexfx_close(recorder);
  unsetenv("VEXFX_RECORDER_LOG");
  std::vector<uint32_t> clocks;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find("EffectOut clock=");
    if (at != std::string::npos) clocks.push_back(static_cast<uint32_t>(std::stoul(line.substr(at + 16))));
  }
  ASSERT_EQ(clocks.size(), std::size(steps));
  for (size_t i = 0; i < clocks.size(); ++i) EXPECT_EQ(clocks[i], steps[i].clockMs) << "frame " << i;
  std::filesystem::remove_all(folder);

  const vexfx_instance delay = openOrFail({"delay"});
  for (int frame = 0; frame < 60; ++frame)
    ASSERT_EQ(vexfx_process(delay, frame * 33, &input.frame(), nullptr), VEXFX_OK);
  ASSERT_EQ(vexfx_restart(delay), VEXFX_OK);
  // A step every fourth frame (100 ms): three of them fill one, two and three tiles of the mosaic.
  std::set<std::vector<uint16_t>> pictures;
  for (int frame = 0; frame < 12; ++frame) {
    ASSERT_EQ(vexfx_process(delay, frame * 33, &input.frame(), nullptr), VEXFX_OK);
    pictures.insert(framePixelsOf(delay));
  }
  vexfx_close(delay);
  EXPECT_GE(pictures.size(), 3u) << "the mosaic stood still after the seek";
}

// A chain of no module converts into the 16-bit frame and back: 16-bit-representable pictures come back
// unchanged, in every 8-bit layout and with any stride.
TEST(EngineFrames, RepresentablePicturesGoThroughAnEmptyChainUnchanged) {
  TempRegistry registry;
  const vexfx_pixel_format formats[] = {VEXFX_FORMAT_RGBA8888, VEXFX_FORMAT_BGRA8888, VEXFX_FORMAT_RGBX8888,
                                        VEXFX_FORMAT_BGRX8888, VEXFX_FORMAT_RGB565};
  for (const vexfx_pixel_format format : formats) {
    CallerPicture input(kWidth, kHeight, format, 12);
    fillRepresentable(input, 21);
    CallerPicture output(kWidth, kHeight, format, 4);
    const vexfx_instance instance = openOrFail({});
    ASSERT_EQ(vexfx_process(instance, 0, &input.frame(), &output.frame()), VEXFX_OK) << vexfx_last_error();
    EXPECT_EQ(output.pixels(), input.pixels()) << "format " << format;
    EXPECT_TRUE(output.guardsIntact()) << "format " << format;
    vexfx_close(instance);
  }
  // No module reads the registry, so a store that cannot be used (or is locked by another host) does
  // not stop the conversion.
  CallerPicture input(kWidth, kHeight, VEXFX_FORMAT_RGBA8888);
  fillRepresentable(input, 3);
  CallerPicture output(kWidth, kHeight, VEXFX_FORMAT_RGBA8888);
  setenv("VEXFX_REGISTRY", "/dev/null/registry", 1);
  const vexfx_instance instance = openOrFail({});
  const vexfx_status status = vexfx_process(instance, 0, &input.frame(), &output.frame());
  vexfx_close(instance);
  setenv("VEXFX_REGISTRY", registry.root().c_str(), 1);
  ASSERT_EQ(status, VEXFX_OK) << vexfx_last_error();
  EXPECT_EQ(output.pixels(), input.pixels());
}

// Pixels half as wide as high: a 640 x 240 picture is shown at 4:3 and fills the modules' frame, where
// square ones are letterboxed; the picture comes back out where it was either way.
TEST(EngineFrames, APixelAspectFitsThePictureByTheShapeItIsShownAt) {
  TempRegistry registry;
  CallerPicture input(640, 240, VEXFX_FORMAT_RGB565);
  for (int32_t y = 0; y < 240; ++y) {
    auto* row = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(input.frame().data) + y * input.frame().stride);
    std::fill(row, row + 640, uint16_t{0xFFFF});
  }
  for (const int32_t numerator : {1, 2}) {
    SCOPED_TRACE(std::to_string(numerator) + "/2");
    CallerPicture output(640, 240, VEXFX_FORMAT_RGB565);
    const vexfx_instance instance = openOrFail({});
    ASSERT_EQ(vexfx_set_pixel_aspect(instance, numerator, 2), VEXFX_OK) << vexfx_last_error();
    ASSERT_EQ(vexfx_process(instance, 0, &input.frame(), &output.frame()), VEXFX_OK) << vexfx_last_error();
    const auto frame = framePixelsOf(instance);
    EXPECT_EQ(frame[0], numerator == 1 ? 0xFFFFu : 0u) << "the frame's top left pixel";
    EXPECT_EQ(frame[120 * kWidth + 160], 0xFFFFu);
    EXPECT_EQ(output.pixels(), input.pixels());
    vexfx_close(instance);
  }
  const vexfx_instance instance = openOrFail({});
  for (const auto& [numerator, denominator] : {std::pair{0, 1}, {1, 0}, {10001, 1}, {-3, 2}}) {
    EXPECT_EQ(vexfx_set_pixel_aspect(instance, numerator, denominator), VEXFX_ERROR_INVALID_ARGUMENT);
  }
  EXPECT_NE(std::string(vexfx_last_error()).find("each term is 1 to 10000"), std::string::npos) << vexfx_last_error();
  vexfx_close(instance);
}

TEST(EngineFrames, AGeneratorNeedsNoInputAndDrawsItsOwnFrame) {
  TempRegistry registry;
  vexfx_options options;
  vexfx_options_init(&options);
  options.calendar_locked = 1;
  options.calendar_start_s = 946684800;  // 2000-01-01 00:00:00 UTC
  const vexfx_instance instance = openOrFail({"time_generator"}, &options);
  CallerPicture output(kWidth, kHeight, VEXFX_FORMAT_RGBA8888);
  ASSERT_EQ(vexfx_process(instance, 0, nullptr, &output.frame()), VEXFX_OK) << vexfx_last_error();
  const auto pixels = output.pixels();
  size_t lit = 0;
  for (size_t i = 0; i < pixels.size(); i += 4) lit += pixels[i] | pixels[i + 1] | pixels[i + 2] ? 1 : 0;
  EXPECT_GT(lit, 100u) << "no clock drawn";
  vexfx_close(instance);
}

TEST(EngineHandles, ClosedHandlesAnswerClosedAndAreNeverReused) {
  TempRegistry registry;
  const vexfx_instance first = openOrFail({"edge"});
  ASSERT_EQ(vexfx_close(first), VEXFX_OK);
  const vexfx_instance second = openOrFail({"edge"});
  EXPECT_NE(second, first);
  CallerPicture picture(kWidth, kHeight, VEXFX_FORMAT_RGB565);
  EXPECT_EQ(vexfx_process(first, 0, &picture.frame(), &picture.frame()), VEXFX_ERROR_CLOSED);
  EXPECT_NE(std::string(vexfx_last_error()).find(std::to_string(first)), std::string::npos) << vexfx_last_error();
  EXPECT_EQ(vexfx_close(first), VEXFX_ERROR_CLOSED);
  EXPECT_EQ(vexfx_key(first, -1, VEXFX_KEY_UP), VEXFX_ERROR_CLOSED);
  EXPECT_EQ(vexfx_start(0), VEXFX_ERROR_CLOSED);
  EXPECT_EQ(vexfx_close(second), VEXFX_OK);
}

TEST(EngineHandles, ClosingWhileAnotherThreadProcessesIsSafe) {
  TempRegistry registry;
  CallerPicture input(kWidth, kHeight, VEXFX_FORMAT_RGBA8888);
  fillRepresentable(input, 2);
  for (int round = 0; round < 8; ++round) {
    const vexfx_instance instance = openOrFail({"raster_scroll", "smooth"});
    std::atomic<int> processed{0};
    std::atomic<bool> sawClosed{false};
    std::thread worker([&] {
      CallerPicture output(kWidth, kHeight, VEXFX_FORMAT_RGBA8888);
      for (int frame = 0; frame < 10000; ++frame) {
        const vexfx_status status = vexfx_process(instance, frame * 33, &input.frame(), &output.frame());
        if (status == VEXFX_ERROR_CLOSED) {
          sawClosed = true;
          return;
        }
        if (status != VEXFX_OK) return;
        ++processed;
      }
    });
    while (processed.load() < 1 + round) std::this_thread::yield();
    EXPECT_EQ(vexfx_close(instance), VEXFX_OK);
    worker.join();
    EXPECT_TRUE(sawClosed.load());
  }
}

// A picture of another size goes in with a fit and comes back out with its inverse: flat areas come back
// with their colours and in their places; under crop what did not go in comes back black.
TEST(EngineFrames, TheFitAndItsInverseBringAPictureBackInPlace) {
  TempRegistry registry;
  const int32_t sizes[][2] = {{1920, 1080}, {333, 241}, {200, 400}};
  // Quadrants of 16-bit-representable colours (RGBA).
  const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  for (const auto& size : sizes) {
    const int32_t width = size[0], height = size[1];
    CallerPicture input(width, height, VEXFX_FORMAT_RGBA8888);
    auto quadrant = [&](int32_t x, int32_t y) { return (y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0); };
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        uint8_t* p = input.row(y) + x * 4;
        std::memcpy(p, colours[quadrant(x, y)], 3);
        p[3] = 255;
      }
    }
    for (const vexfx_fit fit : {VEXFX_FIT_STRETCH, VEXFX_FIT_PAD, VEXFX_FIT_CROP}) {
      vexfx_options options;
      vexfx_options_init(&options);
      options.fit = fit;
      const vexfx_instance instance = openOrFail({}, &options);
      CallerPicture output(width, height, VEXFX_FORMAT_RGBA8888, 8);
      ASSERT_EQ(vexfx_process(instance, 0, &input.frame(), &output.frame()), VEXFX_OK) << vexfx_last_error();
      EXPECT_TRUE(output.guardsIntact());
      vexfx_close(instance);
      // How far a frame pixel reaches in the picture, and where crop's window lies.
      const int32_t reach = 2 * std::max(width / 320, height / 240) + 3;
      int32_t windowX = 0, windowY = 0, windowW = width, windowH = height;
      if (fit == VEXFX_FIT_CROP) {
        if (int64_t{width} * 240 > int64_t{height} * 320) {
          windowW = static_cast<int32_t>(int64_t{height} * 320 / 240);
          windowX = (width - windowW) / 2;
        } else {
          windowH = static_cast<int32_t>(int64_t{width} * 240 / 320);
          windowY = (height - windowH) / 2;
        }
      }
      int wrong = 0, checked = 0;
      for (int32_t y = 0; y < height; y += 3) {
        for (int32_t x = 0; x < width; x += 3) {
          const bool nearQuadrantEdge = std::abs(x - width / 2) < reach || std::abs(y - height / 2) < reach;
          const bool nearWindowEdge = std::abs(x - windowX) < reach || std::abs(x - windowX - windowW) < reach ||
                                      std::abs(y - windowY) < reach || std::abs(y - windowY - windowH) < reach;
          if (nearQuadrantEdge || nearWindowEdge) continue;
          const bool inside = x >= windowX && x < windowX + windowW && y >= windowY && y < windowY + windowH;
          const uint8_t black[3] = {0, 0, 0};
          const uint8_t* expected = inside ? colours[quadrant(x, y)] : black;
          wrong += std::memcmp(output.row(y) + x * 4, expected, 3) != 0;
          ++checked;
        }
      }
      EXPECT_GT(checked, 100);
      EXPECT_EQ(wrong, 0) << width << " x " << height << " fit " << fit << ": " << wrong << " of " << checked;
    }
  }
}
