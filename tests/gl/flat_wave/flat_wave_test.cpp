#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/gl/module_frames.h"

using namespace vexfx::test;

namespace {

constexpr double kPi = 3.14159265358979;

std::vector<uint16_t> render(const Frames& run, VexPixelLayout layout = VEX_RGB565, bool checker = false) {
  return renderFrames("gl_flat_wave", run, checker ? checkerFrame(layout) : gradientFrame(layout), layout);
}

int redOf(uint16_t pixel, VexPixelLayout layout) { return layout == VEX_RGB555 ? (pixel >> 10) & 31 : pixel >> 11; }

// The gradient's red ramp steps from 15 to 16 at its column 160, the sheet's centre; in the picture that
// step lies at 160 plus the row's sideways offset.
double measuredOffset(const std::vector<uint16_t>& frame, int y, VexPixelLayout layout) {
  for (int x = 0; x < 320; ++x) {
    if (redOf(frame[static_cast<size_t>(y) * 320 + x], layout) >= 16) return x - 160.0;
  }
  return 1e9;
}

// The offset of vertex row i, and between vertex rows the straight line joining them (the sheet is flat
// between rows, and along the centre line every row is used).
double expectedOffset(int counter, int spacing, int amplitude, int y) {
  const double row = (y + 0.5) / 4.0;
  const int below = static_cast<int>(row);
  auto at = [&](int i) { return 4.0 * amplitude * std::sin(2 * kPi * (counter + 4.0 * spacing * i) / 512); };
  const double fraction = row - below;
  return at(below) * (1 - fraction) + at(below + 1) * fraction;
}

void expectWave(const std::vector<uint16_t>& frame, VexPixelLayout layout, int counter, int spacing, int amplitude,
                const std::string& what) {
  keepPicture("gl_flat_wave " + what + (layout == VEX_RGB555 ? " 555" : " 565"), frame, layout);
  // The sheet's swing across the picture, measured and expected: a flat or too weak or strong wave moves
  // it even where single rows still fall inside the tolerance.
  double lowest = 1e9, highest = -1e9, expectedLowest = 1e9, expectedHighest = -1e9;
  for (int y = 2; y < 238; y += 3) {
    const double expected = expectedOffset(counter, spacing, amplitude, y);
    const double measured = measuredOffset(frame, y, layout);
    EXPECT_NEAR(measured, expected, 1.6) << what << ", picture row " << y;
    lowest = std::min(lowest, measured), highest = std::max(highest, measured);
    expectedLowest = std::min(expectedLowest, expected), expectedHighest = std::max(expectedHighest, expected);
  }
  EXPECT_NEAR(highest - lowest, expectedHighest - expectedLowest, 2.0) << what << ": the swing across the picture";
}

}  // namespace

class FlatWavePicture : public ::testing::TestWithParam<VexPixelLayout> {};

TEST_P(FlatWavePicture, RowsFollowTheWaveAtSeveralTimesAndSettings) {
  const VexPixelLayout layout = GetParam();
  // First frame: counter 0, spacing 1, amplitude 1.
  expectWave(render({{1000}}, layout), layout, 0, 1, 1, "first frame");
  // 100 ms at speed 1: step trunc(400 x 0.05) = 20; the crests have moved 5 rows up.
  expectWave(render({{1000, 1100}}, layout), layout, 20, 1, 1, "after 100 ms");
  // Four up-arrow presses: spacing 5, amplitude 5; two down-arrow presses: speed 3, 33 ms: step 19.
  expectWave(render({{1000, 1033}, 4, 2}, layout), layout, 19, 5, 5, "spacing 5, speed 3");
  // Six presses reach the closest and strongest wave; 60 000 ms at speed 7 is step 84 000 = 32 mod 512.
  expectWave(render({{1000, 61000}, 6, 6}, layout), layout, 32, 7, 7, "a minute at speed 7");
}

INSTANTIATE_TEST_SUITE_P(Layouts, FlatWavePicture, ::testing::Values(VEX_RGB565, VEX_RGB555),
                         [](const auto& p) { return p.param == VEX_RGB555 ? "rgb555" : "rgb565"; });

TEST(FlatWave, MatchesItsReferencePicture) {
  // Spacing 3, amplitude 3, speed 2 after 3 s: step trunc(3000 x 8 x 0.05) = 1200, counter 176.
  const auto frame = render({{1000, 4000}, 2, 1}, VEX_RGB565, true);
  keepPicture("gl_flat_wave reference", frame, VEX_RGB565);
  EXPECT_TRUE(matchesReference("gl_flat_wave.png", frame, VEX_RGB565, kGlPictureTolerance));
  // The tolerance still tells from the reference the wave 160 steps on (counter 336) and the frame 50 ms
  // earlier (counter 156). The row-by-row test above checks the
  // wave's direction exactly.
  for (uint32_t ms : {1000u + 336u * 20u / 8u, 4000u - 50u}) {
    const auto other = render({{1000, ms}, 2, 1}, VEX_RGB565, true);
    keepPicture("gl_flat_wave off " + std::to_string(ms), other, VEX_RGB565);
    EXPECT_GT(shareOffReference("gl_flat_wave.png", other), 0.05) << "frame at " << ms << " ms";
  }
}

TEST(FlatWave, KeySettingsOutliveReleaseDllAndAnyKeyCopiesThem) {
  const auto asKeysSay = render({{1000, 1500}, 3, 2});  // spacing 4, amplitude 4, speed 3
  const auto fresh = render({{1000, 1500}});
  ASSERT_NE(asKeysSay, fresh);

  TestHost host("gl_flat_wave");
  ASSERT_EQ(host.module.CeateDll(), 1);
  for (int k = 0; k < 3; ++k) host.module.OnKeyTrigered(200);
  for (int k = 0; k < 2; ++k) host.module.OnKeyTrigered(208);
  host.module.ReleaseDll();
  ASSERT_EQ(host.module.CeateDll(), 1);
  const auto input = gradientFrame(VEX_RGB565);
  // The new mesh starts at speed 1, spacing 1, amplitude 1 ...
  frameAt(host, input, 1000);
  EXPECT_EQ(frameAt(host, input, 1500), fresh);
  // ... until a key of any kind copies the kept settings in; the counter goes on from where it was.
  EXPECT_EQ(host.module.OnKeyTrigered(0x1E), 1);
  host.module.StreamOutPlay();
  frameAt(host, input, 1000);
  EXPECT_EQ(frameAt(host, input, 1500), asKeysSay);
}

TEST(FlatWave, StreamOutPlayRestartsTheWave) {
  const auto firstFrame = render({{1000}});  // one test host at a time: each has its own clock
  TestHost host("gl_flat_wave");
  ASSERT_EQ(host.createAndPlay(), 1);
  const auto input = gradientFrame(VEX_RGB565);
  for (uint32_t t : {1000u, 1400u, 2100u}) {
    host.clock.set(t);
    host.writeFrame(input);
    host.runFrame();
  }
  EXPECT_EQ(host.module.StreamOutPlay(), 0);
  host.clock.set(5000);
  host.writeFrame(input);
  host.runFrame();
  EXPECT_EQ(host.readFrame(), firstFrame);
}
