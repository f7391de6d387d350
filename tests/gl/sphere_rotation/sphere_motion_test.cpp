#include "gl/sphere_rotation/sphere_motion.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "gl/gl_renderer.h"
#include "gl/grid_mesh.h"
#include "gl/sine_table.h"
#include "tests/support/picture.h"

using namespace vexfx::sphere_rotation;

namespace {

std::vector<float> sphere() {
  std::vector<float> sine(vexfx::kSineTableEntries);
  vexfx::FillSineTable(sine.data());
  std::vector<float> base(3 * kVertexCount);
  generateSphere(base.data(), sine.data(), 320);
  return base;
}

const float* vertexAt(const std::vector<float>& base, int32_t row, int32_t column) {
  return &base[3 * (row * kVerticesAcross + column)];
}

constexpr float kRadius = 320.0f * 2 / 7;  // 91.43

}  // namespace

TEST(SphereGeometry, PolesAndEquator) {
  const auto base = sphere();
  for (int32_t j = 0; j < kVerticesAcross; ++j) {
    const float* top = vertexAt(base, 0, j);
    const float* bottom = vertexAt(base, 60, j);
    EXPECT_NEAR(top[0], 0.0f, 1e-4) << j;
    EXPECT_NEAR(top[1], kRadius, 1e-4) << j;
    EXPECT_NEAR(top[2], -105.0f, 1e-4) << j;
    EXPECT_NEAR(bottom[0], 0.0f, 1e-4) << j;
    EXPECT_NEAR(bottom[1], -kRadius, 1e-4) << j;
    EXPECT_NEAR(bottom[2], -105.0f, 1e-4) << j;
  }
  struct Point {
    int32_t column;
    float x, z;
  };
  // Column 0 on the far side, 15 on the left, 30 nearest the camera, 45 on the right; 60 closes the ring.
  for (const Point& p : {Point{0, 0, -105 - kRadius}, Point{15, -kRadius, -105}, Point{30, 0, -105 + kRadius},
                         Point{45, kRadius, -105}, Point{60, 0, -105 - kRadius}}) {
    const float* v = vertexAt(base, 30, p.column);
    EXPECT_NEAR(v[0], p.x, 1e-4) << p.column;
    EXPECT_NEAR(v[1], 0.0f, 1e-4) << p.column;
    EXPECT_NEAR(v[2], p.z, 1e-4) << p.column;
  }
  // Every vertex lies on the sphere.
  for (int32_t k = 0; k < kVertexCount; ++k) {
    const float* v = &base[3 * k];
    EXPECT_NEAR(std::hypot(v[0], v[1], v[2] + 105.0), kRadius, 1e-3) << k;
  }
  // Row 1 is latitude 388: 4 table steps from the pole.
  EXPECT_NEAR(vertexAt(base, 1, 0)[1], kRadius * std::cos(2 * M_PI * 4 / 512), 1e-4);
}

TEST(SphereClock, StepsTurnsAndAngles) {
  EXPECT_EQ(counterStep(33, 1), 1);
  EXPECT_EQ(counterStep(33, 7), 11);
  EXPECT_EQ(counterStep(33, 0), 0);
  EXPECT_EQ(counterStep(19, 1), 0) << "the fraction is dropped every frame";
  EXPECT_EQ(counterStep(16777219, 1), 838861) << "the product is rounded to the float 16777220 first";
  EXPECT_EQ(advanceCounter(500, 12), 512) << "exactly 512 stays";
  EXPECT_EQ(advanceCounter(510, 11), 9);
  EXPECT_FLOAT_EQ(turnDegrees(256), 180.0f);
  EXPECT_FLOAT_EQ(turnDegrees(512), 360.0f);
  EXPECT_FLOAT_EQ(turnDegrees(1), 0.703125f);
  // A gap of hours would overflow a 32-bit product and the angle arithmetic; the counter stays in a turn.
  EXPECT_LT(counterStep(306783379u, 7), 0) << "the 32-bit product wraps";
  for (uint32_t gap : {60000u, 306783378u, 306783379u, 0xFFFFFFFFu}) {
    const int32_t counter = advanceCounter(300, counterStep(gap, 7));
    EXPECT_GE(counter, 0) << gap;
    EXPECT_LE(counter, kCounterPeriod) << gap;
  }
  // 60 000 ms at speed 7 is 21 000 steps: 41 turns and 8, from 300 to 308.
  EXPECT_EQ(advanceCounter(300, counterStep(60000, 7)), 308);
}

TEST(SphereKeys, AxisAndSpeedCycles) {
  KeyState keys;
  std::vector<std::pair<int32_t, int32_t>> axes;
  for (int i = 0; i < 4; ++i) {
    pressKey(keys, vexfx::ArrowKey::Up);
    const Axes a = axesOf(keys.axisMode);
    axes.emplace_back(a.rotateX, a.rotateY);
  }
  // y axis, both, x axis, y axis.
  EXPECT_EQ(axes, (std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {1, 1}, {1, 0}, {0, 1}}));
  std::vector<int32_t> speeds;
  for (int i = 0; i < 8; ++i) {
    pressKey(keys, vexfx::ArrowKey::Down);
    speeds.push_back(keys.speedIndex + 1);
  }
  EXPECT_EQ(speeds, (std::vector<int32_t>{2, 3, 4, 5, 6, 7, 1, 2}));
  EXPECT_EQ(keys.axisMode, 1) << "the down arrow leaves the axes";
}

namespace {

struct Point {
  double x, y, z;
};

Point turnAboutX(Point p, double degrees) {
  const double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
  return {p.x, p.y * c - p.z * s, p.y * s + p.z * c};
}

Point turnAboutY(Point p, double degrees) {
  const double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
  return {p.x * c + p.z * s, p.y, -p.x * s + p.z * c};
}

// The modelview matrix after ApplyTurn, applied to p.
Point afterTurn(int32_t counter, int32_t rotateX, int32_t rotateY, Point p) {
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  ApplyTurn(counter, rotateX, rotateY);
  GLfloat m[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
          m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

void expectNear(Point actual, Point expected, const char* what) {
  EXPECT_NEAR(actual.x, expected.x, 1e-3) << what;
  EXPECT_NEAR(actual.y, expected.y, 1e-3) << what;
  EXPECT_NEAR(actual.z, expected.z, 1e-3) << what;
}

}  // namespace

TEST(SphereTurn, AxesAndTheirOrderOnTheMatrixStack) {
  vexfx::GlRenderer renderer(vexfx::GlRendererSettings{1000.0f, GL_LINEAR, false, true, true});
  ASSERT_EQ(renderer.CreateContext(320, 240), 1);
  renderer.MakeCurrent();
  const Point centre{0, 0, -105};
  // Half a turn about x brings the centre to (0, 0, 105), in front of the origin.
  expectNear(afterTurn(256, 1, 0, centre), {0, 0, 105}, "256 steps about x");
  expectNear(afterTurn(0, 1, 1, centre), centre, "counter 0");
  // A quarter turn about y carries it to the left (x = -105), about x upward (y = 105).
  expectNear(afterTurn(128, 0, 1, centre), {-105, 0, 0}, "128 steps about y");
  expectNear(afterTurn(128, 1, 0, centre), {0, 105, 0}, "128 steps about x");
  // Both axes: x is applied first on the stack, so a vertex turns about y and then about x.
  const Point vertex{30, -50, -140};
  const Point expected = turnAboutX(turnAboutY(vertex, 45), 45);
  const Point otherOrder = turnAboutY(turnAboutX(vertex, 45), 45);
  expectNear(afterTurn(64, 1, 1, vertex), expected, "64 steps about both");
  EXPECT_GT(std::abs(expected.x - otherOrder.x) + std::abs(expected.y - otherOrder.y), 10.0);
  // Neither axis: nothing turns.
  expectNear(afterTurn(64, 0, 0, vertex), vertex, "no axis");
  vexfx::GlRenderer::ReleaseCurrent();
  renderer.DeleteContext();
}

namespace {

// The sphere about both axes at `counter`, drawn from a 256 x 128 checker frame by a renderer with or
// without the depth test; the three colour bytes of the renderer's 32-bit bitmap (their order does not
// matter to a comparison).
vexfx::test::Picture drawSphere(bool depthTest, int32_t counter) {
  vexfx::GlRenderer renderer(vexfx::GlRendererSettings{1000.0f, GL_LINEAR, false, depthTest, true});
  EXPECT_EQ(renderer.CreateContext(320, 240), 1);
  renderer.InitState(0, 1);
  const vexfx::GridMeshBehaviour behaviour{
      [](vexfx::GridMesh& mesh) { generateSphere(mesh.baseVertices.get(), mesh.sineTable.get(), mesh.pictureWidth); },
      [](vexfx::GridMesh& mesh, uint32_t) { ApplyTurn(mesh.counter, 1, 1); }, nullptr};
  vexfx::GridMesh mesh(&renderer, behaviour, kCellsAcross, kCellsDown);
  EXPECT_TRUE(mesh.Build());
  mesh.counter = counter;
  const auto frame = vexfx::test::checkerFrame(VEX_RGB565, 256, 128);
  mesh.Render(reinterpret_cast<const uint8_t*>(frame.data()));
  const auto* bits = static_cast<const uint32_t*>(renderer.bits);
  vexfx::test::Picture picture{320, 240, std::vector<uint8_t>(320 * 240 * 3)};
  for (size_t i = 0; i < 320 * 240; ++i) {
    for (size_t c = 0; c < 3; ++c) picture.rgb[3 * i + c] = static_cast<uint8_t>(bits[i] >> (8 * c));
  }
  renderer.DeleteContext();
  return picture;
}

double shareOff(const vexfx::test::Picture& a, const vexfx::test::Picture& b, int tolerance) {
  return vexfx::test::comparePictures(a, b, tolerance).offShare();
}

}  // namespace

TEST(SphereDepth, TheFarHalfDrawnOverTheNearOneIsFarOutsideTheReferenceTolerance) {
  // The module's reference picture allows 1% of pixels off by more than 24; the same frame with the
  // depth test off (triangles drawn in index order, the far half partly over the near one) is well
  // beyond that, at the reference's angle and at the first frame's.
  for (int32_t counter : {150, 0}) {
    const auto withDepth = drawSphere(true, counter);
    const auto withoutDepth = drawSphere(false, counter);
    EXPECT_GT(shareOff(withDepth, withoutDepth, 24), 0.05) << "counter " << counter;
    EXPECT_EQ(shareOff(withDepth, drawSphere(true, counter), 0), 0.0) << "the same frame twice";
  }
}
