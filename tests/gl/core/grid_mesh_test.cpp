// The grid's triangle pattern, index counts, texture coordinates, the sine table and the clock step.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gl/grid_mesh.h"
#include "gl/sine_table.h"

TEST(GridMesh, AOneByOneGridFansFourTrianglesAroundItsCentre) {
  std::vector<uint32_t> indices(12);
  vexfx::FillGridIndices(indices.data(), 1, 1);
  EXPECT_EQ(indices, (std::vector<uint32_t>{4, 0, 2, 4, 2, 8, 4, 8, 6, 4, 6, 0}));
}

TEST(GridMesh, CellsRunAcrossThenDownWithTheirOwnCorners) {
  // 2 x 2 cells, W = 5: cell (0, 1) has a = 2, m = 8; cell (1, 1) has a = 2 x 5 + 2 = 12, b = 14, d = 24, e = 22, m
  // = 18.
  std::vector<uint32_t> indices(48);
  vexfx::FillGridIndices(indices.data(), 2, 2);
  EXPECT_EQ(std::vector<uint32_t>(indices.begin() + 12, indices.begin() + 15), (std::vector<uint32_t>{8, 2, 4}));
  EXPECT_EQ(std::vector<uint32_t>(indices.begin() + 36, indices.end()),
            (std::vector<uint32_t>{18, 12, 14, 18, 14, 24, 18, 24, 22, 18, 22, 12}));
}

TEST(GridMesh, IndexCountsOfTheFourModules) {
  const vexfx::GridMeshBehaviour none{nullptr, nullptr, nullptr};
  struct Case {
    int32_t across, down, indices, verticesAcross, verticesDown;
  };
  for (const Case& c :
       {Case{24, 4, 1152, 49, 9}, Case{1, 30, 360, 3, 61}, Case{16, 4, 768, 33, 9}, Case{30, 30, 10800, 61, 61}}) {
    const vexfx::GridMesh mesh(nullptr, none, c.across, c.down);
    EXPECT_EQ(mesh.indexCount(), c.indices);
    EXPECT_EQ(mesh.verticesAcross, c.verticesAcross);
    EXPECT_EQ(mesh.verticesDown, c.verticesDown);
    EXPECT_EQ(mesh.pictureWidth, 320);
    EXPECT_EQ(mesh.pictureHeight, 240);
    EXPECT_EQ(mesh.counter, 0);
    EXPECT_EQ(mesh.lastTime, 0u);
  }
}

TEST(GridMesh, TextureCoordinatesPutTheFrameUprightInTheTexturesCorner) {
  constexpr int32_t kW = 49, kH = 9;
  std::vector<float> st(kW * kH * 2);
  vexfx::FillGridTexCoords(st.data(), kW, kH);
  auto s = [&](int i, int j) { return st[2 * (i * kW + j)]; };
  auto t = [&](int i, int j) { return st[2 * (i * kW + j) + 1]; };
  EXPECT_EQ(s(0, 0), 0.0f);
  EXPECT_EQ(s(0, kW - 1), 0.625f);
  EXPECT_EQ(s(5, 24), 0.3125f);
  EXPECT_EQ(t(0, 7), 0.9375f);  // row 0: the frame's top edge
  EXPECT_EQ(t(kH - 1, 7), 0.0f);
  EXPECT_FLOAT_EQ(t(4, 0), 0.46875f);
}

TEST(SineTable, FullTurnIn512StepsOverTwoAndAQuarterTurns) {
  std::vector<float> table(vexfx::kSineTableEntries);
  vexfx::FillSineTable(table.data());
  EXPECT_EQ(table[0], 0.0f);
  EXPECT_EQ(table[128], 1.0f);
  EXPECT_EQ(table[384], -1.0f);
  EXPECT_FLOAT_EQ(table[640], 1.0f);  // the cosine of table angle 512
  EXPECT_NEAR(table[256], 0.0f, 1e-6f);
  EXPECT_NEAR(table[1024], 0.0f, 1e-6f);
  for (int i = 0; i < vexfx::kSineTableEntries; ++i) {
    ASSERT_NEAR(table[i], std::sin(2.0 * M_PI * i / 512.0), 1e-6) << i;
  }
  EXPECT_EQ(table[1151], table[1151 - 512]);
}

TEST(GridMesh, TheClockStepDropsTheFractionEveryFrame) {
  EXPECT_EQ(vexfx::clockStep(33), 1);    // 1.65
  EXPECT_EQ(vexfx::clockStep(330), 16);  // 16.5
  EXPECT_EQ(vexfx::clockStep(16), 0);
  EXPECT_EQ(vexfx::clockStep(20), 1);
  EXPECT_EQ(vexfx::clockStep(-60), -3);
  EXPECT_EQ(vexfx::clockStep(0), 0);
}

// The product is rounded to single precision before it is multiplied; past 2^24 that can move the step.
TEST(GridMesh, TheClockStepRoundsTheProductToAFloatFirst) {
  struct Case {
    int32_t product;
    int32_t step;   // trunc(float(product) x 0.05)
    int32_t exact;  // what the exact product would give
  };
  const Case cases[] = {
      {16777216, 838860, 838860},        // 2^24: every integer up to here is a float
      {16777219, 838861, 838860},        // -> 16777220
      {16777239, 838862, 838861},        // -> 16777240
      {1073741844, 53687092, 53687093},  // -> 2^30: rounded down
      {-16777219, -838861, -838860},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vexfx::clockStep(c.product), c.step) << c.product;
    if (c.product == 16777216) continue;
    EXPECT_NE(c.step, c.exact) << "a case where the rounding shows";
  }
}
