// The GL modules' mesh: a grid of cells, each drawn as four triangles fanned around its centre vertex,
// with the frame as its texture and a clock-driven motion that each module supplies.
#pragma once

#include <cstdint>
#include <memory>

#include "core/module_abi.h"
#include "gl/gl_renderer.h"

namespace vexfx {

class GridMesh;

// What a module adds to the common mesh.
struct GridMeshBehaviour {
  // Fills mesh.baseVertices (3 floats per vertex, row by row).
  void (*generateGeometry)(GridMesh& mesh);
  // Step 4 of a frame: advances the counter from elapsedMs and the settings, then rotates the modelview
  // matrix or moves vertices.
  void (*advanceMotion)(GridMesh& mesh, uint32_t elapsedMs);
  // Step 5: null draws the triangles filled.
  void (*draw)(GridMesh& mesh);
};

class GridMesh {
 public:
  GridMesh(GlRenderer* renderer, const GridMeshBehaviour& behaviour, int32_t cellsAcross, int32_t cellsDown,
           int32_t pictureWidth = static_cast<int32_t>(abi::kFrameWidth),
           int32_t pictureHeight = static_cast<int32_t>(abi::kFrameHeight));
  virtual ~GridMesh();
  GridMesh(const GridMesh&) = delete;
  GridMesh& operator=(const GridMesh&) = delete;

  // Allocates and fills the arrays, takes the texture and hands the arrays to GL. False when an array could
  // not be allocated (the mesh is then unusable).
  bool Build();
  // One frame from a locked 16-bit frame (the renderer's frameWidth x frameHeight).
  void Render(const uint8_t* pixels);
  // glDrawElements of every cell's four triangles.
  void DrawTriangles() const;

  int32_t vertexCount() const { return verticesAcross * verticesDown; }
  int32_t indexCount() const { return cellsAcross * cellsDown * 12; }

  int32_t speed = 0;
  int32_t spacing = 0, amplitude = 0;
  int32_t direction = 0;  // Tunnel and Wire Circle: +1 or -1; Sphere Rotation: rotateX
  int32_t rotateY = 0;
  int32_t counter = 0;
  uint32_t lastTime = 0;  // 0: no previous frame
  uint32_t texture = 0;
  int32_t pictureWidth, pictureHeight;
  int32_t cellsAcross, cellsDown;
  int32_t verticesAcross, verticesDown;
  std::unique_ptr<float[]> vertices;
  std::unique_ptr<float[]> texCoords;  // absent with sphere-map coordinates
  std::unique_ptr<float[]> baseVertices;
  std::unique_ptr<uint32_t[]> indices;
  std::unique_ptr<float[]> sineTable;

  GlRenderer* const renderer;
  const GridMeshBehaviour behaviour;
};

// s = j x 0.625 / (verticesAcross - 1), t = (1 - i / (verticesDown - 1)) x 0.9375, per vertex.
void FillGridTexCoords(float* texCoords, int32_t verticesAcross, int32_t verticesDown);
// The 12 indices of every cell: (m, a, b), (m, b, d), (m, d, e), (m, e, a).
void FillGridIndices(uint32_t* indices, int32_t cellsAcross, int32_t cellsDown);

// The clock step shared by every module's motion: trunc(float(product) x 0.05), product being the 32-bit
// integer product of elapsed milliseconds and the module's settings, rounded to single precision before
// it is multiplied.
int32_t clockStep(int32_t product);

}  // namespace vexfx
