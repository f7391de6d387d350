#include "gl/funnel.h"

#include <GL/gl.h>

#include "gl/grid_mesh.h"
#include "gl/sine_table.h"

namespace vexfx {

int32_t funnelColumnAngle(int32_t column, int32_t verticesAcross) {
  // 49 columns: j x 512 / 48 = j x 10.667, so 1 -> 10, 3 -> 32, 47 -> 501, 48 -> 512.
  return column * kSineTableTurn / (verticesAcross - 1);
}

void GenerateFunnel(GridMesh& mesh) {
  const float* sine = mesh.sineTable.get();
  const long double rimScale = static_cast<long double>(mesh.pictureWidth) * static_cast<long double>(0.8f);
  for (int32_t i = 0; i < mesh.verticesDown; ++i) {
    const float r = static_cast<float>(i) / static_cast<float>(mesh.verticesDown - 1);
    const auto z = static_cast<float>((i - (mesh.verticesDown - 1)) * 100);
    for (int32_t j = 0; j < mesh.verticesAcross; ++j) {
      const int32_t a = funnelColumnAngle(j, mesh.verticesAcross);
      float* v = mesh.baseVertices.get() + 3 * (static_cast<size_t>(i) * mesh.verticesAcross + j);
      v[0] = static_cast<float>(r * static_cast<long double>(sine[a + kSineTableQuarter]) * rimScale);
      v[1] = static_cast<float>(r * static_cast<long double>(sine[a]) * rimScale);
      v[2] = z;
    }
  }
}

int32_t advanceTurnCounter(int32_t counter, uint32_t elapsedMs, int32_t speed, int32_t direction) {
  if (speed <= 0) return counter;
  // The product is the 32-bit integer product the turn has always used; it wraps as such.
  const auto product = static_cast<int32_t>(static_cast<uint32_t>(elapsedMs) * static_cast<uint32_t>(direction) *
                                            static_cast<uint32_t>(speed));
  // One subtraction or addition of 1024 is enough for any gap under 20 s at speed 1; after a longer one a
  // single correction would leave the counter beyond a turn and let it grow without bound, so it is
  // corrected as often as needed. The angle, and so the picture, is the same either way; 1024 stays 1024.
  int64_t next = static_cast<int64_t>(counter) + clockStep(product);
  if (next > kTurnSteps) next = (next - 1) % kTurnSteps + 1;
  if (next < 0) next = kTurnSteps - 1 - (-next - 1) % kTurnSteps;
  return static_cast<int32_t>(next);
}

float turnAngleDegrees(int32_t counter) {
  return static_cast<float>(static_cast<int64_t>(counter) * 360) * (1.0f / kTurnSteps);
}

void AdvanceTurn(GridMesh& mesh, uint32_t elapsedMs) {
  mesh.counter = advanceTurnCounter(mesh.counter, elapsedMs, mesh.speed, mesh.direction);
  glRotatef(turnAngleDegrees(mesh.counter), 0, 0, 1);
}

void pressTurnKey(TurnKeyState& keys, ArrowKey key, GridMesh* mesh) {
  if (mesh == nullptr) return;
  if (key == ArrowKey::Up) {
    keys.directionState = keys.directionState > 0 ? 0 : keys.directionState + 1;
    mesh->direction = keys.directionState == 1 ? -1 : 1;
  } else {
    keys.speedIndex = keys.speedIndex > 5 ? 0 : keys.speedIndex + 1;
    mesh->speed = kTurnSpeeds[keys.speedIndex];
    mesh->spacing = 0;
    mesh->amplitude = 0;
  }
}

}  // namespace vexfx
