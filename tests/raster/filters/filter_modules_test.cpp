/*
 * Runs four raster filters (edge, emboss, smooth, glass) inside a test host and compares the
 * frames they give back, pixel by pixel, with values worked out by hand. The path is the same in
 * most tests: build a host, bring its filter to a level with key presses, put a frame through it
 * and check the result by index. The level lives in the host's module and outlasts each frame, so
 * tests either take a new host per case or step one host upwards from level 0. The later tests
 * cover failing locks, out-of-range keys, absent objects and frames too small to filter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/test_host.h"
#include "vexplatform/testing.h"

using namespace vexfx::test;

namespace {

constexpr uint32_t kW = 320;
constexpr uint32_t kH = 240;
const VexPixelLayout kLayouts[] = {VEX_RGB565, VEX_RGB555};
const char* const kModules[] = {"edge", "emboss", "smooth", "glass"};

const char* layoutName(VexPixelLayout layout) { return layout == VEX_RGB555 ? "rgb555" : "rgb565"; }

// The highest level the keys can reach. smooth has no level, so 0 makes a loop over levels run
// once for it. glass stops at 5, where its tiles are 2 << 5 = 64 pixels wide.
int maxLevel(const std::string& module) {
  if (module == "smooth") return 0;
  return module == "glass" ? 5 : 7;
}

std::unique_ptr<TestHost> makeHost(const std::string& module, VexPixelLayout layout, uint32_t w = kW, uint32_t h = kH) {
  TestHostOptions options;
  options.layout = layout;
  options.frameWidth = w;
  options.frameHeight = h;
  auto host = std::make_unique<TestHost>(module, options);
  // EXPECT, not ASSERT: gtest's ASSERT macros return without a value, so they do not compile in a
  // function that returns one. A failed start is reported and the test goes on with the host.
  EXPECT_EQ(host->createAndPlay(), 1);
  return host;
}

// From the level at creation (2) to `level`.
void goToLevel(TestHost& host, int level) {
  // Key 200 raises the level by one and 208 lowers it, so at most one of the two loops runs: level
  // 4 takes two presses of 200, level 0 two of 208, level 2 none. The count starts at 2 whatever
  // the host's real level is, so call this only on a host whose level has not been changed yet.
  for (int l = 2; l < level; ++l) host.module.OnKeyTrigered(200);
  for (int l = 2; l > level; --l) host.module.OnKeyTrigered(208);
}

std::vector<uint16_t> filter(TestHost& host, const std::vector<uint16_t>& input) {
  host.writeFrame(input);
  EXPECT_EQ(host.runFrame(), 1);
  return host.readFrame();
}

// A grey pixel whose grey level is g (0 .. 30): all three channels g + 1, since 255 x k >> 8 is k - 1.
uint16_t greyPixel(VexPixelLayout layout, uint32_t g) { return packPixel(layout, g + 1, g + 1, g + 1); }
// Takes the raw five-bit channel value (0 .. 31), where greyPixel takes the grey level a filter
// computes from the pixel, which is one lower.
uint16_t grey5(VexPixelLayout layout, uint32_t v) { return packPixel(layout, v, v, v); }

bool onBorder(size_t i, uint32_t w = kW, uint32_t h = kH) {
  // The index is split by the width given, so a frame that is not 320 x 240 must pass its own
  // size. In a 3 x 3 frame only index 4 is inside.
  const size_t x = i % w, y = i / w;
  return x == 0 || y == 0 || x == w - 1 || y == h - 1;
}

// The level a module is at, read from what it does to a probe frame.
int levelShown(const std::string& module, TestHost& host) {
  // Each probe is an ordinary frame and leaves the level as it was. It needs a 320 x 240 host and
  // a module with a level; smooth would fall through to the glass probe.
  const VexPixelLayout layout = host.layout();
  if (module == "edge") {
    // Isolated greys 1 .. 30 on black: each lights its four neighbours where g > 2 x level.
    std::vector<uint16_t> probe(kW * kH, 0);
    // Ten columns apart, so no pixel is a neighbour of two greys.
    for (uint32_t g = 1; g <= 30; ++g) probe[100 * kW + 10 * g] = greyPixel(layout, g);
    const auto out = filter(host, probe);
    for (uint32_t g = 1; g <= 30; ++g) {
      // The first grey that lights its neighbour is 2 x level + 1, which is turned back here: at
      // level 2 that is grey 5, and (5 - 1) / 2 = 2.
      if (out[100 * kW + 10 * g + 1] == 0xFFFF) return static_cast<int>(g - 1) / 2;
    }
    return -1;
  }
  if (module == "emboss") {
    // On black the relief is the bias, 4 x level, in every channel.
    const auto out = filter(host, std::vector<uint16_t>(kW * kH, 0));
    // (1, 1) is the first pixel inside the black border. The low five bits are one channel, and
    // the largest bias, 4 x 7 = 28, still fits in them.
    return (out[kW + 1] & 0x1F) / 4;
  }
  // glass: the pixel at (0, 0) goes to (S - 1, S - 1) with S = 2 << level.
  std::vector<uint16_t> probe(kW * kH, 0);
  probe[0] = 0x1234;
  const auto out = filter(host, probe);
  for (int level = 0; level <= 5; ++level) {
    const size_t s = size_t{2} << level;
    // The target differs at every level, (1, 1) at level 0 and (63, 63) at level 5, so one probe
    // tells them apart.
    if (out[(s - 1) * kW + s - 1] == 0x1234) return level;
  }
  return -1;
}

}  // namespace

TEST(Filters, OneColourFramesAtEveryLevel) {
  const uint16_t colours[] = {0x0000, 0xFFFF, 0x07E0, 0x0021, 0x7C1F, 0x8000, 0x5A5A};
  // The copy into std::string makes the comparisons with "glass" and the others compare text and
  // not pointers.
  for (const std::string module : kModules) {
    for (VexPixelLayout layout : kLayouts) {
      auto host = makeHost(module, layout);
      goToLevel(*host, 0);
      for (int level = 0; level <= maxLevel(module); ++level) {
        for (uint16_t colour : colours) {
          const std::vector<uint16_t> input(kW * kH, colour);
          const auto out = filter(*host, input);
          // smooth puts the five-bit channels back: RGB565 loses its lowest green bit, RGB555 its bit 15.
          const uint16_t smoothed = layout == VEX_RGB565 ? colour & 0xFFDF : colour & 0x7FFF;
          for (size_t i = 0; i < out.size(); ++i) {
            uint16_t expected = colour;
            // glass only moves pixels, so it has no black border and keeps the colour everywhere.
            if (module != "glass" && onBorder(i))
              expected = 0;
            else if (module == "edge")
              expected = 0;
            else if (module == "emboss")
              expected = grey5(layout, 4 * level);
            else if (module == "smooth")
              expected = smoothed;
            ASSERT_EQ(out[i], expected) << module << " " << layoutName(layout) << " level " << level << " colour "
                                        << std::hex << colour << " at " << std::dec << i;
          }
        }
        host->module.OnKeyTrigered(200);
      }
    }
  }
  // The layouts' own examples.
  auto host = makeHost("smooth", VEX_RGB565);
  EXPECT_EQ(filter(*host, std::vector<uint16_t>(kW * kH, 0x07E0))[kW + 1], 0x07C0);
  EXPECT_EQ(filter(*host, std::vector<uint16_t>(kW * kH, 0x0021))[kW + 1], 0x0001);
  auto emboss565 = makeHost("emboss", VEX_RGB565);
  auto emboss555 = makeHost("emboss", VEX_RGB555);
  // Level 2 gives a bias of 8 whatever the colour: 8 << 11 | 8 << 6 | 8 = 0x4208 in RGB565, 8 <<
  // 10 | 8 << 5 | 8 = 0x2108 in RGB555.
  EXPECT_EQ(filter(*emboss565, std::vector<uint16_t>(kW * kH, 0x1234))[kW + 1], 0x4208);
  EXPECT_EQ(filter(*emboss555, std::vector<uint16_t>(kW * kH, 0x1234))[kW + 1], 0x2108);
}

TEST(Filters, EdgeSinglePixels) {
  const size_t spot = 100 * kW + 150;
  const size_t neighbours[] = {spot - kW, spot - 1, spot + 1, spot + kW};
  for (VexPixelLayout layout : kLayouts) {
    auto host = makeHost("edge", layout);
    goToLevel(*host, 0);
    // The threshold is 2 x level, 14 at most, and both pictures give kernels well above it, so the
    // expected frames are the same at every level.
    for (int level = 0; level <= 7; ++level) {
      // A black pixel in a field of grey 20: kernel 80, limited to 31, a single white dot.
      std::vector<uint16_t> input(kW * kH, greyPixel(layout, 20));
      input[spot] = 0;
      auto out = filter(*host, input);
      for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], i == spot ? 0xFFFF : 0) << "dot, level " << level;
      // A white pixel on black: its neighbours reach 30, a white diamond around a black centre.
      input.assign(kW * kH, 0);
      input[spot] = layout == VEX_RGB555 ? 0x7FFF : 0xFFFF;
      out = filter(*host, input);
      for (size_t i = 0; i < out.size(); ++i) {
        const bool diamond = std::find(std::begin(neighbours), std::end(neighbours), i) != std::end(neighbours);
        ASSERT_EQ(out[i], diamond ? 0xFFFF : 0) << "diamond, level " << level << " at " << i;
      }
      host->module.OnKeyTrigered(200);
    }
  }
}

TEST(Filters, EmbossSteps) {
  // Black to white across column 160 or row 120, rising or falling, at every level: the two lines at a
  // rising step reach bias + 30 (31 at most), at a falling one 0; all else holds the bias.
  for (VexPixelLayout layout : kLayouts) {
    auto host = makeHost("emboss", layout);
    goToLevel(*host, 0);
    for (int level = 0; level <= 7; ++level) {
      for (bool vertical : {true, false}) {
        for (bool rising : {true, false}) {
          const uint32_t step = vertical ? 160 : 120;
          std::vector<uint16_t> input(kW * kH);
          for (size_t i = 0; i < input.size(); ++i) {
            const uint32_t along = vertical ? i % kW : i / kW;
            // Rising puts black before the step and white from it on; falling swaps the two.
            input[i] = (along < step) == rising ? 0x0000 : 0xFFFF;
          }
          const auto out = filter(*host, input);
          const uint32_t bias = 4 * level;
          // Rising gives 30 at level 0 and is cut to 31 from level 1 on (4 + 30 = 34). Falling
          // takes 30 from a bias of at most 28, so it ends at 0 at every level.
          const uint32_t atStep = rising ? std::min(bias + 30, 31u) : 0;
          for (size_t i = 0; i < out.size(); ++i) {
            const uint32_t along = vertical ? i % kW : i / kW;
            const uint16_t expected =
                onBorder(i) ? 0 : grey5(layout, along == step - 1 || along == step ? atStep : bias);
            ASSERT_EQ(out[i], expected) << layoutName(layout) << " level " << level << " vertical " << vertical
                                        << " rising " << rising << " at " << i;
          }
        }
      }
      host->module.OnKeyTrigered(200);
    }
  }
}

// Each result is a quarter of the sum of the pixel above, the left one, the pixel itself and the
// right one. Seen from a single lit pixel, the light therefore reaches itself, both sides and the
// pixel below.
TEST(Filters, SmoothSpreadsSidewaysAndDownAndTruncates) {
  const size_t spot = 100 * kW + 150;
  for (VexPixelLayout layout : kLayouts) {
    auto host = makeHost("smooth", layout);
    std::vector<uint16_t> input(kW * kH, 0);
    input[spot] = layout == VEX_RGB555 ? 0x7FFF : 0xFFFF;
    auto out = filter(*host, input);
    const uint16_t quarter = layout == VEX_RGB555 ? 0x1CE7 : 0x39C7;  // 31 >> 2 = 7 per channel
    for (size_t i = 0; i < out.size(); ++i) {
      const bool lit = i == spot || i == spot - 1 || i == spot + 1 || i == spot + kW;  // not the pixel above
      ASSERT_EQ(out[i], lit ? quarter : 0) << layoutName(layout) << " at " << i;
    }
    // A line of blue 1 gives 1 + 1 + 1 + 0 on it and 1 + 0 + 0 + 0 below it: both truncate to 0.
    input.assign(kW * kH, 0);
    std::fill_n(input.begin() + 100 * kW, kW, 0x0001);
    out = filter(*host, input);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), static_cast<long>(out.size())) << layoutName(layout);
  }
}

TEST(Filters, GlassMovesPixels) {
  struct Move {
    int level;
    uint32_t fromX, fromY, toX, toY;
  };
  // Inside its tile of S = 2 << level pixels a coordinate c goes to S - 1 - c. At level 2 (S = 8),
  // x = 9 is column 1 of the second tile and goes to 8 + 6 = 14, and y = 3 goes to 4. At level 4
  // (S = 32) seven tile rows end at row 224, so y = 230 stays and only x is mirrored.
  const Move moves[] = {{0, 0, 0, 1, 1},      {0, 1, 1, 0, 0},      {0, 1, 0, 0, 1},        {0, 0, 1, 1, 0},
                        {2, 9, 3, 14, 4},     {4, 5, 100, 26, 123}, {4, 5, 230, 26, 230},  // below the tile rows
                        {5, 0, 200, 63, 200}, {5, 319, 0, 256, 63}, {3, 319, 239, 304, 224}};
  for (const Move& m : moves) {
    auto host = makeHost("glass", VEX_RGB565);
    goToLevel(*host, m.level);
    std::vector<uint16_t> input(kW * kH, 0);
    input[m.fromY * kW + m.fromX] = 0xBEEF;
    const auto out = filter(*host, input);
    for (size_t i = 0; i < out.size(); ++i) {
      // Every other pixel must be black, the source included: the pixel is moved, not copied.
      ASSERT_EQ(out[i], i == m.toY * kW + m.toX ? 0xBEEF : 0)
          << "level " << m.level << " from " << m.fromX << "," << m.fromY << " at " << i % kW << "," << i / kW;
    }
  }
}

TEST(Filters, GlassIsAPermutationAndItsOwnInverse) {
  for (VexPixelLayout layout : kLayouts) {
    auto host = makeHost("glass", layout);
    goToLevel(*host, 0);
    const auto input = randomPixels(kW * kH, 5);
    // Equal sorted copies mean the same pixel values in the same numbers, wherever they went.
    auto sortedInput = input;
    std::sort(sortedInput.begin(), sortedInput.end());
    for (int level = 0; level <= 5; ++level) {
      auto once = filter(*host, input);
      // Without this, a filter that left the frame untouched would pass the two checks below.
      EXPECT_NE(once, input) << "level " << level;
      EXPECT_EQ(filter(*host, once), input) << "twice, level " << level;
      std::sort(once.begin(), once.end());
      EXPECT_EQ(once, sortedInput) << "the same pixels, level " << level;
      host->module.OnKeyTrigered(200);
    }
  }
}

TEST(Filters, BorderIsBlackAndOutputsAreWhatTheFiltersMake) {
  for (VexPixelLayout layout : kLayouts) {
    for (const std::string module : {"edge", "emboss", "smooth"}) {
      auto host = makeHost(module, layout);
      const auto out = filter(*host, randomPixels(kW * kH, 77));
      for (size_t i = 0; i < out.size(); ++i) {
        if (onBorder(i)) {
          ASSERT_EQ(out[i], 0) << module << " at " << i;
        }
        if (module == "edge") {
          ASSERT_TRUE(out[i] == 0 || out[i] == 0xFFFF) << i;
        }
        if (module == "emboss") {
          // Rebuilds the pixel from its lowest channel; the two agree only when all three channels
          // are equal.
          ASSERT_EQ(out[i], grey5(layout, out[i] & 0x1F)) << "a grey of 0 .. 31 at " << i;
        }
        if (module == "smooth" && layout == VEX_RGB565) {
          ASSERT_EQ(out[i] & 0x0020, 0) << i;
        }
      }
      // An all-black frame would satisfy every check in the loop, so a minimum of lit pixels is
      // required.
      EXPECT_GT(std::count_if(out.begin(), out.end(), [](uint16_t p) { return p != 0; }), 1000) << module;
    }
  }
}

TEST(Filters, ThreeByThreeFrameFiltersOnlyItsCentre) {
  struct Case {
    const char* module;
    std::vector<uint16_t> input;  // RGB555
    uint16_t centre;
  };
  const Case cases[] = {
      // above, left, centre, right blue 4, 8, 12, 16: mean 10; the pixel below is ignored.
      {"smooth", {0x7FFF, 4, 0x7FFF, 8, 12, 16, 0x7FFF, 0x7FFF, 0x7FFF}, 10},
      // a black centre under white neighbours: kernel 120, limited to 31
      {"edge", {0, 0x7FFF, 0, 0x7FFF, 0, 0x7FFF, 0, 0x7FFF, 0}, 0xFFFF},
      // bias 8 + right 30: 38, limited to 31
      {"emboss", {0, 0, 0, 0, 0x1234, 0x7FFF, 0, 0, 0}, 0x7FFF},
  };
  for (const Case& c : cases) {
    // The host stays at level 2, which is where the emboss case gets its bias of 8.
    auto host = makeHost(c.module, VEX_RGB555, 3, 3);
    const auto out = filter(*host, c.input);
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(out[i], i == 4 ? c.centre : 0) << c.module << " at " << i;
  }
}

TEST(Filters, GreyPassLeavesTheFramesLastValuesAsPixels) {
  // 5 x 3 = 15 values: the grey pass takes 12 and leaves (2, 2) .. (4, 2) as pixels, which the kernels of
  // row 1 read as they stand: below (2, 1) and (3, 1) lies 0x7FFF, not grey 30.
  auto host = makeHost("emboss", VEX_RGB555, 5, 3);
  // With no bias, grey 30 stays below the limit of 31 and can be told from the 0x7FFF that the
  // unconverted pixels give; at level 2 both would be cut to 31.
  goToLevel(*host, 0);
  std::vector<uint16_t> input(15, 0);
  std::fill(input.begin() + 10, input.end(), 0x7FFF);
  const auto out = filter(*host, input);
  const std::vector<uint16_t> expected = {0, 0, 0, 0, 0, 0, grey5(VEX_RGB555, 30), 0x7FFF, 0x7FFF, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(out, expected);
}

TEST(Filters, AFailedLockLeavesTheFrame) {
  for (const std::string module : kModules) {
    auto host = makeHost(module, VEX_RGB565);
    const auto input = gradientFrame(VEX_RGB565);
    host->writeFrame(input);
    // Only one lock fails, and the frame is not written again, so the second run has to filter the
    // same input.
    vexFailNextLock(host->frame(), 1);
    EXPECT_EQ(host->runFrame(), 1) << module;
    EXPECT_EQ(host->readFrame(), input) << module;
    EXPECT_EQ(host->runFrame(), 1);
    EXPECT_NE(host->readFrame(), input) << module << " filters the next frame";
  }
}

TEST(Filters, KeysStepTheLevelWithinItsBounds) {
  for (const std::string module : {"edge", "emboss", "glass"}) {
    const int top = maxLevel(module);
    auto host = makeHost(module, VEX_RGB565);
    EXPECT_EQ(levelShown(module, *host), 2) << module;
    // Starting at 2, these presses would overshoot the top by five if the level were not limited.
    for (int i = 0; i < top + 3; ++i) EXPECT_EQ(host->module.OnKeyTrigered(200), 1);
    EXPECT_EQ(levelShown(module, *host), top) << module;
    for (int i = 0; i < top + 3; ++i) EXPECT_EQ(host->module.OnKeyTrigered(208), 1);
    EXPECT_EQ(levelShown(module, *host), 0) << module;
    host->module.OnKeyTrigered(456);  // low byte 200
    EXPECT_EQ(levelShown(module, *host), 1) << module;
    // None of these has 200 or 208 as its low byte; 0x100 and 0x7FFFFF00 both end in 0. The call
    // still returns 1.
    for (int32_t other : {0, 201, 207, 209, 0x100, 0x7FFFFF00}) EXPECT_EQ(host->module.OnKeyTrigered(other), 1);
    EXPECT_EQ(levelShown(module, *host), 1) << module;
    host->module.OnKeyTrigered(208 + 512);
    EXPECT_EQ(levelShown(module, *host), 0) << module;

    // A second CeateDll keeps the object and its level; a new object after ReleaseDll starts at 2.
    host->module.OnKeyTrigered(200);
    ASSERT_EQ(host->module.CeateDll(), 1);
    EXPECT_EQ(levelShown(module, *host), 1) << module;
    EXPECT_EQ(host->module.ReleaseDll(), 1);
    ASSERT_EQ(host->module.CeateDll(), 1);
    EXPECT_EQ(levelShown(module, *host), 2) << module;
  }
  // smooth has no parameter: no key changes its picture.
  auto host = makeHost("smooth", VEX_RGB565);
  const auto input = gradientFrame(VEX_RGB565);
  const auto before = filter(*host, input);
  for (int32_t key : {200, 208, 208, 456, 0}) {
    EXPECT_EQ(host->module.OnKeyTrigered(key), 1);
    EXPECT_EQ(filter(*host, input), before) << key;
  }
}

// EffectOut is called directly in all three cases, and the frame must come back bit for bit.
TEST(FiltersBadInput, NoObjectNoFrameOrNoSurfaceLeavesEverythingAlone) {
  for (const std::string module : kModules) {
    const auto input = gradientFrame(VEX_RGB565);
    {
      TestHost host(module);  // EffectOut before any CeateDll
      host.writeFrame(input);
      host.module.EffectOut(host.frame());
      EXPECT_EQ(host.readFrame(), input) << module;
      EXPECT_EQ(host.module.OnKeyTrigered(200), 1);
    }
    {
      TestHostOptions options;
      options.publishBinding = false;  // no CommandDD2: CeateDll fails
      TestHost host(module, options);
      EXPECT_EQ(host.module.CeateDll(), 0) << module;
      host.writeFrame(input);
      host.module.EffectOut(host.frame());
      EXPECT_EQ(host.readFrame(), input) << module;
    }
    {
      TestHost host(module);
      ASSERT_EQ(host.createAndPlay(), 1);
      // The object exists here, so this tests the null frame alone; the lines below test the
      // released object.
      EXPECT_EQ(host.module.EffectOut(nullptr), 1) << module;
      EXPECT_EQ(host.module.ReleaseDll(), 1);
      host.writeFrame(input);
      host.module.EffectOut(host.frame());
      EXPECT_EQ(host.readFrame(), input) << module << " after ReleaseDll";
    }
  }
}

TEST(FiltersBadInput, FramesTheFiltersCannotTakeAreLeftUnchanged) {
  struct Size {
    uint32_t w, h;
  };
  // With fewer than three columns or rows, every pixel is on the border and no kernel fits.
  const Size tooSmall[] = {{1, 1}, {2, 2}, {2, 240}, {320, 2}, {3, 2}};
  // 319 x 240 and 320 x 239 are each one short of what glass needs at level 2, where 40 x 30 tiles
  // of 8 cover 320 x 240.
  const Size tooSmallForGlass[] = {{319, 240}, {100, 50}, {1, 1}, {320, 239}, {3, 3}};
  for (const std::string module : kModules) {
    // Both arrays must keep the same number of entries. With different lengths the conditional
    // would yield a pointer, which a range-based for cannot walk.
    for (const Size& s : module == std::string("glass") ? tooSmallForGlass : tooSmall) {
      auto host = makeHost(module, VEX_RGB565, s.w, s.h);
      const auto input = randomPixels(size_t{s.w} * s.h, s.w + s.h);
      EXPECT_EQ(filter(*host, input), input) << module << " " << s.w << "x" << s.h;
    }
  }
  // Larger frames are filtered whole; glass keeps the tile counts of 320 x 240.
  for (const std::string module : kModules) {
    auto host = makeHost(module, VEX_RGB565, 640, 480);
    const auto input = randomPixels(640 * 480, 3);
    const auto out = filter(*host, input);
    EXPECT_NE(out, input) << module;
    if (module == std::string("glass")) {
      EXPECT_EQ(filter(*host, out), input);
    } else {
      for (size_t i = 0; i < out.size(); ++i) ASSERT_TRUE(!onBorder(i, 640, 480) || out[i] == 0) << module << i;
    }
  }
  // At level 4 glass needs only the 224 rows its tile rows cover.
  auto host = makeHost("glass", VEX_RGB565, 320, 224);
  // 240 / 32 gives seven whole tile rows, 7 x 32 = 224. The level has to be set before the frame
  // runs, because at level 2 the tile rows cover all 240 rows.
  goToLevel(*host, 4);
  const auto input = randomPixels(320 * 224, 4);
  EXPECT_NE(filter(*host, input), input);
}
