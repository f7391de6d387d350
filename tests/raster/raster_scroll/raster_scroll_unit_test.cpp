/*
 * Checks the raster scroll at three levels: shifting one line, deriving an amplitude and a shift
 * for each line from the phase, and moving the phase by elapsed time. The phase test runs a
 * RasterScroll under a fake clock and calls ScrollLines twice per case, because the second call
 * measures its time from the first.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "raster/raster_scroll/raster_scroll.h"
#include "tests/support/test_host.h"

using namespace vexfx;

namespace {

// Each source pixel holds its own index, so an output value tells which pixel was read. The 0xEEEE
// filler (61166) is no index at these widths, so an unwritten pixel fails the checks.
std::vector<uint16_t> shifted(int32_t width, int32_t shift) {
  std::vector<uint16_t> line(width), out(width, 0xEEEE);
  std::iota(line.begin(), line.end(), uint16_t{0});
  shiftLine(line.data(), out.data(), width, shift);
  return out;
}

}  // namespace

TEST(RasterScrollShift, MirrorsAtTheEdges) {
  const auto right3 = shifted(320, 3);
  EXPECT_EQ(std::vector<uint16_t>(right3.begin(), right3.begin() + 6), (std::vector<uint16_t>{3, 2, 1, 0, 1, 2}));
  EXPECT_EQ(right3[319], 316);

  const auto left3 = shifted(320, -3);  // moves left by 2, not 3
  EXPECT_EQ(std::vector<uint16_t>(left3.begin(), left3.begin() + 3), (std::vector<uint16_t>{2, 3, 4}));
  EXPECT_EQ(std::vector<uint16_t>(left3.end() - 4, left3.end()), (std::vector<uint16_t>{318, 319, 318, 317}));

  std::vector<uint16_t> identity(320);
  std::iota(identity.begin(), identity.end(), uint16_t{0});
  EXPECT_EQ(shifted(320, -1), identity);
  EXPECT_EQ(shifted(320, 0), identity);
}

TEST(RasterScrollShift, NarrowLinesNeverReachOutside) {
  for (int32_t width : {1, 2, 5}) {
    // One reflection is not enough here: at width 5 and shift 59, pixel 0 mirrors to 59, still
    // outside 0 to 4.
    for (int32_t shift : {-59, -5, 5, 59}) {
      const auto out = shifted(width, shift);
      for (uint16_t p : out) ASSERT_LT(p, width) << "width " << width << " shift " << shift;
    }
  }
}

TEST(RasterScrollWave, AmplitudeAndShiftValues) {
  EXPECT_EQ(waveAmplitude(0), 0);
  EXPECT_EQ(waveAmplitude(6000), 59);    // 60 * sin(~pi/2) stays below 60
  EXPECT_EQ(waveAmplitude(18000), -59);
  EXPECT_EQ(waveAmplitude(12000), 0);
  EXPECT_EQ(waveAmplitude(3000), 42);    // 60 * sin(pi/4) = 42.43
  for (int32_t phase = 0; phase < 24000; phase += 97) {
    const int32_t a = waveAmplitude(phase);
    ASSERT_LE(std::abs(a), 59);
    for (int32_t y = 0; y < 240; y += 7) ASSERT_LE(std::abs(lineShift(phase, a, y)), std::abs(a));
  }
  EXPECT_EQ(lineShift(0, 59, 0), 0);
  // At phase 0 line y sits at angle y * K3: line 150 is a quarter turn down the picture.
  EXPECT_EQ(lineShift(0, 59, 150), 58);
  EXPECT_EQ(lineShift(0, -59, 150), -58);
}

TEST(RasterScrollAdvance, PhaseFollowsElapsedTimeModulo3000) {
  struct Case {
    int32_t speed;
    int32_t phaseBefore;
    uint32_t elapsedMs;
    int32_t phaseAfter;
  };
  // The expected phase is the old one plus (elapsed % 3000) * speed / 4, rounded down and wrapped
  // at 24000: 3500 ms at speed 2 adds 500 * 2 / 4 = 250, 2999 ms at speed 7 adds 20993 / 4 = 5248,
  // and 23900 + 200 wraps to 100.
  const Case cases[] = {{2, 0, 3500, 250},   {2, 0, 100, 50},    {7, 0, 100, 175}, {2, 0, 3000, 0},
                        {7, 0, 2999, 5248},  {3, 0, 1, 0},       {4, 23900, 200, 100}};
  std::vector<uint16_t> frame(320 * 240), work(320 * 240);
  DDSURFACEDESC f{}, w{};
  f.dwWidth = w.dwWidth = 320;
  f.dwHeight = w.dwHeight = 240;
  f.lpSurface = frame.data();
  w.lpSurface = work.data();
  for (const Case& c : cases) {
    vexfx::test::FakeClock clock(0xFFFFFF00u);  // the gap crosses the 32-bit wrap
    RasterScroll effect;
    effect.speed = c.speed;
    effect.ScrollLines(f, w);  // the first advance counts 0 ms
    EXPECT_EQ(effect.phase, 0);
    effect.phase = c.phaseBefore;
    clock.advance(c.elapsedMs);
    effect.ScrollLines(f, w);
    EXPECT_EQ(effect.phase, c.phaseAfter) << "speed " << c.speed << " elapsed " << c.elapsedMs;
  }
}
