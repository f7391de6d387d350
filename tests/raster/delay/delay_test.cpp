/*
 * Plays the delay module in a TestHost and checks the mosaic of nine tiles it draws over the
 * frame. Once at least 100 ms have passed, a step moves the older pictures one tile on and puts
 * the current input in the centre; other frames show the mosaic unchanged. Tests of picture
 * content compare with expectedMosaic, while tests of timing and reach use flat colours and read
 * one pixel per tile. The first frame only starts the timer, so the tests run one before they
 * count steps.
 */
#include <gtest/gtest.h>

#include <vector>

#include "raster/delay/delay.h"
#include "tests/support/point_sample.h"
#include "tests/support/test_host.h"

using namespace vexfx::test;
using vexfx::delay::kTileRects;

namespace {

constexpr uint32_t kW = 320, kH = 240;

IDirectDrawSurface* workSurfaceOf(const TestHost& host) {
  const auto theirs = host.moduleSurfaces();
  return theirs.empty() ? nullptr : theirs.front();
}

// The mosaic after the given pictures were taken, oldest first: the latest in the centre, the one before
// in the middle left and so on; tiles not reached yet and columns 0 and 319 are black.
std::vector<uint16_t> expectedMosaic(const std::vector<std::vector<uint16_t>>& pictures) {
  std::vector<uint16_t> mosaic(kW * kH, 0);
  // kTileRects is indexed by age, 0 being the newest. After 11 pictures, tile 0 shows index 10 and
  // tile 8 index 2, while 0 and 1 have dropped out. Each picture is sampled once from its
  // original, so moving from tile to tile must not alter a pixel.
  for (size_t age = 0; age < pictures.size() && age < 9; ++age) {
    pointSampleInto(mosaic, kW, kTileRects[age], pictures[pictures.size() - 1 - age], kW, kH);
  }
  return mosaic;
}

// Writes straight into the surface memory with a row step of kW values, so it suits only a surface
// 320 pixels wide.
void fillTile(IDirectDrawSurface* surface, int tile, uint16_t colour) {
  uint16_t* pixels = vexSurfacePixels(surface, nullptr, nullptr);
  const RECT& r = kTileRects[tile];
  for (LONG y = r.top; y < r.bottom; ++y) std::fill(pixels + y * kW + r.left, pixels + y * kW + r.right, colour);
}

// The top left pixel stands for the whole tile, which is enough where tiles hold a single colour.
uint16_t tileColour(const std::vector<uint16_t>& frame, int tile) {
  return frame[kTileRects[tile].top * kW + kTileRects[tile].left];
}

}  // namespace

TEST(Delay, TheFirstFrameOnlyStartsTheTimer) {
  TestHost host("delay");
  ASSERT_EQ(host.createAndPlay(), 1);
  host.fillFrame(0xFFFF);
  EXPECT_EQ(host.runFrame(), 1);
  EXPECT_EQ(host.readFrame(), std::vector<uint16_t>(kW * kH, 0)) << "the black mosaic, no step";
  // The frame at 99 ms must not restart the timer: the 1 ms added later completes 100 ms counted
  // from the first frame.
  host.clock.advance(99);
  host.fillFrame(0xFFFF);
  EXPECT_EQ(host.runFrame(), 1);
  EXPECT_EQ(host.readFrame(), std::vector<uint16_t>(kW * kH, 0)) << "99 ms: still no step";
  host.clock.advance(1);
  const auto picture = randomPixels(kW * kH, 1);
  host.writeFrame(picture);
  EXPECT_EQ(host.runFrame(), 1);
  EXPECT_EQ(host.readFrame(), expectedMosaic({picture})) << "100 ms: the picture reaches the centre";
}

TEST(Delay, EachStepMovesThePicturesOneTileOn) {
  for (VexPixelLayout layout : {VEX_RGB565, VEX_RGB555}) {
    TestHostOptions options;
    options.layout = layout;
    TestHost host("delay", options);
    ASSERT_EQ(host.createAndPlay(), 1);
    host.runFrame();
    std::vector<std::vector<uint16_t>> taken;
    // Eleven steps are two more than there are tiles, so the last two also check that the oldest
    // picture falls off the end.
    for (uint32_t step = 1; step <= 11; ++step) {
      host.clock.set(1000 + 100 * step);
      taken.push_back(randomPixels(kW * kH, 100 + step));
      host.writeFrame(taken.back());
      EXPECT_EQ(host.runFrame(), 1);
      const auto mosaic = host.readFrame();
      ASSERT_EQ(mosaic, expectedMosaic(taken)) << "after step " << step;
      // After step n the tiles 0 to n - 1 are filled, so tile 2 is the first black one after step
      // 2 and tile 8 after step 8.
      if (step == 2 || step == 8) {
        EXPECT_EQ(tileColour(mosaic, step == 2 ? 2 : 8), 0) << "still black after step " << step;
      }
      // Between steps the input does not reach the output.
      host.clock.set(1050 + 100 * step);
      host.fillFrame(0x1234);
      host.runFrame();
      ASSERT_EQ(host.readFrame(), mosaic) << "between steps " << step << " and " << step + 1;
    }
  }
}

TEST(Delay, ColumnsZeroAnd319KeepTheFill) {
  TestHost host("delay");
  ASSERT_EQ(host.createAndPlay(), 1);
  // The first frame starts the timer and the other 19 each step, more than the nine needed to fill
  // all tiles with white. Whatever is still black then lies under no tile.
  for (int frame = 0; frame < 20; ++frame) {
    host.fillFrame(0xFFFF);
    host.runFrame();
    host.clock.advance(100);
  }
  const auto mosaic = host.readFrame();
  for (uint32_t y = 0; y < kH; ++y) {
    ASSERT_EQ(mosaic[y * kW], 0) << "row " << y;
    ASSERT_EQ(mosaic[y * kW + 319], 0) << "row " << y;
    for (uint32_t x = 1; x < 319; ++x) ASSERT_EQ(mosaic[y * kW + x], 0xFFFF) << x << ", " << y;
  }
}

// Surplus time is not carried over: 1250 steps 150 ms after 1100, and 1349 is then only 99 ms on,
// so it does not step.
TEST(Delay, StepsComeOnlyAfter100MsOrMore) {
  struct Frame {
    uint32_t atMs;
    bool steps;
  };
  // The timer restarts at each step; a clock reading behind the last step counts as no time.
  const std::vector<Frame> frames = {{1000, false}, {1099, false}, {1100, true}, {1199, false},
                                     {1250, true},  {1349, false}, {1350, true}, {1300, false},
                                     {5000, true},  {5050, false}, {5100, true}};
  TestHost host("delay");
  ASSERT_EQ(host.createAndPlay(), 1);
  uint16_t centre = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    host.clock.set(frames[i].atMs);
    // Each frame gets its own nonzero colour, so the centre tells which frame was taken last, and
    // 0 means none yet.
    const auto colour = static_cast<uint16_t>(0x0101 * (i + 1));
    host.fillFrame(colour);
    host.runFrame();
    if (frames[i].steps) centre = colour;
    EXPECT_EQ(tileColour(host.readFrame(), 0), centre) << "frame at " << frames[i].atMs;
  }
}

// The elapsed time is a difference modulo 2^32: 0x20 - 0xFFFFFFC0 = 0x60. A reading that is
// numerically smaller can therefore be later, unlike 1300 after 1350 in the test above, which must
// not count as a huge gap.
TEST(Delay, TheTimerRunsAcrossTheClockWrap) {
  TestHost host("delay");
  ASSERT_EQ(host.createAndPlay(), 1);
  host.clock.set(0xFFFFFFC0u);
  host.runFrame();
  host.clock.set(0x20);  // 0x60 = 96 ms later
  host.fillFrame(0x7777);
  host.runFrame();
  EXPECT_EQ(tileColour(host.readFrame(), 0), 0);
  host.clock.set(0x24);  // 100 ms
  host.fillFrame(0x7777);
  host.runFrame();
  EXPECT_EQ(tileColour(host.readFrame(), 0), 0x7777);
}

// The reach grows by one tile a step up to tile 8, so the step after the marks moves
// min(stepsBefore + 1, 8) tiles: 1, 4, 8 and 8. Tiles beyond the reach keep their marks.
TEST(Delay, TheDelayLineKeepsItsReachAcrossStreamOutPlayAndReleaseDll) {
  // Tiles 1 .. 8 marked with their own number after StreamOutPlay show which tiles the next step moves.
  struct Case {
    const char* what;
    int stepsBefore;
    bool recreate;
    int reached;  // tiles the step after the marks moves
  };
  for (const Case& c : std::vector<Case>{{"fresh", 0, false, 1},
                                         {"after 3 steps", 3, false, 4},
                                         {"mid-playback", 12, false, 8},
                                         {"after ReleaseDll", 12, true, 8}}) {
    TestHost host("delay");
    ASSERT_EQ(host.createAndPlay(), 1);
    host.runFrame();
    for (int step = 0; step < c.stepsBefore; ++step) {
      host.clock.advance(100);
      host.fillFrame(0x5555);
      host.runFrame();
    }
    if (c.recreate) {
      host.module.ReleaseDll();
      ASSERT_EQ(host.module.CeateDll(), 1);
    }
    EXPECT_EQ(host.module.StreamOutPlay(), 1);
    // Two halves of 50 ms: this frame shows the cleared mosaic without stepping, and the next one
    // steps. That works only if the timer still counts from before StreamOutPlay and ReleaseDll;
    // restarted here, it would stand at 50 ms and the centre would stay black.
    host.clock.advance(50);
    host.runFrame();
    ASSERT_EQ(host.readFrame(), std::vector<uint16_t>(kW * kH, 0)) << c.what << ": the mosaic is black";

    // Looked up only now because the recreate case has been through ReleaseDll and CeateDll. The
    // marks also have to follow StreamOutPlay, which blackens the mosaic.
    IDirectDrawSurface* work = workSurfaceOf(host);
    for (int tile = 1; tile < 9; ++tile) fillTile(work, tile, static_cast<uint16_t>(tile));
    host.clock.advance(50);
    host.fillFrame(0xAAAA);
    host.runFrame();
    const auto mosaic = host.readFrame();
    EXPECT_EQ(tileColour(mosaic, 0), 0xAAAA) << c.what;
    EXPECT_EQ(tileColour(mosaic, 1), 0) << c.what << ": the black centre moved on";
    for (int tile = 2; tile < 9; ++tile) {
      // A moved tile shows its predecessor's mark: after 3 steps tile 4 holds 3, while tile 5
      // still holds 5.
      const uint16_t expected = tile <= c.reached ? tile - 1 : tile;
      EXPECT_EQ(tileColour(mosaic, tile), expected) << c.what << ", tile " << tile;
    }
  }
}

// Frames 60 ms apart step on every second frame, five times in all, so a key that disturbed the
// timer or the tiles would change the last output. Seeding by frame number gives both runs the
// same pictures.
TEST(Delay, KeysChangeNothing) {
  const auto run = [](bool pressKeys) {
    TestHost host("delay");
    EXPECT_EQ(host.createAndPlay(), 1);
    for (int frame = 0; frame < 12; ++frame) {
      if (pressKeys) {
        for (int32_t key : {200, 208, 456, 0, 1, 255}) EXPECT_EQ(host.module.OnKeyTrigered(key), 1);
      }
      host.writeFrame(randomPixels(kW * kH, frame));
      host.runFrame();
      host.clock.advance(60);
    }
    return host.readFrame();
  };
  EXPECT_EQ(run(true), run(false));
}

TEST(DelayBadInput, FramesOfOtherSizesGetTheMosaicScaled) {
  for (auto [w, h] : {std::pair<DWORD, DWORD>{100, 50}, {640, 480}, {1, 1}, {3, 240}}) {
    TestHostOptions options;
    options.frameWidth = w;
    options.frameHeight = h;
    TestHost host("delay", options);
    ASSERT_EQ(host.createAndPlay(), 1);
    for (int frame = 0; frame < 4; ++frame) {
      host.writeFrame(std::vector<uint16_t>(static_cast<size_t>(w) * h, 0xFFFF));
      EXPECT_EQ(host.runFrame(), 1);
      host.clock.advance(100);
    }
    // The frame shows the 320 x 240 mosaic scaled to its own size.
    std::vector<uint16_t> expected(static_cast<size_t>(w) * h);
    // The source is the module's own work surface, so this checks how the mosaic is scaled out to
    // the frame, not how the odd-sized input was sampled into the tiles.
    pointSampleInto(expected, w, RECT{0, 0, static_cast<LONG>(w), static_cast<LONG>(h)},
                    host.surfacePixels(workSurfaceOf(host)), kW, kH);
    EXPECT_EQ(host.readFrame(), expected) << w << "x" << h;
  }
}

TEST(DelayLifecycle, WithoutAWorkSurfaceTheFrameIsLeftAlone) {
  TestHost host("delay");
  ASSERT_EQ(host.createAndPlay(), 1);
  host.runFrame();
  host.module.ReleaseDll();
  EXPECT_EQ(host.module.StreamOutPlay(), 1);
  const auto input = randomPixels(kW * kH, 17);
  host.writeFrame(input);
  // 500 ms make a step due, so the frame stays as written for want of a surface and not because
  // the timer held the step back.
  host.clock.advance(500);
  EXPECT_EQ(host.runFrame(), 1);
  EXPECT_EQ(host.readFrame(), input);
}
