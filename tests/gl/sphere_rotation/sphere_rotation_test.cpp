// gl_sphere_rotation through the test host: where the turning sphere lies, the reference picture, the
// keys, and a ScaledSurface that cannot be made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/gl/module_frames.h"
#include "vexplatform/testing.h"

using namespace vexfx::test;

namespace {

std::vector<uint16_t> render(const Frames& run, const std::vector<uint16_t>& input,
                             VexPixelLayout layout = VEX_RGB565) {
  return renderFrames("gl_sphere_rotation", run, input, layout);
}

struct Silhouette {
  size_t pixels = 0;
  double x = 0, y = 0;  // centroid, picture coordinates (y down)
};

Silhouette silhouetteOf(const std::vector<uint16_t>& frame) {
  Silhouette s;
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      if (frame[static_cast<size_t>(y) * 320 + x] == 0) continue;
      ++s.pixels;
      s.x += x;
      s.y += y;
    }
  }
  if (s.pixels > 0) {
    s.x /= static_cast<double>(s.pixels);
    s.y /= static_cast<double>(s.pixels);
  }
  return s;
}

}  // namespace

class SphereAxes : public ::testing::TestWithParam<VexPixelLayout> {};

TEST_P(SphereAxes, TheCentreTravelsAboutTheOriginAlongTheChosenAxes) {
  const VexPixelLayout layout = GetParam();
  // A white frame makes the whole sphere white: its silhouette on black shows where it is.
  const std::vector<uint16_t> white(320 * 240, layout == VEX_RGB555 ? 0x7FFF : 0xFFFF);
  struct Case {
    const char* what;
    Frames run;
    double minX, maxX, minY, maxY;  // where the centroid must lie
    double minPixels, maxPixels;
  };
  // The sphere (radius 91.4) sits 105 units behind the origin; the camera is 448 in front of it. At speed 1
  // 2560 ms is 128 steps, a quarter turn; 5120 ms half a turn.
  const Case cases[] = {
      {"first frame", {{1000}}, 155, 165, 115, 125, 15000, 30000},
      {"quarter turn about x", {{1000, 3560}}, 155, 165, 0, 70, 1000, 60000},
      {"quarter turn about y", {{1000, 3560}, 1}, 0, 90, 110, 130, 1000, 60000},
      // Both: y first, then x, carries the centre to (-105, 0, 0); the other order would give (0, 105, 0).
      {"quarter turn about y then x", {{1000, 3560}, 2}, 0, 90, 110, 130, 1000, 60000},
      // Half a turn about x: the centre comes to (0, 0, 105), nearer the camera, so the sphere looks bigger.
      {"half turn about x", {{1000, 6120}}, 155, 165, 115, 125, 35000, 76800},
      // Speed 2 (one down press) gets to the quarter turn in half the time.
      {"quarter turn about x at speed 2", {{1000, 2280}, 0, 1}, 155, 165, 0, 70, 1000, 60000},
  };
  for (const Case& c : cases) {
    const auto frame = render(c.run, white, layout);
    keepPicture(std::string("gl_sphere_rotation ") + c.what + (layout == VEX_RGB555 ? " 555" : " 565"), frame, layout);
    const Silhouette s = silhouetteOf(frame);
    EXPECT_GE(s.x, c.minX) << c.what;
    EXPECT_LE(s.x, c.maxX) << c.what;
    EXPECT_GE(s.y, c.minY) << c.what;
    EXPECT_LE(s.y, c.maxY) << c.what;
    EXPECT_GE(static_cast<double>(s.pixels), c.minPixels) << c.what;
    EXPECT_LE(static_cast<double>(s.pixels), c.maxPixels) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, SphereAxes, ::testing::Values(VEX_RGB565, VEX_RGB555),
                         [](const auto& p) { return p.param == VEX_RGB555 ? "rgb555" : "rgb565"; });

TEST(SphereRotation, MatchesItsReferencePicture) {
  // Both axes (two up presses), speed 3 (two down presses), 1 s: trunc(3000 x 0.05) = 150 steps, 105.5
  // degrees.
  const auto input = checkerFrame(VEX_RGB565);
  const auto frame = render({{1000, 2000}, 2, 2}, input);
  keepPicture("gl_sphere_rotation reference", frame, VEX_RGB565);
  EXPECT_TRUE(matchesReference("gl_sphere_rotation.png", frame, VEX_RGB565, kGlPictureTolerance));
  // The same angle about one axis only, or a few steps off, is told apart from the reference.
  for (const Frames& other : {Frames{{1000, 2000}, 0, 2}, Frames{{1000, 2000}, 1, 2}, Frames{{1000, 1900}, 2, 2}}) {
    const auto picture = render(other, input);
    keepPicture("gl_sphere_rotation off " + std::to_string(other.ups) + " " + std::to_string(other.timesMs.back()),
                picture, VEX_RGB565);
    EXPECT_GT(shareOffReference("gl_sphere_rotation.png", picture), 0.03)
        << other.ups << " up presses, last frame at " << other.timesMs.back();
  }
}

TEST(SphereRotation, KeysOutliveReleaseDllWhileANewMeshStartsAboutX) {
  // One test host at a time: each installs its own clock and registry.
  const auto input = checkerFrame(VEX_RGB565);
  const auto aboutX = render({{1000, 3000}}, input);
  const auto aboutY = render({{1000, 3000}, 1}, input);
  TestHost host("gl_sphere_rotation");
  ASSERT_EQ(host.module.CeateDll(), 1);
  host.module.OnKeyTrigered(200);  // y axis
  host.module.OnKeyTrigered(456);  // low byte 200: both axes
  host.module.OnKeyTrigered(0);    // nothing
  host.module.ReleaseDll();
  ASSERT_EQ(host.module.CeateDll(), 1);
  frameAt(host, input, 1000);
  EXPECT_EQ(frameAt(host, input, 3000), aboutX) << "the new mesh turns about x at speed 1";
  // The kept axisMode 2 steps on to 0 (x axis) with the next up press; the counter goes on.
  host.module.OnKeyTrigered(200);
  host.module.OnKeyTrigered(200);  // y axis
  host.module.StreamOutPlay();
  frameAt(host, input, 5000);
  EXPECT_EQ(frameAt(host, input, 7000), aboutY);
}

TEST(SphereRotation, AScaledSurfaceThatCannotBeMadeReleasesEverything) {
  const auto input = checkerFrame(VEX_RGB565);
  const auto firstFrame = render({{1000}}, input);
  TestHost host("gl_sphere_rotation");
  // The WorkSurface is made, the ScaledSurface after it is not.
  vexFailCreateSurfaceAfter(host.directDraw(), 1, 1);
  EXPECT_EQ(host.module.CeateDll(), 0);
  EXPECT_TRUE(host.moduleSurfaces().empty()) << "the WorkSurface is released again";
  host.writeFrame(input);
  EXPECT_EQ(host.runFrame(), 0) << "no renderer is left";
  EXPECT_EQ(host.readFrame(), input);
  EXPECT_EQ(host.module.OnKeyTrigered(200), 1);
  EXPECT_EQ(host.module.StreamOutPlay(), 0);
  // A later CeateDll makes everything anew: the WorkSurface and the 256 x 128 ScaledSurface.
  ASSERT_EQ(host.module.CeateDll(), 1);
  const auto surfaces = host.moduleSurfaces();
  ASSERT_EQ(surfaces.size(), 2u);
  DDSURFACEDESC desc{};
  desc.dwSize = kDDSurfaceDescVersionTag;
  ASSERT_EQ(surfaces[1]->Lock(nullptr, &desc, 0, nullptr), DD_OK);
  EXPECT_EQ(desc.dwWidth, 256u);
  EXPECT_EQ(desc.dwHeight, 128u);
  surfaces[1]->Unlock(nullptr);
  host.clock.set(1000);
  EXPECT_EQ(host.runFrame(), 1);
  EXPECT_EQ(host.readFrame(), firstFrame) << "the up press before did not count";
}

TEST(SphereRotation, AFailedScaledSurfaceLockCopiesThePreviousPicture) {
  const auto input = checkerFrame(VEX_RGB565);
  TestHost host("gl_sphere_rotation");
  ASSERT_EQ(host.createAndPlay(), 1);
  host.clock.set(1000);
  host.writeFrame(input);
  ASSERT_EQ(host.runFrame(), 1);
  const auto first = host.readFrame();
  vexFailNextLock(host.moduleSurfaces()[1], 1);
  host.clock.set(3000);
  host.writeFrame(input);
  EXPECT_EQ(host.runFrame(), 1);
  EXPECT_EQ(host.readFrame(), first);
}
