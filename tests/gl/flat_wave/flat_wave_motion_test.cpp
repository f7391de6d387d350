#include "gl/flat_wave/flat_wave_motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "gl/sine_table.h"

using namespace vexfx::flat_wave;

namespace {

std::vector<float> sheet() {
  std::vector<float> base(3 * kVertexCount);
  generateSheet(base.data(), 320, 240);
  return base;
}

// Exactly the table's 1152 entries on the heap, so a read past either end is caught by the sanitizers.
std::vector<float> table() {
  std::vector<float> sine(vexfx::kSineTableEntries);
  vexfx::FillSineTable(sine.data());
  return sine;
}

}  // namespace

TEST(FlatWaveSheet, SpansTheViewAndOverlapsItsSides) {
  const auto base = sheet();
  for (int32_t i = 0; i < kVerticesDown; ++i) {
    for (int32_t j = 0; j < kVerticesAcross; ++j) {
      const float* v = &base[3 * (i * kVerticesAcross + j)];
      EXPECT_EQ(v[0], -192.0f + 192.0f * j) << i << "," << j;
      EXPECT_FLOAT_EQ(v[1], 120.0f - 4.0f * i) << i << "," << j;
      EXPECT_EQ(v[2], 0.0f);
    }
  }
}

TEST(FlatWaveRows, OffsetsAtCounterZero) {
  const auto base = sheet();
  const auto sine = table();
  std::vector<float> moved(base.size());
  shiftRows(moved.data(), base.data(), sine.data(), 0, 1, 1);
  // Row 0 has phase 0 and stays put; row 32 has phase 128, a sine of 1, and moves 4 units right.
  EXPECT_EQ(moved[0], -192.0f);
  EXPECT_EQ(moved[3], 0.0f);
  EXPECT_EQ(moved[6], 192.0f);
  const float* row32 = &moved[3 * 32 * kVerticesAcross];
  EXPECT_EQ(row32[0], -188.0f);
  EXPECT_EQ(row32[3], 4.0f);
  EXPECT_EQ(row32[6], 196.0f);
  EXPECT_EQ(row32[1], base[3 * 32 * kVerticesAcross + 1]) << "y is left as generated";
  // Row 16 (phase 64) moves by 4 sin(pi/4); with amplitude 7 row 32 moves 28 units.
  EXPECT_NEAR(moved[3 * 16 * kVerticesAcross + 3], 4 * std::sqrt(0.5), 1e-5);
  shiftRows(moved.data(), base.data(), sine.data(), 0, 1, 7);
  EXPECT_EQ(moved[3 * 32 * kVerticesAcross + 3], 28.0f);
}

TEST(FlatWaveRows, TheWaveTravelsTowardTheTop) {
  // A crest at row r moves to a row above it (a smaller index) as the counter grows.
  const auto base = sheet();
  const auto sine = table();
  std::vector<float> moved(base.size());
  shiftRows(moved.data(), base.data(), sine.data(), 16, 1, 1);
  EXPECT_EQ(moved[3 * 28 * kVerticesAcross + 3], 4.0f) << "the crest of row 32 is now at row 28";
}

TEST(FlatWaveRows, PhasesWrapIntoTheTable) {
  EXPECT_EQ(rowPhase(512, 60, 7), 144) << "512 + 1680 = 2192 loses 1024 twice";
  EXPECT_EQ(rowPhase(512, 32, 4), 1024) << "exactly 1024 stays";
  EXPECT_EQ(rowPhase(512, 33, 4), 16);
  EXPECT_EQ(rowPhase(0, 0, 1), 0);
  // A phase of 1024 reads the table's last full turn: a sine of about 0.
  const auto sine = table();
  EXPECT_NEAR(sine[1024], 0.0f, 1e-5);
}

TEST(FlatWaveClock, StepsAndCounterWrap) {
  EXPECT_EQ(counterStep(33, 7), 46);
  EXPECT_EQ(counterStep(33, 1), 6);
  EXPECT_EQ(counterStep(0, 7), 0);
  EXPECT_EQ(counterStep(5, 1), 1) << "20 x 0.05 is 1, not 0.99";
  EXPECT_EQ(advanceCounter(500, 12), 512) << "exactly 512 stays";
  EXPECT_EQ(advanceCounter(500, 13), 1);
  EXPECT_EQ(advanceCounter(0, 0), 0);
  // 60 000 ms at speed 7: step 84 000 = 164 turns and 32.
  EXPECT_EQ(counterStep(60000, 7), 84000);
  EXPECT_EQ(advanceCounter(500, counterStep(60000, 7)), 20);
  // 4.7 hours at speed 1: the product 67108876 passes 2^24 and is rounded to the float 67108880 before
  // it is multiplied, step 3355444 (the exact product would give 3355443), counter 308 rather than 307.
  EXPECT_EQ(counterStep(16777219, 1), 3355444);
  EXPECT_EQ(advanceCounter(0, counterStep(16777219, 1)), 308);
}

TEST(FlatWaveClock, GapsThatOverflowThe32BitProductStayInsideTheTable) {
  // From 76 695 845 ms on, elapsed x 7 x 4 no longer fits a 32-bit int and the step turns negative; the
  // counter must still end in 0 .. 512 and every row's phase be a valid table index (the sanitizers watch
  // the table's ends).
  EXPECT_GT(counterStep(76695844u, 7), 107374000);
  EXPECT_LT(counterStep(76695845u, 7), 0);
  const auto base = sheet();
  const auto sine = table();
  std::vector<float> moved(base.size());
  for (uint32_t gap : {76695844u, 76695845u, 80000000u, 153391690u, 0x7FFFFFFFu, 0xC0000000u, 0xFFFFFFFFu}) {
    for (int32_t speed = 1; speed <= kSettingCount; ++speed) {
      for (int32_t start : {0, 1, 511, 512}) {
        const int32_t counter = advanceCounter(start, counterStep(gap, speed));
        ASSERT_GE(counter, 0) << gap << " ms at speed " << speed;
        ASSERT_LE(counter, kCounterPeriod) << gap << " ms at speed " << speed;
        for (int32_t spacing = 1; spacing <= kSettingCount; ++spacing) {
          for (int32_t row = 0; row < kVerticesDown; ++row) {
            const int32_t phase = rowPhase(counter, row, spacing);
            ASSERT_GE(phase, 0);
            ASSERT_LE(phase, kPhaseLimit);
          }
          shiftRows(moved.data(), base.data(), sine.data(), counter, spacing, kSettingCount);
        }
      }
    }
  }
}

TEST(FlatWaveClock, WrapBehavesLikeRepeatedSubtractionAndAddition) {
  for (int64_t value : {-1025LL, -512LL, -1LL, 0LL, 1LL, 511LL, 512LL, 513LL, 1024LL, 1025LL, 123456789LL}) {
    int64_t expected = value;
    while (expected > 512) expected -= 512;
    while (expected < 0) expected += 512;
    EXPECT_EQ(wrapInto(value, 512), expected) << value;
  }
}

TEST(FlatWaveKeys, SpeedAndWaveCycles) {
  KeyState keys;
  std::vector<int32_t> speeds;
  for (int i = 0; i < 8; ++i) {
    pressKey(keys, vexfx::ArrowKey::Down);
    speeds.push_back(keys.speedSetting);
  }
  EXPECT_EQ(speeds, (std::vector<int32_t>{2, 3, 4, 5, 6, 7, 1, 2}));
  EXPECT_EQ(keys.waveIndex, 0);
  EXPECT_EQ(keys.spacingSetting, 1);

  std::vector<int32_t> spacings, amplitudes;
  for (int i = 0; i < 8; ++i) {
    pressKey(keys, vexfx::ArrowKey::Up);
    spacings.push_back(keys.spacingSetting);
    amplitudes.push_back(keys.amplitudeSetting);
  }
  EXPECT_EQ(spacings, (std::vector<int32_t>{2, 3, 4, 5, 6, 7, 1, 2}));
  EXPECT_EQ(amplitudes, spacings);
  EXPECT_EQ(keys.speedSetting, 2) << "the up arrow leaves the speed";
}
