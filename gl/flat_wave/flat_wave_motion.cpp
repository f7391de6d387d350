/*
 * Bends a flat grid of vertices into a travelling sine wave. generateSheet lays out the resting
 * grid; counterStep and advanceCounter turn elapsed time into a wave position, and shiftRows looks
 * up one sideways offset per row through rowPhase. No state is held here: the caller keeps the
 * counter, both vertex arrays and the KeyState.
 */
#include "gl/flat_wave/flat_wave_motion.h"

#include "gl/grid_mesh.h"

namespace vexfx::flat_wave {

namespace {

// The wave shapes the up arrow steps through: spacing and amplitude together, 1 .. 7.
constexpr int32_t kWaveSpacing[kSettingCount] = {1, 2, 3, 4, 5, 6, 7};
constexpr int32_t kWaveAmplitude[kSettingCount] = {1, 2, 3, 4, 5, 6, 7};

constexpr float kHalf = 0.5f;
constexpr float kSheetWidthScale = -1.2f;  // the sheet is 1.2 picture widths wide, column 0 on the left

}  // namespace

int64_t wrapInto(int64_t value, int32_t period) {
  // Taking 1 off before the remainder and adding it afterwards keeps exact multiples at the top:
  // with period 512, 1024 gives 1023 % 512 + 1 = 512.
  if (value > period) return (value - 1) % period + 1;
  if (value < 0) {
    // The remainder takes the sign of value: -1 leaves -1 and becomes 511, while -512 leaves 0 and
    // stays 0.
    const int64_t rest = value % period;
    return rest < 0 ? rest + period : rest;
  }
  return value;
}

int32_t counterStep(uint32_t elapsedMs, int32_t speed) {
  // 33 ms at speed 7: 924 x 0.05 = 46.2 -> 46; at speed 1: 132 x 0.05 = 6.6 -> 6. The product wraps as
  // the 32-bit integer it is.
  return clockStep(static_cast<int32_t>(elapsedMs * static_cast<uint32_t>(speed) * 4u));
}

int32_t advanceCounter(int32_t counter, int32_t step) {
  // Summed in 64 bits so that it cannot overflow before the wrap; 500 + 46 = 546 becomes 34.
  return static_cast<int32_t>(wrapInto(static_cast<int64_t>(counter) + step, kCounterPeriod));
}

void generateSheet(float* baseVertices, int32_t pictureWidth, int32_t pictureHeight) {
  for (int32_t i = 0; i < kVerticesDown; ++i) {
    const long double down = static_cast<long double>(i) / (kVerticesDown - 1);
    for (int32_t j = 0; j < kVerticesAcross; ++j) {
      const long double across = static_cast<long double>(j) / (kVerticesAcross - 1);
      float* vertex = baseVertices + 3 * (i * kVerticesAcross + j);
      vertex[0] = static_cast<float>((kHalf - across) * pictureWidth * kSheetWidthScale);
      vertex[1] = static_cast<float>(pictureHeight * (kHalf - down));
      vertex[2] = 0.0f;
    }
  }
}

int32_t rowPhase(int32_t counter, int32_t row, int32_t spacing) {
  // Row 60 at spacing 7 and counter 512 reaches 2192, which wraps to 144.
  const int64_t phase = static_cast<int64_t>(counter) + static_cast<int64_t>(row) * spacing * 4;
  return static_cast<int32_t>(wrapInto(phase, kPhaseLimit));
}

void shiftRows(float* vertices, const float* baseVertices, const float* sineTable, int32_t counter, int32_t spacing,
               int32_t amplitude) {
  const auto scale = static_cast<float>(amplitude * 4);
  for (int32_t i = 0; i < kVerticesDown; ++i) {
    const float offset = scale * sineTable[rowPhase(counter, i, spacing)];
    for (int32_t j = 0; j < kVerticesAcross; ++j) {
      const int32_t k = 3 * (i * kVerticesAcross + j);
      // Measured from the resting position, so offsets do not pile up from frame to frame.
      vertices[k + 0] = baseVertices[k + 0] + offset;
      vertices[k + 1] = baseVertices[k + 1];
      vertices[k + 2] = baseVertices[k + 2];
    }
  }
}

void pressKey(KeyState& keys, ArrowKey key) {
  if (key == ArrowKey::Up) {
    // The index is zero-based and the speed below is not: index 6 returns to 0, speed 7 to 1.
    keys.waveIndex = keys.waveIndex > kSettingCount - 2 ? 0 : keys.waveIndex + 1;
    keys.spacingSetting = kWaveSpacing[keys.waveIndex];
    keys.amplitudeSetting = kWaveAmplitude[keys.waveIndex];
  } else {
    keys.speedSetting = keys.speedSetting > kSettingCount - 1 ? 1 : keys.speedSetting + 1;
  }
}

}  // namespace vexfx::flat_wave
