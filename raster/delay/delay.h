#pragma once

#include <cstdint>

#include "vexplatform/ddraw.h"

namespace vexfx::delay {

constexpr int kTiles = 9;
constexpr uint32_t kStepIntervalMs = 100;

// The tiles in the order of the delay line: the centre first, then round it clockwise from the middle
// left. Every tile is 106 x 80; columns 0 and 319 belong to none and keep what the fill gave them.
inline constexpr RECT kTileRects[kTiles] = {
    {107, 80, 213, 160},   // centre: the latest picture
    {1, 80, 107, 160},     // middle left
    {1, 0, 107, 80},       // top left
    {107, 0, 213, 80},     // top middle
    {213, 0, 319, 80},     // top right
    {213, 80, 319, 160},   // middle right
    {213, 160, 319, 240},  // bottom right
    {107, 160, 213, 240},  // bottom middle
    {1, 160, 107, 240},    // bottom left: eight steps old
};

}  // namespace vexfx::delay
