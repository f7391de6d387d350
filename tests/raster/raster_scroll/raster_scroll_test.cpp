#include <gtest/gtest.h>

#include <cmath>

#include "raster/screen_blend.h"
#include "tests/support/test_host.h"
#include "vexplatform/testing.h"

using namespace vexfx::test;

namespace {

// Runs frames of one input at the given clock readings (after `ups` up-arrow presses) and returns the
// last output.
std::vector<uint16_t> render(VexPixelLayout layout, const std::vector<uint32_t>& timesMs, int ups = 0, int downs = 0) {
  TestHostOptions options;
  options.layout = layout;
  TestHost host("raster_scroll", options);
  EXPECT_EQ(host.createAndPlay(), 1);
  for (int i = 0; i < ups; ++i) host.module.OnKeyTrigered(200);
  for (int i = 0; i < downs; ++i) host.module.OnKeyTrigered(208);
  const auto input = gradientFrame(layout);
  for (uint32_t t : timesMs) {
    host.clock.set(t);
    host.writeFrame(input);
    EXPECT_EQ(host.runFrame(), 0);
  }
  return host.readFrame();
}

}  // namespace

class RasterScroll : public ::testing::TestWithParam<VexPixelLayout> {};

TEST_P(RasterScroll, FirstFrameBlendsEachPixelWithItself) {
  const VexPixelLayout layout = GetParam();
  TestHostOptions options;
  options.layout = layout;
  TestHost host("raster_scroll", options);
  ASSERT_EQ(host.createAndPlay(), 1);
  const auto input = randomPixels(320 * 240, 11);
  host.writeFrame(input);
  EXPECT_EQ(host.runFrame(), 0);
  const auto output = host.readFrame();
  const vexfx::PixelFormat16 format = layout == VEX_RGB555 ? vexfx::kFormat555 : vexfx::kFormat565;
  for (size_t i = 0; i < input.size(); ++i) {
    ASSERT_EQ(output[i], vexfx::screenBlend(input[i], input[i], format)) << "pixel " << i;
  }
  // x + x - ((x * x) >> 5) - 1 per channel: 16 -> 23, 31 -> 31, 1 -> 1, 0 -> 0.
  host.fillFrame(packPixel(layout, 16, 31, 1));
  host.runFrame();
  EXPECT_EQ(host.readFrame()[0], packPixel(layout, 23, 31, 1));
}

TEST_P(RasterScroll, TheWaveAppearsOnceTimePasses) {
  const VexPixelLayout layout = GetParam();
  const auto still = render(layout, {1000});
  const auto moving = render(layout, {1000, 2000, 3000, 4000, 5000});
  EXPECT_NE(still, moving);
}

TEST_P(RasterScroll, SpeedKeysAreBoundedAndScaleTheAdvance) {
  const VexPixelLayout layout = GetParam();
  // At speed 7 a 100 ms gap advances the phase by 175, as 350 ms does at speed 2.
  const auto fast = render(layout, {1000, 1100}, 5);
  EXPECT_EQ(fast, render(layout, {1000, 1350}));
  EXPECT_EQ(render(layout, {1000, 1100}, 12), fast) << "speed stops at 7";
  EXPECT_EQ(render(layout, {1000, 1350}, 0, 9), render(layout, {1000, 1350})) << "speed stops at 2";
  EXPECT_NE(fast, render(layout, {1000, 1100}));
}

TEST_P(RasterScroll, GapsCountModulo3000Ms) {
  const VexPixelLayout layout = GetParam();
  EXPECT_EQ(render(layout, {1000, 4500}), render(layout, {1000, 1500}));  // 3500 ms: +250
}

namespace {

// The wave worked out here on its own from its definition, not with the module's functions: the
// amplitude A = trunc(60 sin(phase K1)) and the shift of line y, trunc(A sin(((phase K2 + 1) y + phase) K3)),
// with the single-precision constants evaluated in double.
int32_t expectedShift(int32_t phase, int32_t y) {
  const double k1 = static_cast<double>(0.00026179917f), k2 = static_cast<double>(0.00016666666f),
               k3 = static_cast<double>(0.010471967f);
  const double amplitude = std::trunc(60.0 * std::sin(phase * k1));
  return static_cast<int32_t>(std::trunc(amplitude * std::sin(((phase * k2 + 1.0) * y + phase) * k3)));
}

// The shift a copied line shows: the source column that landed in column 160. A shift s >= 0 puts source
// column 160 - s there; s < 0 moves the line left by -s - 1, so -1 looks like 0.
int32_t visibleShift(int32_t shift) { return shift >= 0 ? shift : shift + 1; }

}  // namespace

// Frames at clock readings that put the phase where the wave's density and amplitude differ (speed 7:
// each 2999 ms adds 5248, from the swell through the fall to past the wrap at 24000): every line of the
// copy in the work surface is shifted as the definition says.
TEST_P(RasterScroll, EveryLineIsShiftedAsTheWaveSaysAtSeveralPhases) {
  const VexPixelLayout layout = GetParam();
  TestHostOptions options;
  options.layout = layout;
  TestHost host("raster_scroll", options);
  ASSERT_EQ(host.createAndPlay(), 1);
  for (int i = 0; i < 5; ++i) host.module.OnKeyTrigered(200);  // speed 7
  std::vector<uint16_t> input(320 * 240);
  for (size_t i = 0; i < input.size(); ++i)
    input[i] = static_cast<uint16_t>(i % 320);  // a line's values are its columns
  const auto surfaces = host.moduleSurfaces();
  ASSERT_EQ(surfaces.size(), 1u);
  int32_t phase = 0;
  for (int frame = 0; frame < 6; ++frame) {
    host.clock.set(1000 + 2999u * static_cast<uint32_t>(frame));
    if (frame > 0) phase = (phase + 2999 * 7 / 4) % 24000;  // 5248, 10496, 15744, 20992, 2240
    host.writeFrame(input);
    ASSERT_EQ(host.runFrame(), 0);
    const auto copy = host.surfacePixels(surfaces[0]);
    for (int32_t y = 0; y < 240; ++y) {
      const int32_t shift = expectedShift(phase, y);
      ASSERT_EQ(160 - copy[static_cast<size_t>(y) * 320 + 160], visibleShift(shift))
          << "phase " << phase << ", line " << y << " (shift " << shift << ")";
      // The copy's edges: a mirror on the side the line moved away from.
      const uint16_t* line = &copy[static_cast<size_t>(y) * 320];
      if (shift > 0) {
        EXPECT_EQ(line[0], shift) << "phase " << phase << ", line " << y;
      }
      if (shift < -1) {
        EXPECT_EQ(line[319], 320 + shift) << "phase " << phase << ", line " << y;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, RasterScroll, ::testing::Values(VEX_RGB565, VEX_RGB555),
                         [](const auto& p) { return p.param == VEX_RGB555 ? "rgb555" : "rgb565"; });

TEST(RasterScrollLifecycle, StreamOutPlayRestartsThePhase) {
  TestHost host("raster_scroll");
  ASSERT_EQ(host.createAndPlay(), 1);
  const auto input = gradientFrame(VEX_RGB565);
  for (uint32_t t : {1000u, 1400u, 2600u}) {
    host.clock.set(t);
    host.writeFrame(input);
    host.runFrame();
  }
  EXPECT_EQ(host.module.StreamOutPlay(), 1);
  host.clock.set(2800);  // phase 0 + 200 ms at speed 2
  host.writeFrame(input);
  host.runFrame();
  EXPECT_EQ(host.readFrame(), render(VEX_RGB565, {1000, 1200}));
}

TEST(RasterScrollLifecycle, SpeedAndPhaseSurviveReleaseDll) {
  TestHost host("raster_scroll");
  ASSERT_EQ(host.createAndPlay(), 1);
  for (int i = 0; i < 5; ++i) host.module.OnKeyTrigered(456);  // low byte 200
  host.clock.set(1000);
  host.runFrame();
  host.module.ReleaseDll();
  ASSERT_EQ(host.module.CeateDll(), 1);  // no StreamOutPlay: the phase goes on too
  host.clock.set(1100);
  host.writeFrame(gradientFrame(VEX_RGB565));
  host.runFrame();
  EXPECT_EQ(host.readFrame(), render(VEX_RGB565, {1000, 1350}));
}

TEST(RasterScrollLifecycle, AFailedLockLeavesTheFrameAndThePhase) {
  const auto expected = render(VEX_RGB565, {1000, 1400});
  for (bool failWork : {false, true}) {
    TestHost host("raster_scroll");
    ASSERT_EQ(host.createAndPlay(), 1);
    const auto input = gradientFrame(VEX_RGB565);
    host.clock.set(1000);
    host.writeFrame(input);
    host.runFrame();
    host.clock.set(1200);
    host.writeFrame(input);
    const auto theirs = host.moduleSurfaces();
    ASSERT_EQ(theirs.size(), 1u);
    vexFailNextLock(failWork ? theirs[0] : host.frame(), 1);
    EXPECT_EQ(host.runFrame(), 0);
    EXPECT_EQ(host.readFrame(), input);
    host.clock.set(1400);
    host.runFrame();
    EXPECT_EQ(host.readFrame(), expected);
  }
}

TEST(RasterScrollBadInput, FramesOfOtherSizesAreLeftAlone) {
  for (auto [w, h] : {std::pair<DWORD, DWORD>{100, 50}, {640, 480}, {1, 1}, {320, 1}, {3, 240}}) {
    TestHostOptions options;
    options.frameWidth = w;
    options.frameHeight = h;
    TestHost host("raster_scroll", options);
    ASSERT_EQ(host.createAndPlay(), 1);
    const auto input = randomPixels(static_cast<size_t>(w) * h, w * h);
    host.writeFrame(input);
    for (uint32_t t : {1000u, 2000u, 3000u}) {
      host.clock.set(t);
      EXPECT_EQ(host.runFrame(), 0);
    }
    EXPECT_EQ(host.readFrame(), input) << w << "x" << h;
  }
}
