/*
 * Runs the converge module inside a TestHost and compares its output, pixel for pixel, with a
 * frame computed here. expectedFrame supplies that frame and, on request, what the module's work
 * surface should hold. It takes rectangles and mode as arguments, so the tests pick keys and clock
 * readings whose rectangles are known beforehand. A new host's first frame advances the animation
 * by nothing, which is why the single-frame tests expect kCentred.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "raster/screen_blend.h"
#include "tests/support/point_sample.h"
#include "tests/support/test_host.h"
#include "vexplatform/testing.h"

using namespace vexfx::test;

namespace {

constexpr uint32_t kW = 320, kH = 240;
using Rects = std::array<RECT, 3>;
// Without swing, copy i has its corner at (40, 30) x (i + 1) and measures 240 - 80i by 180 - 60i.
// A swing shifts copy i by i + 1 times its amount, so 39 turns the lefts 40, 80, 120 into 79, 158,
// 237.
constexpr Rects kCentred = {{{40, 30, 280, 210}, {80, 60, 240, 180}, {120, 90, 200, 150}}};
// phaseX 256 swings 39 pixels right; phaseY 0 does not swing.
constexpr Rects kAtPhaseX256 = {{{79, 30, 319, 210}, {158, 60, 318, 180}, {237, 90, 317, 150}}};

constexpr int32_t kUp = 200, kDown = 208;

vexfx::PixelFormat16 formatOf(VexPixelLayout layout) {
  return layout == VEX_RGB555 ? vexfx::kFormat555 : vexfx::kFormat565;
}

// What one frame should become: each copy scales the frame as it stands into its rectangle, of the work
// surface (then blended over the frame, unless its bit in skipBlend is set) or, in mode 1, of the frame.
std::vector<uint16_t> expectedFrame(std::vector<uint16_t> frame, const Rects& rects, int mode, VexPixelLayout layout,
                                    std::vector<uint16_t>* work = nullptr, unsigned skipBlend = 0) {
  // The copy buffer is not cleared between copies, so it ends with the smaller copies lying on the
  // larger ones. A caller's buffer also keeps whatever it held outside the largest rectangle.
  std::vector<uint16_t> scratch(kW * kH);
  std::vector<uint16_t>& copy = work != nullptr ? *work : scratch;
  for (int i = 0; i < 3; ++i) {
    const RECT& r = rects[i];
    if (mode == 1) {
      // Mode 1 reads and writes the same frame, so a snapshot keeps a copy from sampling pixels it
      // has just pasted. It is taken anew for each copy because copy 1 must already show copy 0.
      const auto before = frame;
      pointSampleInto(frame, kW, r, before, kW, kH);
      continue;
    }
    // Scaling comes before the skip test: a copy whose blend is skipped must still reach the work
    // buffer, and the next copy then samples a frame without that blend.
    pointSampleInto(copy, kW, r, frame, kW, kH);
    if (skipBlend & (1u << i)) continue;
    for (LONG y = r.top; y < r.bottom; ++y) {
      for (LONG x = r.left; x < r.right; ++x) {
        uint16_t& p = frame[y * kW + x];
        p = vexfx::screenBlend(p, copy[y * kW + x], formatOf(layout));
      }
    }
  }
  return frame;
}

// Takes the module's first surface as the work surface; null if the module holds none.
IDirectDrawSurface* workSurfaceOf(const TestHost& host) {
  const auto theirs = host.moduleSurfaces();
  return theirs.empty() ? nullptr : theirs.front();
}

// Frames at the given clock readings, each on the same input, after the keys; the last output.
std::vector<uint16_t> render(const std::vector<int32_t>& keys, const std::vector<uint32_t>& timesMs,
                             const std::vector<uint16_t>& input) {
  TestHost host("converge");
  // EXPECT rather than ASSERT, since the fatal macros need a function that returns void.
  EXPECT_EQ(host.createAndPlay(), 1);
  for (int32_t key : keys) EXPECT_EQ(host.module.OnKeyTrigered(key), 1);
  for (uint32_t t : timesMs) {
    host.clock.set(t);
    // The previous pass drew on this frame, so without a rewrite its copies would feed into the
    // next one.
    host.writeFrame(input);
    EXPECT_EQ(host.runFrame(), 0);
  }
  return host.readFrame();
}

}  // namespace

class Converge : public ::testing::TestWithParam<VexPixelLayout> {};

TEST_P(Converge, FirstFrameBlendsThreeCentredCopies) {
  const VexPixelLayout layout = GetParam();
  TestHostOptions options;
  options.layout = layout;
  TestHost host("converge", options);
  ASSERT_EQ(host.createAndPlay(), 1);
  const auto input = randomPixels(kW * kH, 5);
  host.writeFrame(input);
  EXPECT_EQ(host.runFrame(), 0);
  // Starting from zeros makes the last check cover the border too: outside the largest rectangle
  // the work surface must be black.
  std::vector<uint16_t> work(kW * kH, 0);
  // expectedFrame fills work as it goes, so this comparison has to come before the next one.
  EXPECT_EQ(host.readFrame(), expectedFrame(input, kCentred, 0, layout, &work));
  EXPECT_EQ(host.surfacePixels(workSurfaceOf(host)), work) << "the work surface holds the three copies";
}

// Reaches phaseX 256 in steps of 1 ms because the phases truncate at each frame: 5 x 0.11111111 =
// 0.55 adds nothing to phaseY. One gap of 256 ms would also give phaseX 256, but phaseY trunc(1280
// x 0.11111111) = 142.
TEST_P(Converge, RectanglesAtPhaseX256) {
  const VexPixelLayout layout = GetParam();
  for (int mode : {0, 1}) {
    TestHostOptions options;
    options.layout = layout;
    TestHost host("converge", options);
    ASSERT_EQ(host.createAndPlay(), 1);
    host.module.OnKeyTrigered(kDown);  // speed 5: 1 ms moves phaseX by trunc(5 x 0.2) = 1, phaseY by 0
    if (mode == 1) host.module.OnKeyTrigered(kUp);
    const auto input = randomPixels(kW * kH, 7);
    for (int frame = 0; frame <= 256; ++frame) {  // the first frame advances by nothing
      host.clock.set(1000 + frame);
      host.writeFrame(input);
      host.runFrame();
    }
    EXPECT_EQ(host.readFrame(), expectedFrame(input, kAtPhaseX256, mode, layout)) << "mode " << mode;
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, Converge, ::testing::Values(VEX_RGB565, VEX_RGB555),
                         [](const auto& p) { return p.param == VEX_RGB555 ? "rgb555" : "rgb565"; });

TEST(ConvergeKeys, UpTogglesTheModeAndOtherCodesDoNothing) {
  struct Case {
    std::vector<int32_t> keys;
    int mode;
  };
  // 456 toggles as 200 does; its low byte is 200 (456 - 256). kDown changes the speed, which
  // cannot show in a first frame, so that case still expects the plain mode 0 picture.
  const std::vector<Case> cases = {
      {{}, 0}, {{kUp}, 1}, {{kUp, kUp}, 0}, {{456}, 1}, {{kDown, 0, 72, 255}, 0}, {{kUp, kUp, kUp}, 1},
  };
  const auto input = randomPixels(kW * kH, 9);
  for (const Case& c : cases) {
    TestHost host("converge");
    ASSERT_EQ(host.createAndPlay(), 1);
    for (int32_t key : c.keys) EXPECT_EQ(host.module.OnKeyTrigered(key), 1);
    // A pattern in the work surface shows whether the frame pass used it.
    const auto marks = randomPixels(kW * kH, 10);
    IDirectDrawSurface* work = workSurfaceOf(host);
    std::copy(marks.begin(), marks.end(), vexSurfacePixels(work, nullptr, nullptr));
    host.writeFrame(input);
    host.runFrame();
    // In mode 0 the marks must not show in the output either, because each copy overwrites its
    // whole rectangle before it is blended.
    EXPECT_EQ(host.readFrame(), expectedFrame(input, kCentred, c.mode, VEX_RGB565)) << "case with mode " << c.mode;
    if (c.mode == 1) {
      EXPECT_EQ(host.surfacePixels(work), marks) << "mode 1 leaves the work surface alone";
    }
  }
}

// From the initial 4 the speed runs 5, 6, 7, 8, 1, 2, 3 and back to 4 after eight presses. Three
// presses give speed 7, and 7 x 60 = 420 = 4 x 105, hence the 105 in that case.
TEST(ConvergeKeys, DownStepsTheSpeedRoundFrom8To1) {
  const auto input = randomPixels(kW * kH, 12);
  const auto atSpeed4 = [&](uint32_t elapsedMs) { return render({}, {1000, 1000 + elapsedMs}, input); };
  // The phases move by elapsed x speed: equal products give equal frames.
  struct Case {
    int downs;
    uint32_t elapsedMs;
    uint32_t sameAsAtSpeed4;
  };
  for (const Case& c : std::vector<Case>{
           {8, 100, 100}, {16, 100, 100}, {1, 80, 100}, {3, 60, 105}, {4, 50, 100}, {5, 400, 100}, {6, 200, 100}}) {
    const std::vector<int32_t> keys(static_cast<size_t>(c.downs), kDown);
    EXPECT_EQ(render(keys, {1000, 1000 + c.elapsedMs}, input), atSpeed4(c.sameAsAtSpeed4)) << c.downs << " downs";
  }
  // These two checks keep the equalities above from holding trivially, as they would if the speed
  // were ignored or the copies stood still.
  EXPECT_NE(render({kDown}, {1000, 1100}, input), atSpeed4(100)) << "speed 5 is not speed 4";
  EXPECT_NE(atSpeed4(100), render({}, {1000}, input)) << "the copies move";
}

// Each failed lock, on either surface, costs the blend of one copy, counted from copy 0: two
// failures give the mask 0b011 and copy 2 is still blended.
TEST(ConvergeFailures, AFailedLockSkipsOnlyThatCopysBlend) {
  struct Case {
    bool failWork;
    int32_t failures;
    unsigned skipped;  // copies whose blend is skipped
  };
  const auto input = randomPixels(kW * kH, 13);
  for (const Case& c :
       std::vector<Case>{{false, 1, 0b001}, {false, 2, 0b011}, {false, 3, 0b111}, {true, 1, 0b001}, {true, 3, 0b111}}) {
    TestHost host("converge");
    ASSERT_EQ(host.createAndPlay(), 1);
    IDirectDrawSurface* work = workSurfaceOf(host);
    host.writeFrame(input);
    vexFailNextLock(c.failWork ? work : host.frame(), c.failures);
    EXPECT_EQ(host.runFrame(), 0);
    std::vector<uint16_t> expectedWork(kW * kH, 0);
    const auto expected = expectedFrame(input, kCentred, 0, VEX_RGB565, &expectedWork, c.skipped);
    EXPECT_EQ(host.readFrame(), expected) << (c.failWork ? "work" : "frame") << " x" << c.failures;
    EXPECT_EQ(host.surfacePixels(work), expectedWork) << "the work surface still received every copy";
    // Both surfaces were left unlocked.
    for (IDirectDrawSurface* s : {host.frame(), work}) {
      DDSURFACEDESC desc{};
      desc.dwSize = kDDSurfaceDescVersionTag;
      // Taking a new lock is the check itself, and the Unlock after it leaves the surface free
      // again.
      ASSERT_EQ(s->Lock(nullptr, &desc, 0, nullptr), DD_OK);
      s->Unlock(nullptr);
    }
  }
}

TEST(ConvergeLifecycle, StreamOutPlayClearsTheWorkSurface) {
  TestHost host("converge");
  // Only CeateDll runs here, so that the marks are in place before the StreamOutPlay under test.
  ASSERT_EQ(host.module.CeateDll(), 1);
  IDirectDrawSurface* work = workSurfaceOf(host);
  const auto marks = randomPixels(kW * kH, 14);
  std::copy(marks.begin(), marks.end(), vexSurfacePixels(work, nullptr, nullptr));
  EXPECT_EQ(host.module.StreamOutPlay(), 1);
  EXPECT_EQ(host.surfacePixels(work), std::vector<uint16_t>(kW * kH, 0));
}

// The last clock reading has to survive as well. At speed 6 each 400 ms adds 2400 x 0.2 = 480 to
// phaseX, so the uninterrupted run ends at 960; a timer restarted by ReleaseDll would leave it at
// 480.
TEST(ConvergeLifecycle, AnimationModeAndSpeedOutliveReleaseDll) {
  const auto input = randomPixels(kW * kH, 15);
  const std::vector<int32_t> keys = {kUp, kDown, kDown};  // mode 1, speed 6
  TestHost host("converge");
  ASSERT_EQ(host.createAndPlay(), 1);
  for (int32_t key : keys) host.module.OnKeyTrigered(key);
  for (uint32_t t : {1000u, 1400u}) {
    host.clock.set(t);
    host.writeFrame(input);
    host.runFrame();
  }
  EXPECT_EQ(host.module.ReleaseDll(), 1);
  ASSERT_EQ(host.createAndPlay(), 1);
  host.clock.set(1800);
  host.writeFrame(input);
  host.runFrame();
  EXPECT_EQ(host.readFrame(), render(keys, {1000, 1400, 1800}, input));
}

TEST(ConvergeBadInput, FramesOfOtherSizesAreNotBlended) {
  for (auto [w, h] : {std::pair<DWORD, DWORD>{100, 50}, {640, 480}, {1, 1}, {3, 240}}) {
    for (int mode : {0, 1}) {
      TestHostOptions options;
      options.frameWidth = w;
      options.frameHeight = h;
      TestHost host("converge", options);
      ASSERT_EQ(host.createAndPlay(), 1);
      if (mode == 1) host.module.OnKeyTrigered(kUp);
      // Written once for both frames, so in mode 0 two passes in a row must leave it unchanged.
      // For mode 1 only the return value is checked.
      const auto input = randomPixels(static_cast<size_t>(w) * h, w * h);
      host.writeFrame(input);
      for (uint32_t t : {1000u, 2000u}) {
        host.clock.set(t);
        EXPECT_EQ(host.runFrame(), 0);
      }
      if (mode == 0) {
        EXPECT_EQ(host.readFrame(), input) << w << "x" << h;
      }
    }
  }
}

// Mode 0 needs the work surface to hold a copy before blending, while mode 1 scales the frame
// straight into itself. The key is pressed before ReleaseDll, so the mode must carry over for the
// second case to draw.
TEST(ConvergeLifecycle, WithoutAWorkSurfaceOnlyThePasteModeDraws) {
  const auto input = randomPixels(kW * kH, 16);
  for (int mode : {0, 1}) {
    TestHost host("converge");
    ASSERT_EQ(host.createAndPlay(), 1);
    if (mode == 1) host.module.OnKeyTrigered(kUp);
    host.module.ReleaseDll();
    EXPECT_EQ(host.module.StreamOutPlay(), 1);
    host.writeFrame(input);
    EXPECT_EQ(host.runFrame(), 0);
    EXPECT_EQ(host.readFrame(), mode == 0 ? input : expectedFrame(input, kCentred, 1, VEX_RGB565)) << "mode " << mode;
  }
}
