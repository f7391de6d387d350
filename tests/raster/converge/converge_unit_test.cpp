#include <gtest/gtest.h>

#include "raster/converge/converge.h"

using namespace vexfx::converge;

namespace {

struct Phases : ::testing::Test {
  void SetUp() override {
    speed = 4;
    phaseX = phaseY = 0;
  }
};

}  // namespace

TEST_F(Phases, ALongGapIsWorkedOffOneCycleAFrame) {
  advancePhases(60000);  // 240000 x 0.2 = 48000 and trunc(240000 x 0.11111111) = 26666, 1024 off each
  EXPECT_EQ(phaseX, 48000 - 1024);
  EXPECT_EQ(phaseY, 26666 - 1024);
  int frames = 0;
  while (phaseX > 1024) {
    const int32_t before = phaseX;
    advancePhases(5);  // 20 x 0.2 = +4 each frame, then 1024 off again
    ASSERT_EQ(phaseX, before + 4 - 1024);
    ++frames;
  }
  EXPECT_EQ(frames, 46);
  EXPECT_EQ(phaseX, 56);  // 46976 - 46 x 1020
  const int32_t settled = phaseX;
  advancePhases(0);
  EXPECT_EQ(phaseX, settled);
}

TEST_F(Phases, OneCycleComesOffOnlyPast1024) {
  struct Case {
    int32_t from;
    uint32_t elapsedMs;
    int32_t to;
  };
  // At speed 4, 5 ms is 20 x 0.2 = 4 steps of phaseX.
  for (const Case& c : std::vector<Case>{{1020, 5, 1024}, {1024, 0, 1024}, {1021, 5, 1}, {1030, 0, 6}, {0, 1, 0}}) {
    phaseX = c.from;
    advancePhases(c.elapsedMs);
    EXPECT_EQ(phaseX, c.to) << c.from << " + " << c.elapsedMs << " ms";
  }
}

TEST_F(Phases, TheStepsTruncateSinglePrecisionProducts) {
  struct Case {
    int32_t speedNow;
    uint32_t elapsedMs;
    int32_t dx, dy;
  };
  // 5 x 0.2f is a hair above 1; 9 x 0.11111111f a hair above 1.
  for (const Case& c : std::vector<Case>{{5, 1, 1, 0}, {1, 9, 1, 1}, {4, 33, 26, 14}, {8, 1, 1, 0}, {1, 4, 0, 0}}) {
    speed = c.speedNow;
    phaseX = phaseY = 0;
    advancePhases(c.elapsedMs);
    EXPECT_EQ(phaseX, c.dx) << c.speedNow << " x " << c.elapsedMs;
    EXPECT_EQ(phaseY, c.dy) << c.speedNow << " x " << c.elapsedMs;
  }
  speed = 8;  // the longest gap the 32-bit clock can report stays in range
  advancePhases(0xFFFFFFFFu);
  EXPECT_GT(phaseX, 1024);
}

TEST(Swing, RangeAndTheQuarterTurn) {
  EXPECT_EQ(swingOf(0, 0).x, 0);
  EXPECT_EQ(swingOf(256, 0).x, 39);  // 39.99999 truncates
  EXPECT_EQ(swingOf(0, 256).y, 29);
  EXPECT_EQ(swingOf(0, 768).y, -29);
  EXPECT_EQ(swingOf(0, 100).y, 17);  // 30 x sin(100 x K) = 17.27
  EXPECT_EQ(swingOf(100, 0).x, 23);  // 40 x sin(100 x K) = 23.03
  EXPECT_EQ(swingOf(768, 768).x, -39);
  EXPECT_EQ(swingOf(1024, 512).y, 0);
  for (int32_t p = 0; p <= 1024; ++p) {
    const Swing s = swingOf(p, p);
    ASSERT_LE(std::abs(s.x), 39);
    ASSERT_LE(std::abs(s.y), 29);
  }
}

TEST(CopyRectangles, NestAndStayInsideTheFrame) {
  const RECT at39[3] = {copyRectangle(0, {39, 0}), copyRectangle(1, {39, 0}), copyRectangle(2, {39, 0})};
  EXPECT_EQ(at39[0].left, 79);
  EXPECT_EQ(at39[1].left, 158);
  EXPECT_EQ(at39[2].left, 237);
  EXPECT_EQ(at39[0].right, 319);
  EXPECT_EQ(at39[1].right, 318);
  EXPECT_EQ(at39[2].right, 317);
  // The vertical swing moves the copies down for a positive Y, the same way round as X moves them right.
  const RECT down29[3] = {copyRectangle(0, {0, 29}), copyRectangle(1, {0, 29}), copyRectangle(2, {0, 29})};
  EXPECT_EQ(down29[0].top, 59);
  EXPECT_EQ(down29[1].top, 118);
  EXPECT_EQ(down29[2].top, 177);
  EXPECT_EQ(down29[2].bottom, 237);
  EXPECT_EQ(copyRectangle(1, {-39, -29}).top, 2);
  EXPECT_EQ(copyRectangle(1, {-39, -29}).left, 2);
  for (Swing s : {Swing{-39, -29}, Swing{39, 29}, Swing{-39, 29}, Swing{0, 0}}) {
    for (int i = 0; i < kCopies; ++i) {
      const RECT r = copyRectangle(i, s);
      EXPECT_EQ(r.right - r.left, 240 - 80 * i);
      EXPECT_EQ(r.bottom - r.top, 180 - 60 * i);
      EXPECT_GE(r.left, 0);
      EXPECT_GE(r.top, 0);
      EXPECT_LE(r.right, 320);
      EXPECT_LE(r.bottom, 240);
    }
  }
}
