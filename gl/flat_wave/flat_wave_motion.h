// Flat Wave's sheet and its motion, free of GL: the upright 3 x 61 grid, the counter's step from the clock,
// the sideways shift of each vertex row along the sine table, and the keys.
#pragma once

#include <cstdint>

#include "core/module.h"

namespace vexfx::flat_wave {

constexpr int32_t kCellsAcross = 1;
constexpr int32_t kCellsDown = 30;
constexpr int32_t kVerticesAcross = 2 * kCellsAcross + 1;  // 3
constexpr int32_t kVerticesDown = 2 * kCellsDown + 1;      // 61
constexpr int32_t kVertexCount = kVerticesAcross * kVerticesDown;

constexpr int32_t kCounterPeriod = 512;  // one wave period in table steps
constexpr int32_t kPhaseLimit = 1024;    // a row's phase is brought back to at most this
constexpr int32_t kSettingCount = 7;     // speed, spacing and amplitude each run 1 .. 7

// Brings value into 0 .. period the way repeated subtraction and addition of period would: anything above
// period ends in 1 .. period (so period itself stays period), anything below 0 ends in 0 .. period - 1.
int64_t wrapInto(int64_t value, int32_t period);

// The counter's advance for one frame: trunc(float(elapsed x speed x 4) x 0.05), the product being a
// 32-bit integer. After a gap of about 21 hours at speed 7 (76 695 845 ms) the product wraps and the
// step comes out negative; advanceCounter still brings the counter back into 0 .. 512.
int32_t counterStep(uint32_t elapsedMs, int32_t speed);
// counter + step, wrapped into 0 .. 512.
int32_t advanceCounter(int32_t counter, int32_t step);

// The sheet as generated, 3 floats per vertex, row by row: x = -192, 0, 192 across, y = 120 at the top row
// to -120 at the bottom in steps of 4, z = 0.
void generateSheet(float* baseVertices, int32_t pictureWidth, int32_t pictureHeight);

// The phase of vertex row `row`: counter + row x spacing x 4, wrapped into 0 .. 1024 (a valid index of
// the 1152-entry sine table for every counter and spacing).
int32_t rowPhase(int32_t counter, int32_t row, int32_t spacing);

// Shifts every vertex row of baseVertices sideways by amplitude x 4 x sine(rowPhase) into vertices; y and
// z are copied as generated.
void shiftRows(float* vertices, const float* baseVertices, const float* sineTable, int32_t counter, int32_t spacing,
               int32_t amplitude);

// The key state, module-wide and kept for the whole load.
struct KeyState {
  int32_t speedSetting = 1;
  int32_t waveIndex = 0;
  int32_t spacingSetting = 1;
  int32_t amplitudeSetting = 1;
};

// Up arrow: the next of the seven wave shapes; down arrow: the next of the seven speeds. (After every key
// code, arrows and others alike, the module then copies the three settings into its mesh.)
void pressKey(KeyState& keys, ArrowKey key);

}  // namespace vexfx::flat_wave
