// The renderer on a real offscreen context: bitmap, texture names and sizes, camera and projection.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "gl/gl_renderer.h"
#include "vexplatform/testing.h"

namespace {

// The two sets differ in all three flags. The tests below expect the texture coordinate array on
// and the depth test off with the first, and the reverse, plus generated texture coordinates, with
// the second. The leading number is the far plane.
const vexfx::GlRendererSettings kTunnelLike{5000.0f, GL_LINEAR, true, false, false};
const vexfx::GlRendererSettings kSphereLike{1000.0f, GL_LINEAR, false, true, true};

}  // namespace

TEST(GlCamera, StartsAt448LookingDownTheAxis) {
  const vexfx::GlCamera camera(5000.0f);
  // The distance fits the 30 degree field of view: half of 240 rows is 120, and 120 / tan(15
  // degrees) is about 447.85, so a unit at z = 0 covers about one pixel.
  EXPECT_EQ(camera.eyeZ, 448.0f);
  EXPECT_EQ(camera.eyeX, 0.0f);
  EXPECT_EQ(camera.centreZ, -1.0f);
  EXPECT_EQ(camera.upY, 1.0f);
  EXPECT_EQ(camera.nearPlane, 1.0f);
  EXPECT_EQ(camera.farPlane, 5000.0f);
  // A square aspect is only the starting value; the projection test finds 4/3 after InitState.
  EXPECT_EQ(camera.aspect, 1.0f);
  EXPECT_EQ(camera.fieldOfView, 30.0f);
  const vexfx::GlRenderer renderer(kTunnelLike);
  EXPECT_EQ(renderer.ready, 0);
  // The index names the texture handed out last, so -1 means none yet and the first CreateTexture
  // moves it to 0.
  EXPECT_EQ(renderer.nextTexture, -1);
  EXPECT_EQ(renderer.uploadBuffer, nullptr);
}

TEST(GlRenderer, MakesItsContextAndHandsOutTheTwoReservedTexturesInOrder) {
  vexfx::GlRenderer renderer(kTunnelLike);
  ASSERT_EQ(renderer.CreateContext(320, 240), 1);
  EXPECT_EQ(renderer.ready, 1);
  EXPECT_NE(renderer.bits, nullptr);
  EXPECT_EQ(renderer.pixelFormat.nSize, 40);
  EXPECT_EQ(renderer.pixelFormat.cColorBits, 32);
  EXPECT_EQ(renderer.pixelFormat.cDepthBits, 32);
  EXPECT_EQ(renderer.pixelFormat.dwFlags, PFD_DRAW_TO_BITMAP | PFD_SUPPORT_OPENGL);
  renderer.InitState(0, 0);
  // 512 x 256 are the smallest powers of two that hold 320 x 240, so the frame fills only a corner
  // of the texture, up to 320/512 = 0.625 across and 240/256 = 0.9375 down.
  EXPECT_EQ(renderer.textureWidth, 512);
  EXPECT_EQ(renderer.textureHeight, 256);
  EXPECT_EQ(renderer.frameWidth, 320);
  EXPECT_EQ(renderer.frameHeight, 240);
  EXPECT_NE(renderer.textureNames[0], renderer.textureNames[1]);

  // The glGet and glIsEnabled calls below answer for the thread's current context, so this must
  // come before them.
  renderer.MakeCurrent();
  EXPECT_EQ(renderer.CreateTexture(), renderer.textureNames[0]);
  GLint width = 0, height = 0, filter = 0, wrap = 0;
  // These queries read whatever texture is bound, so they also show that CreateTexture leaves its
  // new texture bound with level 0 already sized.
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
  EXPECT_EQ(width, 512);
  EXPECT_EQ(height, 256);
  EXPECT_EQ(filter, GL_LINEAR);
  EXPECT_EQ(wrap, GL_REPEAT);
  EXPECT_EQ(renderer.CreateTexture(), renderer.textureNames[1]);
  // With both names given out, a further call returns kNoTexture and leaves the index at 1.
  EXPECT_EQ(renderer.CreateTexture(), vexfx::GlRenderer::kNoTexture);
  EXPECT_EQ(renderer.nextTexture, 1);
  GLint hint = 0;
  glGetIntegerv(GL_PERSPECTIVE_CORRECTION_HINT, &hint);
  EXPECT_EQ(hint, GL_NICEST);
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  vexfx::GlRenderer::ReleaseCurrent();
  renderer.DeleteContext();
}

// Perspective of 30 degrees, aspect 4/3, near 1, far 5000, times the view from z = 448: the projection
// matrix is P x T(0, 0, -448), column-major.
TEST(GlRenderer, TheProjectionHoldsThePerspectiveAndTheView) {
  vexfx::GlRenderer renderer(kTunnelLike);
  ASSERT_EQ(renderer.CreateContext(320, 240), 1);
  renderer.InitState(1, 0);
  EXPECT_EQ(renderer.camera.aspect, 4.0f / 3.0f);
  renderer.MakeCurrent();
  double m[16] = {};
  glGetDoublev(GL_PROJECTION_MATRIX, m);
  vexfx::GlRenderer::ReleaseCurrent();
  // The cotangent of half the field of view, about 3.732; divided by the aspect it gives about
  // 2.799 for m[0].
  const double f = 1.0 / std::tan(15.0 * M_PI / 180.0);
  const double aspect = static_cast<double>(4.0f / 3.0f);
  const double n = 1, far = 5000;
  EXPECT_NEAR(m[0], f / aspect, 1e-5);
  EXPECT_NEAR(m[5], f, 1e-5);
  EXPECT_NEAR(m[10], (far + n) / (n - far), 1e-5);
  EXPECT_NEAR(m[11], -1.0, 1e-9);
  // The depth scale applied to the view's -448 plus the perspective's own offset: about 448.18 -
  // 2.00 = 446.18.
  EXPECT_NEAR(m[14], (far + n) / (n - far) * -448.0 + 2 * far * n / (n - far), 1e-3);
  EXPECT_NEAR(m[15], 448.0, 1e-6);
  EXPECT_NEAR(m[12], 0.0, 1e-9);
  EXPECT_NEAR(m[13], 0.0, 1e-9);
  // At z = 0 one unit is about one pixel: x = 160 lands on the right edge of the view.
  const double clipX = m[0] * 160, clipW = m[15];
  // 2.799 x 160 is about 447.85, and divided by 448 that is 0.9997, just inside the edge at 1.
  EXPECT_NEAR(clipX / clipW, 1.0, 0.002);
  renderer.DeleteContext();
}

TEST(GlRenderer, TheSmallTextureAndSphereStateOfTheSphereModule) {
  vexfx::GlRenderer renderer(kSphereLike);
  ASSERT_EQ(renderer.CreateContext(320, 240), 1);
  renderer.InitState(0, 1);
  EXPECT_EQ(renderer.textureWidth, 256);
  EXPECT_EQ(renderer.textureHeight, 128);
  // With the small texture the frame size follows the texture, not the 320 x 240 bitmap.
  EXPECT_EQ(renderer.frameWidth, 256);
  EXPECT_EQ(renderer.frameHeight, 128);
  renderer.MakeCurrent();
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_GEN_S));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
  vexfx::GlRenderer::ReleaseCurrent();
  renderer.DeleteContext();
}

// An 8-bit screen gets a palette-index bitmap and GL still renders into it; a missing context leaves the
// renderer not ready.
TEST(GlRenderer, EightBitScreensAndMissingContexts) {
  // Set before CreateContext, which picks the bitmap's colour depth from it.
  vexSetScreenBitsPerPixel(8);
  {
    vexfx::GlRenderer renderer(kTunnelLike);
    EXPECT_EQ(renderer.CreateContext(320, 240), 1);
    EXPECT_EQ(renderer.pixelFormat.cColorBits, 8);
    // Red drawn by GL reaches a surface through the palette-index bitmap as pure red.
    renderer.MakeCurrent();
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    vexfx::GlRenderer::ReleaseCurrent();
    IDirectDraw* dd = nullptr;
    IDirectDrawSurface* surface = nullptr;
    ASSERT_EQ(vexCreateDirectDraw(VEX_RGB565, &dd), DD_OK);
    DDSURFACEDESC desc = vexSystemMemorySurfaceDesc(320, 240);
    ASSERT_EQ(dd->CreateSurface(&desc, &surface, nullptr), DD_OK);
    HDC frameDC = nullptr;
    ASSERT_EQ(surface->GetDC(&frameDC), DD_OK);
    EXPECT_TRUE(BitBlt(frameDC, 0, 0, 320, 240, renderer.dc, 0, 0, SRCCOPY));
    surface->ReleaseDC(frameDC);
    const uint16_t* pixels = vexSurfacePixels(surface, nullptr, nullptr);
    // Full red in RGB565 is 31 << 11 = 0xF800. The first and last pixels together show that the
    // copy spans the whole frame.
    EXPECT_EQ(pixels[0], 0xF800);
    EXPECT_EQ(pixels[320 * 240 - 1], 0xF800);
    surface->Release();
    dd->Release();
    renderer.DeleteContext();
  }
  // The depth setting belongs to no renderer, so it is put back before the next one is made.
  vexSetScreenBitsPerPixel(0);
  vexFailNextGlContext(1);
  vexfx::GlRenderer failed(kTunnelLike);
  EXPECT_EQ(failed.CreateContext(320, 240), 0);
  EXPECT_EQ(failed.ready, 0);
  // The device context exists even though the GL context failed, so only the return value or ready
  // tells whether the renderer can be used.
  EXPECT_NE(failed.dc, nullptr);
}
