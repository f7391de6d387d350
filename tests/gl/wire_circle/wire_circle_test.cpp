// gl_wire_circle through the test host: the wires on black, the reference picture, the turn and keys.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/gl/module_frames.h"

using namespace vexfx::test;

namespace {

std::vector<uint16_t> render(const Frames& run, const std::vector<uint16_t>& input, VexPixelLayout layout) {
  return renderFrames("gl_wire_circle", run, input, layout);
}

std::vector<uint16_t> renderChecker(const Frames& run) { return render(run, checkerFrame(VEX_RGB565), VEX_RGB565); }

}  // namespace

class WireCircleWhite : public ::testing::TestWithParam<VexPixelLayout> {};

TEST_P(WireCircleWhite, AnAllWhiteFrameGivesConvertedWhiteWiresOnBlack) {
  const VexPixelLayout layout = GetParam();
  // RGB555 white becomes 248, 248, 248 and RGB565 white 248, 252, 248: both come back as full white.
  const uint16_t white = layout == VEX_RGB555 ? 0x7FFF : 0xFFFF;
  const auto frame = render({{1000, 1200}}, std::vector<uint16_t>(320 * 240, white), layout);
  keepPicture(std::string("gl_wire_circle white ") + (layout == VEX_RGB555 ? "555" : "565"), frame, layout);
  size_t wires = 0;
  for (size_t i = 0; i < frame.size(); ++i) {
    ASSERT_TRUE(frame[i] == 0 || frame[i] == white) << "pixel " << i << " is " << frame[i];
    wires += frame[i] == white ? 1 : 0;
  }
  // The frame is replaced: mostly black between thin wires, the centre where they all meet lit.
  EXPECT_GT(wires, 2000u);
  EXPECT_LT(wires, frame.size() / 4);
  EXPECT_EQ(frame[120 * 320 + 160], white) << "the far point, where every spoke ends";
  EXPECT_EQ(frame[0], 0) << "the corner lies between the wires";
}

INSTANTIATE_TEST_SUITE_P(Layouts, WireCircleWhite, ::testing::Values(VEX_RGB565, VEX_RGB555),
                         [](const auto& p) { return p.param == VEX_RGB555 ? "rgb555" : "rgb565"; });

TEST(WireCircle, MatchesItsReferencePicture) {
  // Speed 3 (two down presses) for 2 s: trunc(2000 x 3 x 0.05) = 300 steps, a turn of 105.5 degrees.
  const auto frame = renderChecker({{1000, 3000}, 0, 2});
  keepPicture("gl_wire_circle reference", frame, VEX_RGB565);
  EXPECT_TRUE(matchesReference("gl_wire_circle.png", frame, VEX_RGB565, kGlPictureTolerance));
  // Turned the other way (one up press) or not at all, the picture is told apart from the reference.
  for (const Frames& other : {Frames{{1000, 3000}, 1, 2}, Frames{{1000}, 0, 2}, Frames{{1000, 2500}, 0, 2}}) {
    const auto picture = renderChecker(other);
    keepPicture("gl_wire_circle off " + std::to_string(other.ups) + " " + std::to_string(other.timesMs.back()), picture,
                VEX_RGB565);
    EXPECT_GT(shareOffReference("gl_wire_circle.png", picture), 0.03)
        << other.ups << " up presses, last frame at " << other.timesMs.back();
  }
}

// The share of the lit pixels of `before` whose colour turns up in `after` within a pixel of where a turn
// by `quarterTurns` (counter-clockwise as seen, y up) carries them.
double shareTurned(const std::vector<uint16_t>& before, const std::vector<uint16_t>& after, int quarterTurns) {
  size_t compared = 0, found = 0;
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      const uint16_t colour = before[static_cast<size_t>(y) * 320 + x];
      if (colour == 0) continue;
      const int dx = x - 160, dy = 120 - y;
      const int tx = quarterTurns == 1 ? 160 - dy : 160 + dy;
      const int ty = quarterTurns == 1 ? 120 - dx : 120 + dx;
      if (tx < 1 || tx >= 319 || ty < 1 || ty >= 239) continue;
      ++compared;
      bool seen = false;
      for (int ny = ty - 1; ny <= ty + 1 && !seen; ++ny) {
        for (int nx = tx - 1; nx <= tx + 1 && !seen; ++nx) seen = after[static_cast<size_t>(ny) * 320 + nx] == colour;
      }
      found += seen ? 1 : 0;
    }
  }
  return compared > 1000 ? static_cast<double>(found) / static_cast<double>(compared) : 0;
}

TEST(WireCircle, AQuarterTurnCarriesTheWiresAQuarterTurnCounterClockwise) {
  // Speed 1 for 5120 ms: trunc(256.0) = 256 steps, 90 degrees. The figure itself repeats every 22.5
  // degrees, so it is the frame's colours on the wires that show which way it went.
  const auto input = checkerFrame(VEX_RGB565);
  const auto still = render({{1000}}, input, VEX_RGB565);
  const auto turned = render({{1000, 6120}}, input, VEX_RGB565);
  const double counterClockwise = shareTurned(still, turned, 1);
  const double clockwise = shareTurned(still, turned, -1);
  EXPECT_GT(counterClockwise, 0.8);
  EXPECT_LT(clockwise, counterClockwise / 2);
  // With the direction reversed (one up press) the same time turns it the other way.
  const auto reversed = render({{1000, 6120}, 1, 0}, input, VEX_RGB565);
  EXPECT_GT(shareTurned(still, reversed, -1), 0.8);
}
