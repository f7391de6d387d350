#pragma once

#include <cstdint>

#include "vexplatform/ddraw.h"

namespace vexfx::converge {

// Module-wide for the whole load: no CeateDll, ReleaseDll or StreamOutPlay resets them.
extern int32_t speed;      // 1 .. 8
extern int32_t copyMode;   // 0: scaled into the work surface and screen-blended; 1: scaled straight into the frame
extern int32_t phaseX;     // normally 0 .. 1024
extern int32_t phaseY;     // normally 0 .. 1024
extern uint32_t lastTime;  // timeGetTime of the previous frame; 0: none yet

// Moves both phases on by elapsedMs at the current speed.
void advancePhases(uint32_t elapsedMs);

// The swing of the copies about the centre, in pixels: x in -39 .. 39, y in -29 .. 29.
struct Swing {
  int32_t x;
  int32_t y;
};
Swing swingOf(int32_t phaseXNow, int32_t phaseYNow);

constexpr int kCopies = 3;
// Copy i (0 the largest) for a swing: 240 x 180, 160 x 120, 80 x 60, offset (i + 1) times the swing.
RECT copyRectangle(int i, Swing swing);

}  // namespace vexfx::converge
