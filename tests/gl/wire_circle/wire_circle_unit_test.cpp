// Wire Circle's funnel at 33 x 9 vertices and its wire draw on a real offscreen context.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "gl/funnel.h"
#include "gl/grid_mesh.h"
#include "gl/sine_table.h"
#include "gl/wire_circle/wire_circle.h"

namespace {

const vexfx::GlRendererSettings kWireCircleRenderer{5000.0f, GL_NEAREST, false, false, false};

// Lit pixels of the renderer's 32-bit bitmap.
size_t litPixels(const vexfx::GlRenderer& renderer) {
  // The mask drops the top byte of each 32-bit pixel, so a black pixel with only that byte set is
  // not counted as lit.
  const auto* bits = static_cast<const uint32_t*>(renderer.bits);
  size_t lit = 0;
  for (size_t i = 0; i < 320 * 240; ++i) lit += (bits[i] & 0x00FFFFFFu) != 0 ? 1 : 0;
  return lit;
}

}  // namespace

TEST(WireCircleFunnel, RimColumnsLieOnTheCircleOfRadius256) {
  const vexfx::GridMeshBehaviour behaviour{vexfx::GenerateFunnel, vexfx::AdvanceTurn, vexfx::DrawWires};
  vexfx::GridMesh mesh(nullptr, behaviour, vexfx::kWireCircleCellsAcross, vexfx::kWireCircleCellsDown);
  ASSERT_EQ(mesh.verticesAcross, 33);
  ASSERT_EQ(mesh.verticesDown, 9);
  EXPECT_EQ(mesh.indexCount(), 768);
  // Build is not called here, so the test allocates both arrays itself and fills the sine table
  // before generating the vertices.
  mesh.sineTable.reset(new float[vexfx::kSineTableEntries]);
  mesh.baseVertices.reset(new float[3 * mesh.vertexCount()]);
  vexfx::FillSineTable(mesh.sineTable.get());
  vexfx::GenerateFunnel(mesh);
  // Vertices lie row by row, 33 to a row, three floats each: row 8, column 8 starts at float 3 x
  // (264 + 8) = 816.
  auto at = [&](int row, int column) { return &mesh.baseVertices[3 * (row * 33 + column)]; };
  // Column j is table angle 16 j: column 8 a quarter turn (straight up), 16 half a turn, 32 back at 0.
  struct Case {
    int column;
    float x, y;
  };
  // Column 32 repeats column 0's position, closing the circle with a vertex of its own.
  for (const Case& c : {Case{0, 256, 0}, Case{8, 0, 256}, Case{16, -256, 0}, Case{24, 0, -256}, Case{32, 256, 0}}) {
    EXPECT_NEAR(at(8, c.column)[0], c.x, 1e-3) << c.column;
    EXPECT_NEAR(at(8, c.column)[1], c.y, 1e-3) << c.column;
    EXPECT_EQ(at(8, c.column)[2], 0.0f);
  }
  EXPECT_EQ(vexfx::funnelColumnAngle(1, 33), 16);
  // Depth rises by 100 a row: -800 at row 0, -400 at row 4, 0 at the rim, row 8.
  for (int j = 0; j < 33; ++j) {
    EXPECT_EQ(at(0, j)[0], 0.0f);
    EXPECT_EQ(at(0, j)[2], -800.0f) << "row 0 is the far point";
    EXPECT_NEAR(std::hypot(at(4, j)[0], at(4, j)[1]), 128.0, 1e-3) << "row 4 has radius 32 x 4";
    EXPECT_EQ(at(4, j)[2], -400.0f);
  }
}

TEST(WireCircleDraw, DrawsEdgesOnlyAndLeavesBothFacesFilled) {
  vexfx::GlRenderer renderer(kWireCircleRenderer);
  ASSERT_EQ(renderer.CreateContext(320, 240), 1);
  renderer.InitState(0, 0);
  const std::vector<uint16_t> white(320 * 240, 0xFFFF);
  const auto* pixels = reinterpret_cast<const uint8_t*>(white.data());

  vexfx::GridMesh wires(&renderer, {vexfx::GenerateFunnel, vexfx::AdvanceTurn, vexfx::DrawWires}, 16, 4);
  ASSERT_TRUE(wires.Build());
  wires.Render(pixels);
  // Counted now because the filled mesh below draws into the same renderer's bitmap.
  const size_t wireLit = litPixels(renderer);

  renderer.MakeCurrent();
  GLint modes[2] = {0, 0};
  // GL_POLYGON_MODE gives two values, front and back; the query needs a current context. The zeros
  // above are not GL_FILL, so a query that writes nothing fails the checks.
  glGetIntegerv(GL_POLYGON_MODE, modes);
  vexfx::GlRenderer::ReleaseCurrent();
  EXPECT_EQ(modes[0], GL_FILL);
  EXPECT_EQ(modes[1], GL_FILL);

  // The same funnel filled: the wires light only a small part of what the filled triangles cover.
  vexfx::GridMesh filled(&renderer, {vexfx::GenerateFunnel, vexfx::AdvanceTurn, nullptr}, 16, 4);
  filled.Build();
  filled.Render(pixels);
  const size_t filledLit = litPixels(renderer);
  EXPECT_GT(wireLit, 2000u);
  // At least 69121 of the 76800 pixels; a full bitmap would allow the wires at most 19199.
  EXPECT_GT(filledLit, 320u * 240u * 9 / 10);
  EXPECT_LT(wireLit * 4, filledLit);
  renderer.DeleteContext();
}
