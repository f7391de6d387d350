// Pixel formats and offscreen GL contexts whose picture is read back into the DC's DIB section.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "vexplatform/ddraw.h"
#include "vexplatform/testing.h"
#include "vexplatform/wgl.h"

namespace {

PIXELFORMATDESCRIPTOR bitmapFormat() {
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof pfd;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_BITMAP | PFD_SUPPORT_OPENGL;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 32;
  pfd.cDepthBits = 32;
  return pfd;
}

struct BitmapDC {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  uint8_t* bits = nullptr;
  size_t stride = 0;
  BitmapDC(int width, int height, int depth) {
    dc = CreateCompatibleDC(GetDC(nullptr));
    BITMAPINFO info{};
    info.bmiHeader = BITMAPINFOHEADER{40, width, height, 1, static_cast<WORD>(depth), BI_RGB, 0, 0, 0, 0, 0};
    void* pixels = nullptr;
    bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    bits = static_cast<uint8_t*>(pixels);
    stride = ((static_cast<size_t>(width) * depth + 31) / 32) * 4;
    SelectObject(dc, reinterpret_cast<HGDIOBJ>(bitmap));
  }
  ~BitmapDC() {
    DeleteDC(dc);
    DeleteObject(reinterpret_cast<HGDIOBJ>(bitmap));
  }
  bool setFormat() {
    const PIXELFORMATDESCRIPTOR pfd = bitmapFormat();
    const int index = ChoosePixelFormat(dc, &pfd);
    return index != 0 && SetPixelFormat(dc, index, &pfd);
  }
  // Sets the pixel format, creates a context and makes it current; null if any of that fails.
  HGLRC currentContext() {
    if (!setFormat()) return nullptr;
    HGLRC context = wglCreateContext(dc);
    if (context != nullptr && !wglMakeCurrent(dc, context)) {
      wglDeleteContext(context);
      return nullptr;
    }
    return context;
  }
};

}  // namespace

TEST(PixelFormat, OnlyMemoryDCsWithAnOpenGLBitmapDescriptionGetOne) {
  BitmapDC memory(4, 4, 32);
  PIXELFORMATDESCRIPTOR pfd = bitmapFormat();
  const int index = ChoosePixelFormat(memory.dc, &pfd);
  EXPECT_NE(index, 0);
  EXPECT_EQ(ChoosePixelFormat(GetDC(nullptr), &pfd), 0);
  PIXELFORMATDESCRIPTOR wrongSize = pfd;
  wrongSize.nSize = 20;
  EXPECT_EQ(ChoosePixelFormat(memory.dc, &wrongSize), 0);
  PIXELFORMATDESCRIPTOR noGl = pfd;
  noGl.dwFlags = PFD_DRAW_TO_BITMAP;
  EXPECT_EQ(ChoosePixelFormat(memory.dc, &noGl), 0);
  EXPECT_TRUE(SetPixelFormat(memory.dc, index, &pfd));
  EXPECT_TRUE(SetPixelFormat(memory.dc, index, &pfd));
  EXPECT_FALSE(SetPixelFormat(memory.dc, index + 1, &pfd));
}

TEST(Wgl, OffscreenGlIsAvailableAndAContextNeedsAPixelFormatAndABitmap) {
  EXPECT_EQ(vexOffscreenGlAvailable(), 1);
  BitmapDC noFormat(8, 8, 32);
  EXPECT_EQ(wglCreateContext(noFormat.dc), nullptr);
  HDC bare = CreateCompatibleDC(nullptr);
  const PIXELFORMATDESCRIPTOR pfd = bitmapFormat();
  ASSERT_TRUE(SetPixelFormat(bare, ChoosePixelFormat(bare, &pfd), &pfd));
  EXPECT_EQ(wglCreateContext(bare), nullptr);  // no bitmap selected
  DeleteDC(bare);
  EXPECT_FALSE(wglMakeCurrent(noFormat.dc, reinterpret_cast<HGLRC>(&noFormat)));
  EXPECT_FALSE(wglDeleteContext(nullptr));
}

TEST(Wgl, TheFaultControlFailsExactlyTheNextContexts) {
  BitmapDC target(8, 8, 32);
  ASSERT_TRUE(target.setFormat());
  vexFailNextGlContext(2);
  EXPECT_EQ(wglCreateContext(target.dc), nullptr);
  EXPECT_EQ(wglCreateContext(target.dc), nullptr);
  HGLRC context = wglCreateContext(target.dc);
  EXPECT_NE(context, nullptr);
  EXPECT_TRUE(wglDeleteContext(context));
}

// The top half red and the bottom half blue, drawn by GL; after release the DIB holds that picture the
// right way up in its own row order and pixel encoding.
TEST(Wgl, ReleasingTheContextReadsThePictureBackIntoTheBitmap) {
  constexpr int kW = 24, kH = 10;
  for (int depth : {32, 24, 16}) {
    for (int height : {kH, -kH}) {
      SCOPED_TRACE(::testing::Message() << depth << " bits, height " << height);
      BitmapDC target(kW, height, depth);
      HGLRC context = target.currentContext();
      ASSERT_NE(context, nullptr);
      glClearColor(0, 0, 1, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      glEnable(GL_SCISSOR_TEST);
      glScissor(0, kH / 2, kW, kH / 2);  // GL counts rows from the bottom
      glClearColor(1, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      GLint viewport[4] = {};
      glGetIntegerv(GL_VIEWPORT, viewport);
      EXPECT_EQ(viewport[2], kW);
      EXPECT_EQ(viewport[3], kH);
      GLint depthBits = 0;
      glGetIntegerv(GL_DEPTH_BITS, &depthBits);
      EXPECT_GE(depthBits, 24);
      EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
      GdiFlush();

      auto pixelAt = [&](int x, int y) {  // y from the top of the picture
        const int memoryRow = height > 0 ? kH - 1 - y : y;
        const uint8_t* p = target.bits + target.stride * memoryRow + x * (depth / 8);
        uint32_t v = 0;
        std::memcpy(&v, p, depth / 8);
        return v;
      };
      const uint32_t red = depth == 16 ? 0x7C00 : 0xFF0000;
      const uint32_t blue = depth == 16 ? 0x001F : 0x0000FF;
      EXPECT_EQ(pixelAt(0, 0), red);
      EXPECT_EQ(pixelAt(kW - 1, kH / 2 - 1), red);
      EXPECT_EQ(pixelAt(0, kH / 2), blue);
      EXPECT_EQ(pixelAt(kW - 1, kH - 1), blue);
      EXPECT_TRUE(wglDeleteContext(context));
    }
  }
}

// The picture comes back a strip of rows at a time, straight into a bottom-up 32-bit bitmap and through a
// buffer otherwise: a picture taller than a strip, every row its own colour, lands row for row either way.
TEST(Wgl, ATallPictureComesBackRowForRow) {
  constexpr int kW = 40, kH = 75;
  for (int depth : {32, 24}) {
    for (int height : {kH, -kH}) {
      SCOPED_TRACE(::testing::Message() << depth << " bits, height " << height);
      BitmapDC target(kW, height, depth);
      HGLRC context = target.currentContext();
      ASSERT_NE(context, nullptr);
      glEnable(GL_SCISSOR_TEST);
      for (int glRow = 0; glRow < kH; ++glRow) {
        glScissor(0, glRow, kW, 1);
        glClearColor(static_cast<float>(glRow) / 255.0f, static_cast<float>(255 - glRow) / 255.0f,
                     static_cast<float>(2 * glRow) / 255.0f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
      }
      EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
      GdiFlush();
      for (int y = 0; y < kH; ++y) {  // y from the top of the picture
        const int glRow = kH - 1 - y;
        const int memoryRow = height > 0 ? kH - 1 - y : y;
        for (int x : {0, kW / 2, kW - 1}) {
          const uint8_t* p = target.bits + target.stride * memoryRow + x * (depth / 8);
          ASSERT_EQ(p[0], 2 * glRow) << x << ", " << y;
          ASSERT_EQ(p[1], 255 - glRow) << x << ", " << y;
          ASSERT_EQ(p[2], glRow) << x << ", " << y;
          if (depth == 32) {
            ASSERT_EQ(p[3], 0) << x << ", " << y;
          }
        }
      }
      EXPECT_TRUE(wglDeleteContext(context));
    }
  }
}

// A picture read straight into a 32-bit bitmap is converted by BitBlt from GL's own byte order: it reaches a
// 16-bit surface of either layout, whole or clipped, as it does once GdiFlush has settled the bitmap's bytes.
// GdiFlush on another thread leaves this thread's bitmap as it is.
TEST(Wgl, ABitBltOfTheReadBackEqualsOneAfterGdiFlush) {
  constexpr int kW = 40, kH = 30;
  for (VexPixelLayout layout : {VEX_RGB565, VEX_RGB555}) {
    SCOPED_TRACE(layout == VEX_RGB565 ? "565" : "555");
    BitmapDC target(kW, kH, 32);
    HGLRC context = target.currentContext();
    ASSERT_NE(context, nullptr);
    glEnable(GL_SCISSOR_TEST);
    for (int glRow = 0; glRow < kH; ++glRow) {
      for (int x = 0; x < kW; x += 8) {
        glScissor(x, glRow, 8, 1);
        glClearColor(static_cast<float>(7 * glRow + x) / 255.0f, static_cast<float>(255 - 5 * x) / 255.0f,
                     static_cast<float>(3 * glRow + 2 * x) / 255.0f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
      }
    }
    ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));

    IDirectDraw* directDraw = nullptr;
    ASSERT_EQ(vexCreateDirectDraw(layout, &directDraw), DD_OK);
    auto blitInto = [&](int x, int y, int width, int height) {
      IDirectDrawSurface* surface = nullptr;
      DDSURFACEDESC desc = vexSystemMemorySurfaceDesc(kW, kH);
      EXPECT_EQ(directDraw->CreateSurface(&desc, &surface, nullptr), DD_OK);
      HDC dc = nullptr;
      EXPECT_EQ(surface->GetDC(&dc), DD_OK);
      EXPECT_TRUE(BitBlt(dc, x, y, width, height, target.dc, x + 3, y + 2, SRCCOPY));
      surface->ReleaseDC(dc);
      const uint16_t* pixels = vexSurfacePixels(surface, nullptr, nullptr);
      std::vector<uint16_t> copy(pixels, pixels + kW * kH);
      surface->Release();
      return copy;
    };
    const auto heldWhole = blitInto(0, 0, kW, kH);
    const auto heldClipped = blitInto(5, 4, 17, 9);
    std::thread([] { GdiFlush(); }).join();
    EXPECT_EQ(blitInto(0, 0, kW, kH), heldWhole) << "settled by another thread's GdiFlush";
    GdiFlush();
    EXPECT_EQ(target.bits[3], 0);  // B, G, R, 0 from here on
    EXPECT_EQ(blitInto(0, 0, kW, kH), heldWhole);
    EXPECT_EQ(blitInto(5, 4, 17, 9), heldClipped);
    // The surface's top left pixel comes from (3, 2) of the picture: GL row kH - 3, the block at x = 0.
    const uint32_t red = 7 * (kH - 3), green = 255, blue = 3 * (kH - 3);
    const uint16_t want = layout == VEX_RGB565
                              ? static_cast<uint16_t>((red >> 3) << 11 | (green >> 2) << 5 | blue >> 3)
                              : static_cast<uint16_t>((red >> 3) << 10 | (green >> 3) << 5 | blue >> 3);
    EXPECT_EQ(heldWhole[0], want);
    directDraw->Release();
    EXPECT_TRUE(wglDeleteContext(context));
  }
}

// Drawing while no context is current changes nothing in the bitmap; the picture of the last release stays.
TEST(Wgl, TheBitmapKeepsThePictureOfTheLastRelease) {
  BitmapDC target(4, 4, 32);
  HGLRC context = target.currentContext();
  ASSERT_NE(context, nullptr);
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  wglMakeCurrent(nullptr, nullptr);
  GdiFlush();
  const std::vector<uint8_t> before(target.bits, target.bits + 4 * 4 * 4);
  EXPECT_EQ(before[1], 255);
  wglMakeCurrent(nullptr, nullptr);  // nothing current: nothing read back
  EXPECT_EQ(std::vector<uint8_t>(target.bits, target.bits + 4 * 4 * 4), before);
  EXPECT_TRUE(wglDeleteContext(context));
  EXPECT_FALSE(wglDeleteContext(context));
}

// Every picture reference of the GL tests was made on Mesa's software rasteriser, which CTest selects for
// every test (VEXFX_GL_DEVICE=software); a test run on another device would compare against pictures
// that device never drew.
TEST(Wgl, TheTestsRenderOnMesasSoftwareRasteriser) {
  const char* device = std::getenv("VEXFX_GL_DEVICE");
  ASSERT_STREQ(device != nullptr ? device : "(unset)", "software")
      << "CTest sets VEXFX_GL_DEVICE=software for every test; give it when running a test binary by hand";
  BitmapDC target(8, 8, 32);
  HGLRC context = target.currentContext();
  ASSERT_NE(context, nullptr);
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  ASSERT_NE(renderer, nullptr);
  const std::string name = renderer;
  EXPECT_TRUE(name.find("llvmpipe") != std::string::npos || name.find("softpipe") != std::string::npos) << name;
  wglMakeCurrent(nullptr, nullptr);
  EXPECT_TRUE(wglDeleteContext(context));
}

// A context is current on one thread at a time, and another thread can neither take it nor delete it until
// that thread lets it go; afterwards it can, and the picture the first thread drew is still read back.
TEST(Wgl, AContextCurrentOnAnotherThreadIsNeitherTakenNorDeleted) {
  BitmapDC target(4, 4, 32);
  HGLRC context = target.currentContext();
  ASSERT_NE(context, nullptr);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  BOOL deleted = 1, taken = 1;
  std::thread([&] {
    deleted = wglDeleteContext(context);
    taken = wglMakeCurrent(target.dc, context);
  }).join();
  EXPECT_FALSE(deleted);
  EXPECT_FALSE(taken);
  EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
  GdiFlush();
  EXPECT_EQ(target.bits[0], 255) << "blue, in B, G, R order";
  std::thread([&] {
    taken = wglMakeCurrent(target.dc, context);
    wglMakeCurrent(nullptr, nullptr);
    deleted = wglDeleteContext(context);
  }).join();
  EXPECT_TRUE(taken);
  EXPECT_TRUE(deleted);
}

// A deleted context's handle names nothing, even once a new context is made (and may take its memory).
TEST(Wgl, ADeletedContextStaysDeletedWhenANewOneIsMade) {
  BitmapDC target(4, 4, 32);
  HGLRC stale = target.currentContext();
  ASSERT_NE(stale, nullptr);
  EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
  EXPECT_TRUE(wglDeleteContext(stale));
  HGLRC next = wglCreateContext(target.dc);
  ASSERT_NE(next, nullptr);
  EXPECT_NE(next, stale);
  EXPECT_FALSE(wglMakeCurrent(target.dc, stale));
  EXPECT_FALSE(wglDeleteContext(stale));
  EXPECT_TRUE(wglMakeCurrent(target.dc, next));
  EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
  EXPECT_TRUE(wglDeleteContext(next));
}
