/*
 * Builds a textured triangle grid and draws it once per video frame. The behaviour's callbacks
 * supply what differs between effects: the resting geometry, the motion and, if wanted, the
 * drawing. Build must succeed before Render, which uploads the picture, measures the time since
 * the last frame, lets the motion callback act on it and then draws. The renderer is borrowed and
 * has to be alive for both.
 */
#include "gl/grid_mesh.h"

#include <GL/gl.h>

#include <algorithm>
#include <new>

#include "gl/sine_table.h"
#include "vexplatform/timer.h"

namespace vexfx {

GridMesh::GridMesh(GlRenderer* owner, const GridMeshBehaviour& moduleBehaviour, int32_t across, int32_t down,
                   int32_t width, int32_t height)
    : pictureWidth(width),
      pictureHeight(height),
      cellsAcross(across),
      cellsDown(down),
      verticesAcross(2 * across + 1),
      verticesDown(2 * down + 1),
      renderer(owner),
      behaviour(moduleBehaviour) {}

// Makes no GL calls of its own, which lets glReleaseDll drop the renderer and its context first.
GridMesh::~GridMesh() = default;

void FillGridTexCoords(float* texCoords, int32_t verticesAcross, int32_t verticesDown) {
  const auto lastColumn = static_cast<float>(verticesAcross - 1);
  const auto lastRow = static_cast<float>(verticesDown - 1);
  for (int32_t i = 0; i < verticesDown; ++i) {
    // The top row gets the largest t because UploadFrame stores the picture bottom row first. The
    // factors are the share of a 512 x 256 texture that a 320 x 240 frame fills. A grid needs at
    // least two rows and two columns, or the divisions are by zero.
    const float t = (1.0f - static_cast<float>(i) / lastRow) * 0.9375f;
    for (int32_t j = 0; j < verticesAcross; ++j) {
      float* st = texCoords + 2 * (static_cast<size_t>(i) * verticesAcross + j);
      st[0] = static_cast<float>(j) * 0.625f / lastColumn;
      st[1] = t;
    }
  }
}

void FillGridIndices(uint32_t* indices, int32_t cellsAcross, int32_t cellsDown) {
  const auto w = static_cast<uint32_t>(2 * cellsAcross + 1);
  for (int32_t r = 0; r < cellsDown; ++r) {
    for (int32_t c = 0; c < cellsAcross; ++c) {
      // Each cell spans 3 x 3 vertices and becomes four triangles around its centre m. In a grid 3
      // vertices wide the first cell has a = 0, b = 2, d = 8, e = 6 and m = 4; the vertices midway
      // along its edges are not drawn.
      const uint32_t a = 2 * static_cast<uint32_t>(r) * w + 2 * static_cast<uint32_t>(c);
      const uint32_t b = a + 2;
      const uint32_t d = a + 2 * w + 2;
      const uint32_t e = a + 2 * w;
      const uint32_t m = a + w + 1;
      const uint32_t cell[12] = {m, a, b, m, b, d, m, d, e, m, e, a};
      indices = std::copy(cell, cell + 12, indices);
    }
  }
}

int32_t clockStep(int32_t product) {
  // 33 ms at speed 1: 33 x 0.0500000007 = 1.65 -> 1; at speed 10: 16.5 -> 16. The product is made a
  // float first, and from 2^24 on a float cannot hold every integer: 16777219 becomes 16777220, whose
  // step is 838861 where the exact product's would be 838860 (a gap of 4.7 hours at speed 1).
  const float asFloat = static_cast<float>(product);
  // The cast cuts toward zero, so a product of 19 gives 0.95 -> 0 and such a short frame adds no
  // motion.
  return static_cast<int32_t>(static_cast<double>(asFloat) * static_cast<double>(0.05f));
}

bool GridMesh::Build() {
  const auto count = static_cast<size_t>(vertexCount());
  const bool withTexCoords = !renderer->settings.sphereMap;
  vertices.reset(new (std::nothrow) float[count * 3]);
  if (withTexCoords) texCoords.reset(new (std::nothrow) float[count * 2]);
  baseVertices.reset(new (std::nothrow) float[count * 3]());
  indices.reset(new (std::nothrow) uint32_t[static_cast<size_t>(indexCount())]);
  sineTable.reset(new (std::nothrow) float[kSineTableEntries]);
  if (!vertices || (withTexCoords && !texCoords) || !baseVertices || !indices || !sineTable) return false;

  renderer->MakeCurrent();
  texture = renderer->CreateTexture();
  // GL keeps the address and reads the data only when drawing, so the arrays may be filled later
  // but must not be reallocated.
  glVertexPointer(3, GL_FLOAT, 0, vertices.get());
  if (withTexCoords) glTexCoordPointer(2, GL_FLOAT, 0, texCoords.get());
  GlRenderer::ReleaseCurrent();

  FillSineTable(sineTable.get());
  if (withTexCoords) FillGridTexCoords(texCoords.get(), verticesAcross, verticesDown);
  // Needs the sine table filled, as GenerateFunnel reads it, and must precede the copy below,
  // which gives vertices its starting shape.
  behaviour.generateGeometry(*this);
  FillGridIndices(indices.get(), cellsAcross, cellsDown);
  std::copy(baseVertices.get(), baseVertices.get() + count * 3, vertices.get());
  return true;
}

void GridMesh::DrawTriangles() const { glDrawElements(GL_TRIANGLES, indexCount(), GL_UNSIGNED_INT, indices.get()); }

void GridMesh::Render(const uint8_t* pixels) {
  renderer->MakeCurrent();
  glMatrixMode(GL_MODELVIEW);
  glClear(renderer->settings.depthTest ? GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT);
  // AdvanceTurn applies the whole angle each frame, so rotation has to start from identity.
  glLoadIdentity();
  renderer->UploadFrame(texture, pixels);

  const uint32_t now = timeGetTime();
  // A lastTime of 0 marks the first frame or a restart and gives no motion. Unsigned subtraction
  // survives the timer's wrap: 5 - 0xFFFFFFFB = 10.
  const uint32_t elapsedMs = lastTime != 0 ? now - lastTime : 0;
  lastTime = timeGetTime();
  behaviour.advanceMotion(*this, elapsedMs);

  if (behaviour.draw != nullptr) {
    behaviour.draw(*this);
  } else {
    DrawTriangles();
  }
  glFlush();
  GlRenderer::ReleaseCurrent();
}

}  // namespace vexfx
