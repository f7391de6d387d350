// The funnel's vertices, its turn counter and the keys shared by Tunnel and Wire Circle.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gl/funnel.h"
#include "gl/grid_mesh.h"
#include "gl/sine_table.h"

namespace {

// A funnel mesh with its arrays made by hand: GenerateFunnel needs only the sine table.
struct Funnel {
  vexfx::GridMesh mesh;
  Funnel(int32_t across, int32_t down) : mesh(nullptr, vexfx::GridMeshBehaviour{}, across, down) {
    mesh.sineTable.reset(new float[vexfx::kSineTableEntries]);
    vexfx::FillSineTable(mesh.sineTable.get());
    mesh.baseVertices.reset(new float[static_cast<size_t>(mesh.vertexCount()) * 3]);
    vexfx::GenerateFunnel(mesh);
  }
  const float* vertex(int i, int j) const { return mesh.baseVertices.get() + 3 * (i * mesh.verticesAcross + j); }
};

}  // namespace

TEST(Funnel, RowZeroIsTheFarPointAndTheLastRowTheRim) {
  const Funnel funnel(24, 4);
  for (int j = 0; j < 49; ++j) {
    EXPECT_EQ(funnel.vertex(0, j)[0], 0.0f);
    EXPECT_EQ(funnel.vertex(0, j)[1], 0.0f);
    EXPECT_EQ(funnel.vertex(0, j)[2], -800.0f);
    const float* rim = funnel.vertex(8, j);
    EXPECT_NEAR(std::hypot(rim[0], rim[1]), 256.0, 1e-3) << j;
    EXPECT_EQ(rim[2], 0.0f);
  }
  // Row 4 halfway: radius 128 at z = -400.
  EXPECT_NEAR(funnel.vertex(4, 0)[0], 128.0f, 1e-4f);
  EXPECT_EQ(funnel.vertex(4, 0)[2], -400.0f);
  // The first column starts at +x; the funnel closes on itself.
  EXPECT_NEAR(funnel.vertex(8, 0)[0], 256.0f, 1e-4f);
  EXPECT_NEAR(funnel.vertex(8, 0)[1], 0.0f, 1e-4f);
  EXPECT_NEAR(funnel.vertex(8, 48)[0], 256.0f, 1e-3f);
  EXPECT_NEAR(funnel.vertex(8, 48)[1], 0.0f, 1e-3f);
  // Column 24 is half a turn: (-256, 0, 0). Columns run counter-clockwise: column 12 is a quarter turn.
  EXPECT_NEAR(funnel.vertex(8, 24)[0], -256.0f, 1e-3f);
  EXPECT_NEAR(funnel.vertex(8, 24)[1], 0.0f, 1e-3f);
  EXPECT_NEAR(funnel.vertex(8, 12)[0], 0.0f, 1e-3f);
  EXPECT_NEAR(funnel.vertex(8, 12)[1], 256.0f, 1e-3f);
}

TEST(Funnel, ColumnAnglesAreTruncatedTableSteps) {
  EXPECT_EQ(vexfx::funnelColumnAngle(1, 49), 10);
  EXPECT_EQ(vexfx::funnelColumnAngle(3, 49), 32);
  EXPECT_EQ(vexfx::funnelColumnAngle(47, 49), 501);
  EXPECT_EQ(vexfx::funnelColumnAngle(48, 49), 512);
  EXPECT_EQ(vexfx::funnelColumnAngle(1, 33), 16);  // Wire Circle's coarser grid
  // Column 1 of the rim lies at table angle 10, not 10.667.
  const Funnel funnel(24, 4);
  const double angle = 2 * M_PI * 10 / 512;
  EXPECT_NEAR(funnel.vertex(8, 1)[0], 256 * std::cos(angle), 1e-3);
  EXPECT_NEAR(funnel.vertex(8, 1)[1], 256 * std::sin(angle), 1e-3);
}

TEST(Turn, CounterStepsDropTheFractionAndWrapOnce) {
  struct Case {
    int32_t counter;
    uint32_t elapsedMs;
    int32_t speed, direction, expected;
  };
  const Case cases[] = {
      {0, 33, 1, 1, 1},        // 1.65
      {0, 33, 10, 1, 16},      // 16.5
      {0, 16, 1, 1, 0},        // 0.8: never moves at 16 ms a frame
      {0, 60, 1, -1, 1021},    // -3, then wrapped
      {1020, 80, 1, 1, 1024},  // reaching exactly 1024 stays 1024
      {1024, 0, 1, 1, 1024},
      {1024, 20, 1, 1, 1},  // 1025 wraps to 1
      {5, 33, 0, 1, 5},     // speed 0 does not move
      {0, 0, 10, 1, 0},     // the first frame counts no time
      // 4.7 hours at speed 1: float(16777219) is 16777220, step 838861 and 205 after the whole turns
      // (the exact product's 838860 would leave 204).
      {0, 16777219, 1, 1, 205},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vexfx::advanceTurnCounter(c.counter, c.elapsedMs, c.speed, c.direction), c.expected)
        << c.counter << " + " << c.elapsedMs << " ms at speed " << c.speed << " direction " << c.direction;
  }
  // A long gap leaves the counter within one turn (the same angle a single correction would give).
  const int32_t afterGap = vexfx::advanceTurnCounter(3, 100000, 10, 1);
  EXPECT_EQ(afterGap, (3 + 50000) % 1024);
  EXPECT_EQ(vexfx::advanceTurnCounter(0, 100000, 10, -1), 1024 - 50000 % 1024);
}

TEST(Turn, TheAngleIsCounterStepsOf360Over1024Degrees) {
  EXPECT_EQ(vexfx::turnAngleDegrees(0), 0.0f);
  EXPECT_EQ(vexfx::turnAngleDegrees(1), 0.3515625f);
  EXPECT_EQ(vexfx::turnAngleDegrees(256), 90.0f);
  EXPECT_EQ(vexfx::turnAngleDegrees(1024), 360.0f);
}

TEST(TurnKeys, SevenDownPressesCycleTheSpeedsAndUpTogglesTheDirection) {
  vexfx::GridMesh mesh(nullptr, vexfx::GridMeshBehaviour{}, 24, 4);
  mesh.speed = 1;
  mesh.direction = 1;
  mesh.spacing = 5;
  mesh.amplitude = 5;
  vexfx::TurnKeyState keys;
  std::vector<int32_t> speeds;
  for (int press = 0; press < 7; ++press) {
    vexfx::pressTurnKey(keys, vexfx::ArrowKey::Down, &mesh);
    speeds.push_back(mesh.speed);
  }
  EXPECT_EQ(speeds, (std::vector<int32_t>{2, 3, 4, 6, 8, 10, 1}));
  EXPECT_EQ(mesh.spacing, 0);
  EXPECT_EQ(mesh.amplitude, 0);
  EXPECT_EQ(mesh.direction, 1);

  std::vector<int32_t> directions;
  for (int press = 0; press < 3; ++press) {
    vexfx::pressTurnKey(keys, vexfx::ArrowKey::Up, &mesh);
    directions.push_back(mesh.direction);
  }
  EXPECT_EQ(directions, (std::vector<int32_t>{-1, 1, -1}));
  EXPECT_EQ(mesh.speed, 1);

  // The key state carries over to a new mesh: the next up press after a fresh start (+1) gives +1 again.
  vexfx::GridMesh fresh(nullptr, vexfx::GridMeshBehaviour{}, 24, 4);
  fresh.direction = 1;
  fresh.speed = 1;
  vexfx::pressTurnKey(keys, vexfx::ArrowKey::Up, &fresh);
  EXPECT_EQ(fresh.direction, 1);
  vexfx::pressTurnKey(keys, vexfx::ArrowKey::Down, &fresh);
  EXPECT_EQ(fresh.speed, 2);

  // Without a mesh nothing changes, the key state included.
  const vexfx::TurnKeyState before = keys;
  vexfx::pressTurnKey(keys, vexfx::ArrowKey::Up, nullptr);
  vexfx::pressTurnKey(keys, vexfx::ArrowKey::Down, nullptr);
  EXPECT_EQ(keys.directionState, before.directionState);
  EXPECT_EQ(keys.speedIndex, before.speedIndex);
}
