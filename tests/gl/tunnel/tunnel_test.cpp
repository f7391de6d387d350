// gl_tunnel through the test host: rendered pictures, the clock, the keys, failed locks and the notice
// shown when no GL context can be made.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/test_host.h"
#include "vexplatform/testing.h"

namespace {

using vexfx::test::TestHost;
using vexfx::test::TestHostOptions;

constexpr int32_t kUp = 200;
constexpr int32_t kDown = 208;
constexpr size_t kPixels = 320 * 240;

TestHostOptions layoutOptions(VexPixelLayout layout) {
  TestHostOptions options;
  options.layout = layout;
  return options;
}

// The host's test pattern, then `frames` frames `stepMs` apart; returns the last picture.
std::vector<uint16_t> runFrames(TestHost& host, int frames, uint32_t stepMs,
                                const std::vector<uint16_t>* input = nullptr) {
  const auto pattern = vexfx::test::gradientFrame(host.layout());
  for (int i = 0; i < frames; ++i) {
    if (i > 0) host.clock.advance(stepMs);
    host.writeFrame(input != nullptr ? *input : pattern);
    EXPECT_EQ(host.runFrame(), 1);
  }
  return host.readFrame();
}

// Pictures from different GL builds differ by a little at edges and in filtering; a wrong turn, a mirrored
// texture or another projection moves whole regions. Alike: fewer than 1% of pixels off by more than 48
// in a channel.
constexpr int kChannelTolerance = 48;
constexpr double kAlike = 0.01;
constexpr vexfx::test::PictureTolerance kTunnelTolerance{kChannelTolerance, 0, kAlike, false, 0, true};
constexpr const char* kTurnedReference = "gl_tunnel_turned.png";

void savePicture(const std::string& name, const std::vector<uint16_t>& pixels, VexPixelLayout layout) {
  vexfx::test::writeFramePng(name + ".png", pixels, 320, 240, layout);
}

std::vector<uint16_t> mirrored(const std::vector<uint16_t>& pixels) {
  std::vector<uint16_t> out(pixels.size());
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) out[y * 320 + x] = pixels[y * 320 + 319 - x];
  }
  return out;
}

}  // namespace

// Speed 10 (six down presses) for 8 frames of 33 ms: the counter stands at 7 x 16 = 112, 39.4 degrees.
TEST(GlTunnel, TheTurnedTunnelMatchesItsReferencePicture) {
  TestHost host("gl_tunnel");
  ASSERT_EQ(host.createAndPlay(), 1);
  for (int i = 0; i < 5; ++i) host.module.OnKeyTrigered(kDown);
  EXPECT_EQ(host.module.OnKeyTrigered(kDown), 1);
  const auto picture = runFrames(host, 8, 33);
  savePicture("gl_tunnel_turned", picture, VEX_RGB565);
  EXPECT_TRUE(vexfx::test::matchesReference(kTurnedReference, picture, VEX_RGB565, kTunnelTolerance));
}

// The comparison is tight enough to see the faults it is there for: the same frames turned the other way,
// or the texture mirrored, do not pass it.
TEST(GlTunnel, TheReferenceComparisonCatchesAWrongTurnAndAMirroredTexture) {
  vexfx::test::Picture expected;
  ASSERT_TRUE(vexfx::test::readPng(vexfx::test::fixturePath(kTurnedReference), expected)) << kTurnedReference;
  ASSERT_EQ(expected.width, 320u);
  ASSERT_EQ(expected.height, 240u);
  auto shareOffTurnedReference = [&](const std::vector<uint16_t>& picture) {
    return vexfx::test::comparePictures(expected, vexfx::test::pictureOfFrame(picture, VEX_RGB565), kChannelTolerance)
        .offShare();
  };
  {
    TestHost reversed("gl_tunnel");
    ASSERT_EQ(reversed.createAndPlay(), 1);
    for (int i = 0; i < 6; ++i) reversed.module.OnKeyTrigered(kDown);
    reversed.module.OnKeyTrigered(kUp);
    const auto reversedPicture = runFrames(reversed, 8, 33);
    savePicture("gl_tunnel_reversed", reversedPicture, VEX_RGB565);
    EXPECT_GT(shareOffTurnedReference(reversedPicture), 5 * kAlike);
  }
  TestHost mirror("gl_tunnel");
  ASSERT_EQ(mirror.createAndPlay(), 1);
  for (int i = 0; i < 6; ++i) mirror.module.OnKeyTrigered(kDown);
  const auto flipped = mirrored(vexfx::test::gradientFrame(VEX_RGB565));
  const auto mirrorPicture = runFrames(mirror, 8, 33, &flipped);
  EXPECT_GT(shareOffTurnedReference(mirrorPicture), 5 * kAlike);
}

// Several clock times, written out for looking at. In each the seam where the frame's left edge (red 0)
// meets its right edge (red 31) lies at the turn's angle, counter-clockwise from +x: just past the seam
// the picture is the frame's left edge, just before it the right edge.
TEST(GlTunnel, TheSeamTurnsCounterClockwiseWithTheClock) {
  for (int frames : {1, 30, 90, 200}) {
    TestHost host("gl_tunnel");
    ASSERT_EQ(host.createAndPlay(), 1);
    const auto picture = runFrames(host, frames, 33);
    savePicture("gl_tunnel_frame" + std::to_string(frames), picture, VEX_RGB565);
    const double seamDegrees = (frames - 1) * 360.0 / 1024;
    auto redAt = [&](double degrees) {
      const double radians = degrees * M_PI / 180;
      const int x = static_cast<int>(160 + 100 * std::cos(radians));
      const int y = static_cast<int>(120 - 100 * std::sin(radians));  // screen rows run down
      return picture[y * 320 + x] >> 11;
    };
    EXPECT_LE(redAt(seamDegrees + 6), 4) << frames << " frames";
    EXPECT_GE(redAt(seamDegrees - 6), 27) << frames << " frames";
    EXPECT_NEAR(redAt(seamDegrees + 180), 15, 3) << frames << " frames";
  }
}

TEST(GlTunnel, TheFirstFrameAfterCreationOrPlayCountsNoTime) {
  TestHost fresh("gl_tunnel");
  ASSERT_EQ(fresh.createAndPlay(), 1);
  const auto atRest = runFrames(fresh, 1, 0);

  TestHost late("gl_tunnel");
  ASSERT_EQ(late.module.CeateDll(), 1);
  late.clock.advance(5000);  // 5 s between CeateDll and the first frame
  EXPECT_EQ(runFrames(late, 1, 0), atRest);

  // Turned away, then StreamOutPlay: back at the start however long the pause.
  for (int i = 0; i < 6; ++i) late.module.OnKeyTrigered(kDown);
  EXPECT_NE(runFrames(late, 10, 33), atRest);
  EXPECT_EQ(late.module.StreamOutPlay(), 0);
  late.clock.advance(7000);
  EXPECT_EQ(runFrames(late, 1, 0), atRest);
}

TEST(GlTunnel, FramesSixteenMillisecondsApartNeverMoveAtSpeedOne) {
  TestHost host("gl_tunnel");
  ASSERT_EQ(host.createAndPlay(), 1);
  const auto first = runFrames(host, 1, 0);
  EXPECT_EQ(runFrames(host, 6, 16), first);
  EXPECT_NE(runFrames(host, 2, 33), first);  // 33 ms: one step
}

TEST(GlTunnel, OnlyTheLowByteOfAKeyCountsAndTheKeyStateOutlivesRelease) {
  // One host at a time: the fake clock is process-wide.
  auto pictureAfterKeys = [](std::initializer_list<int32_t> keys) {
    TestHost host("gl_tunnel");
    EXPECT_EQ(host.createAndPlay(), 1);
    for (int32_t key : keys) EXPECT_EQ(host.module.OnKeyTrigered(key), 1);
    return runFrames(host, 6, 100);
  };
  const auto reversedPicture = pictureAfterKeys({kUp});
  EXPECT_EQ(pictureAfterKeys({0x1C8}), reversedPicture);
  const auto plainPicture = pictureAfterKeys({0, 0x1D1, 0x1D2});
  EXPECT_NE(plainPicture, reversedPicture);
  EXPECT_EQ(pictureAfterKeys({0xC8 + 0x100000}), reversedPicture);

  // After ReleaseDll and CeateDll the mesh turns +1 again, and the next up press (directionState 1 -> 0)
  // leaves it at +1: the same picture as a module never pressed.
  TestHost host("gl_tunnel");
  ASSERT_EQ(host.createAndPlay(), 1);
  host.module.OnKeyTrigered(kUp);
  host.module.ReleaseDll();
  ASSERT_EQ(host.createAndPlay(), 1);
  host.module.OnKeyTrigered(kUp);
  EXPECT_EQ(runFrames(host, 6, 100), plainPicture);
}

TEST(GlTunnel, AFailedLockCopiesThePreviousPicture) {
  TestHost host("gl_tunnel");
  ASSERT_EQ(host.createAndPlay(), 1);
  const auto picture = runFrames(host, 3, 33);
  host.fillFrame(0x1234);
  vexFailNextLock(host.frame(), 1);
  host.clock.advance(33);
  EXPECT_EQ(host.runFrame(), 1);
  EXPECT_EQ(host.readFrame(), picture);
}

TEST(GlTunnel, WithoutTheFramesDCTheFrameKeepsWhatTheHostPutThere) {
  TestHost host("gl_tunnel");
  ASSERT_EQ(host.createAndPlay(), 1);
  host.fillFrame(0x4321);
  vexFailNextGetDC(host.frame(), 1);
  EXPECT_EQ(host.runFrame(), 0);
  EXPECT_EQ(host.readFrame(), std::vector<uint16_t>(kPixels, 0x4321));
}

// A host frame smaller than 320 x 240 is not read past its end: it is not rendered from, like a frame that
// could not be locked, and gets the part of the previous picture (still black) that fits.
TEST(GlTunnel, ASmallerFrameIsNeitherOverreadNorOverwritten) {
  TestHostOptions small;
  small.frameWidth = 100;
  small.frameHeight = 60;
  TestHost host("gl_tunnel", small);
  ASSERT_EQ(host.createAndPlay(), 1);
  host.fillFrame(0x7777);
  EXPECT_EQ(host.runFrame(), 1);
  EXPECT_EQ(host.readFrame(), std::vector<uint16_t>(6000, 0));
}

// The RGB555 picture is the RGB565 one within a channel's last bits: the layout probe read the format.
TEST(GlTunnel, BothLayoutsShowTheSamePicture) {
  auto render = [](VexPixelLayout layout) {
    TestHost host("gl_tunnel", layoutOptions(layout));
    EXPECT_EQ(host.createAndPlay(), 1);
    return vexfx::test::pictureOfFrame(runFrames(host, 4, 40), layout).rgb;
  };
  const std::vector<uint8_t> a = render(VEX_RGB565), b = render(VEX_RGB555);
  size_t far = 0;
  for (size_t i = 0; i < a.size(); ++i) far += std::abs(int(a[i]) - int(b[i])) > 16;
  // Only where the one missing bit of green tips the texture filter at a sharp edge.
  EXPECT_LT(far, a.size() / 1000);
}

TEST(GlTunnel, CreationNeedsTheBindingAndAWorkSurface) {
  TestHostOptions noScreen2;
  noScreen2.publishScreen2 = false;
  TestHost withoutScreen2("gl_tunnel", noScreen2);
  EXPECT_EQ(withoutScreen2.module.CeateDll(), 0);
  EXPECT_EQ(withoutScreen2.module.CheckDll(), 0);

  TestHost noSurface("gl_tunnel");
  vexFailNextCreateSurface(noSurface.directDraw(), 1);
  EXPECT_EQ(noSurface.module.CeateDll(), 0);
  EXPECT_EQ(noSurface.module.EffectOut(noSurface.frame()), 0);
  EXPECT_EQ(noSurface.module.CeateDll(), 1);
  EXPECT_EQ(noSurface.moduleSurfaces().size(), 1u);  // the WorkSurface
  EXPECT_EQ(noSurface.module.CeateDll(), 1);         // again without ReleaseDll: replaced, not leaked
  EXPECT_EQ(noSurface.moduleSurfaces().size(), 1u);
  noSurface.module.ReleaseDll();
  EXPECT_TRUE(noSurface.moduleSurfaces().empty());
}

// No GL context: CeateDll still succeeds, and every frame gets the notice at the top left on black and
// the result 0; the rest of the frame is the host's.
TEST(GlTunnel, WithoutAContextEveryFrameGetsTheNoticeAndResultZero) {
  TestHost host("gl_tunnel");
  vexFailNextGlContext(1);
  ASSERT_EQ(host.module.CeateDll(), 1);
  EXPECT_EQ(host.module.StreamOutPlay(), 0);
  EXPECT_EQ(host.module.OnKeyTrigered(kDown), 1);
  const auto pattern = vexfx::test::gradientFrame(VEX_RGB565);
  // The notice is 12 full-width characters of one line: it stays inside the top-left 320 x 40.
  constexpr int kNoticeRows = 40;
  const bool textDrawn = dlsym(RTLD_DEFAULT, "TextOutA") != nullptr;
  for (int frame = 0; frame < 3; ++frame) {
    host.writeFrame(pattern);
    host.clock.advance(33);
    EXPECT_EQ(host.runFrame(), 0);
    const auto picture = host.readFrame();
    if (frame == 0) savePicture("gl_tunnel_notice", picture, VEX_RGB565);
    EXPECT_TRUE(std::equal(picture.begin() + kNoticeRows * 320, picture.end(), pattern.begin() + kNoticeRows * 320));
    if (textDrawn) {
      // Glyphs in red 180, green 132, blue 4 (RGB565 0xB420) on black, from the top-left corner on.
      const uint16_t noticeColour = vexfx::test::packPixel(VEX_RGB565, 180 >> 3, 132 >> 3, 4 >> 3);
      size_t black = 0, coloured = 0;
      for (int y = 0; y < kNoticeRows; ++y) {
        for (int x = 0; x < 320; ++x) {
          black += picture[y * 320 + x] == 0;
          coloured += (picture[y * 320 + x] & 0xF81F) == (noticeColour & 0xF81F) && picture[y * 320 + x] != 0;
        }
      }
      EXPECT_EQ(picture[0], 0);
      EXPECT_GT(black, 1000u);
      EXPECT_GT(coloured, 100u);
    }
  }
  host.module.ReleaseDll();
}
