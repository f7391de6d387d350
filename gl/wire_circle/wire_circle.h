#pragma once

#include <cstdint>

#include "gl/grid_mesh.h"

namespace vexfx {

// 16 cells around the funnel and 4 from its far point to the rim: 33 x 9 vertices, 768 indices.
constexpr int32_t kWireCircleCellsAcross = 16;
constexpr int32_t kWireCircleCellsDown = 4;

// The mesh's triangles as their edges only (both faces in line mode), then both faces back to filled.
void DrawWires(GridMesh& mesh);

}  // namespace vexfx
