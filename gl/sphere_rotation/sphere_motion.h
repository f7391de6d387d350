// Sphere Rotation's sphere and its turn: the 61 x 61 grid from pole to pole, the counter's step from the
// clock, the angle and its rotations, and the keys.
#pragma once

#include <cstdint>

#include "core/module.h"

namespace vexfx::sphere_rotation {

constexpr int32_t kCellsAcross = 30;
constexpr int32_t kCellsDown = 30;
constexpr int32_t kVerticesAcross = 2 * kCellsAcross + 1;  // 61, around
constexpr int32_t kVerticesDown = 2 * kCellsDown + 1;      // 61, pole to pole
constexpr int32_t kVertexCount = kVerticesAcross * kVerticesDown;

constexpr int32_t kCounterPeriod = 512;  // steps per turn
constexpr int32_t kSpeedCount = 7;

// The sphere as generated, 3 floats per vertex, row by row: radius pictureWidth x 2/7 about
// (0, 0, -105), row 0 the top pole, row 30 the equator, column 0 on the far side.
void generateSphere(float* baseVertices, const float* sineTable, int32_t pictureWidth);

// The counter's advance for one frame: trunc(float(elapsed x speed) x 0.05), the product being a 32-bit
// integer; 0 when speed is not positive.
int32_t counterStep(uint32_t elapsedMs, int32_t speed);
// counter + step, brought back into 0 .. 512 (512 itself stays 512).
int32_t advanceCounter(int32_t counter, int32_t step);
// The turn in degrees: counter x 360 / 512.
float turnDegrees(int32_t counter);

struct Axes {
  int32_t rotateX;
  int32_t rotateY;
};
// axisMode 0: x axis, 1: y axis, 2: both by the same angle.
Axes axesOf(int32_t axisMode);

// The key state, module-wide and kept for the whole load.
struct KeyState {
  int32_t axisMode = 0;
  int32_t speedIndex = 0;
};
// Up arrow: the next choice of axes; down arrow: the next of the speeds 1 .. 7.
void pressKey(KeyState& keys, ArrowKey key);

// The turn on the modelview matrix (GL): by turnDegrees(counter) about x when rotateX is 1, then about y
// when rotateY is 1.
void ApplyTurn(int32_t counter, int32_t rotateX, int32_t rotateY);

}  // namespace vexfx::sphere_rotation
