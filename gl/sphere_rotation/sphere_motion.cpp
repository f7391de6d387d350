#include "gl/sphere_rotation/sphere_motion.h"

#include <GL/gl.h>

#include "gl/grid_mesh.h"

namespace vexfx::sphere_rotation {

namespace {

constexpr float kRadiusScale = 0.2857143f;  // 2/7: radius 320 x 2/7 = 91.43 units
constexpr float kCentreZ = -105.0f;
constexpr float kDegreesPerStep = 1.0f / 512;  // times 360: 0.703125 degrees a step

constexpr Axes kAxes[3] = {{1, 0}, {0, 1}, {1, 1}};

}  // namespace

void generateSphere(float* baseVertices, const float* sineTable, int32_t pictureWidth) {
  for (int32_t i = 0; i < kVerticesDown; ++i) {
    // Table angles: latitude 384 (three quarters of a turn) at the top pole to 640 at the bottom one.
    const int32_t lat = i * 256 / (kVerticesDown - 1) + 384;
    const long double sl = sineTable[lat];
    const long double cl = sineTable[lat + 128];
    for (int32_t j = 0; j < kVerticesAcross; ++j) {
      const int32_t lon = j * 512 / (kVerticesAcross - 1);
      const long double so = sineTable[lon];
      const long double co = sineTable[lon + 128];
      float* vertex = baseVertices + 3 * (i * kVerticesAcross + j);
      vertex[0] = static_cast<float>((so * cl) * pictureWidth * -kRadiusScale);
      vertex[1] = static_cast<float>(pictureWidth * sl * -kRadiusScale);
      vertex[2] = static_cast<float>(kCentreZ - pictureWidth * (co * cl) * kRadiusScale);
    }
  }
}

int32_t counterStep(uint32_t elapsedMs, int32_t speed) {
  if (speed <= 0) return 0;
  // 33 ms at speed 1: 1.65 -> 1; at speed 7: 11.55 -> 11. The product wraps as the 32-bit integer it is.
  return clockStep(static_cast<int32_t>(elapsedMs * static_cast<uint32_t>(speed)));
}

int32_t advanceCounter(int32_t counter, int32_t step) {
  int64_t next = static_cast<int64_t>(counter) + step;
  // One subtraction is all an ordinary frame needs (a step stays below 512 for gaps under 1.4 s even at
  // speed 7); a longer gap is taken whole turns at a time so the angle stays within one turn.
  if (next > kCounterPeriod) next = (next - 1) % kCounterPeriod + 1;
  if (next < 0) {
    next %= kCounterPeriod;
    if (next < 0) next += kCounterPeriod;
  }
  return static_cast<int32_t>(next);
}

float turnDegrees(int32_t counter) {
  return static_cast<float>(static_cast<float>(counter * 360) * static_cast<long double>(kDegreesPerStep));
}

Axes axesOf(int32_t axisMode) { return kAxes[axisMode >= 0 && axisMode < 3 ? axisMode : 0]; }

void pressKey(KeyState& keys, ArrowKey key) {
  if (key == ArrowKey::Up) {
    keys.axisMode = keys.axisMode > 1 ? 0 : keys.axisMode + 1;
  } else {
    keys.speedIndex = keys.speedIndex > kSpeedCount - 2 ? 0 : keys.speedIndex + 1;
  }
}

void ApplyTurn(int32_t counter, int32_t rotateX, int32_t rotateY) {
  const float angle = turnDegrees(counter);
  // The x rotation goes onto the matrix stack first, so a vertex is turned about y and then about x. Both
  // turn about the scene's origin, not about the sphere's centre 105 units behind it.
  if (rotateX == 1) glRotatef(angle, 1, 0, 0);
  if (rotateY == 1) glRotatef(angle, 0, 1, 0);
}

}  // namespace vexfx::sphere_rotation
