// The funnel shared by Tunnel and Wire Circle: its geometry, its turn about the viewing axis and the
// keys that reverse the turn and step its speed.
#pragma once

#include <cstdint>

#include "core/module.h"

namespace vexfx {

class GridMesh;

constexpr int32_t kTurnSteps = 1024;  // counter steps per full turn
constexpr int32_t kTurnSpeedCount = 7;
inline constexpr int32_t kTurnSpeeds[kTurnSpeedCount] = {1, 2, 3, 4, 6, 8, 10};

// Rows from the far point (row 0, at z = -800) to the rim (the last row, radius 0.8 x pictureWidth at
// z = 0); columns once around, the first and last at the same angle.
void GenerateFunnel(GridMesh& mesh);
// The table angle of column j: trunc(j x 512 / (verticesAcross - 1)).
int32_t funnelColumnAngle(int32_t column, int32_t verticesAcross);

// counter + trunc(float(elapsed x direction x speed) x 0.05) (when speed > 0), then 1024 subtracted once
// if above 1024 and added once if below 0.
int32_t advanceTurnCounter(int32_t counter, uint32_t elapsedMs, int32_t speed, int32_t direction);
// counter x 360 / 1024 degrees, in single precision.
float turnAngleDegrees(int32_t counter);
// Advances mesh.counter and rotates the modelview matrix about z by its angle.
void AdvanceTurn(GridMesh& mesh, uint32_t elapsedMs);

// The keys' module-wide state, kept for the whole load (CeateDll does not reset it).
struct TurnKeyState {
  int32_t directionState = 0;  // 0 or 1
  int32_t speedIndex = 0;      // 0 .. 6
};
// Up arrow reverses the turn, down arrow takes the next speed. Without a mesh nothing changes.
void pressTurnKey(TurnKeyState& keys, ArrowKey key, GridMesh* mesh);

// For a GL module with the funnel's keys: a new mesh turns counter-clockwise at speed 1 ...
void turnInitialSettings(GridMesh& mesh);
// ... and the arrow keys go through pressTurnKey on the module-wide key state (kept for the whole load,
// ReleaseDll and CeateDll leave it as it is) and the module's mesh.
void turnArrowKey(ArrowKey key);

}  // namespace vexfx
