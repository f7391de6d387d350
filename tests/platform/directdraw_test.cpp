#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "vexplatform/ddraw.h"
#include "vexplatform/testing.h"

namespace {

struct Surfaces : ::testing::Test {
  IDirectDraw* dd = nullptr;
  void SetUp() override { ASSERT_EQ(vexCreateDirectDraw(VEX_RGB565, &dd), DD_OK); }
  void TearDown() override {
    for (auto* s : made) s->Release();
    dd->Release();
  }
  IDirectDrawSurface* make(DWORD w, DWORD h) {
    DDSURFACEDESC desc{};
    desc.dwSize = 108;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.dwWidth = w;
    desc.dwHeight = h;
    desc.ddsCaps.dwCaps = DDSCAPS_SYSTEMMEMORY;
    IDirectDrawSurface* s = nullptr;
    EXPECT_EQ(dd->CreateSurface(&desc, &s, nullptr), DD_OK);
    made.push_back(s);
    return s;
  }
  // Each pixel holds its own index, so a copy shows which source pixel landed where.
  static void numberPixels(IDirectDrawSurface* s) {
    DWORD w = 0, h = 0;
    uint16_t* p = vexSurfacePixels(s, &w, &h);
    std::iota(p, p + w * h, uint16_t{0});
  }
  static std::vector<uint16_t> pixels(IDirectDrawSurface* s) {
    DWORD w = 0, h = 0;
    uint16_t* p = vexSurfacePixels(s, &w, &h);
    return std::vector<uint16_t>(p, p + w * h);
  }
  std::vector<IDirectDrawSurface*> made;
};

}  // namespace

TEST_F(Surfaces, LockDescribesTheSurfaceAndRefusesASecondLock) {
  IDirectDrawSurface* s = make(320, 240);
  DDSURFACEDESC desc{};
  desc.dwSize = 108;
  ASSERT_EQ(s->Lock(nullptr, &desc, 0, nullptr), DD_OK);
  EXPECT_EQ(desc.dwWidth, 320u);
  EXPECT_EQ(desc.dwHeight, 240u);
  EXPECT_EQ(desc.lPitch, 640);
  EXPECT_EQ(desc.ddpfPixelFormat.dwGBitMask, 0x07E0u);
  EXPECT_NE(desc.lpSurface, nullptr);
  DDSURFACEDESC second{};
  second.dwSize = 108;
  EXPECT_NE(s->Lock(nullptr, &second, 0, nullptr), DD_OK);
  HDC dc = nullptr;
  EXPECT_NE(s->GetDC(&dc), DD_OK);
  EXPECT_EQ(s->Unlock(nullptr), DD_OK);
  EXPECT_NE(s->Unlock(nullptr), DD_OK);
  // A wrong structure size is refused.
  DDSURFACEDESC wrong{};
  wrong.dwSize = 12;
  EXPECT_NE(s->Lock(nullptr, &wrong, 0, nullptr), DD_OK);
  EXPECT_NE(s->Lock(nullptr, nullptr, 0, nullptr), DD_OK);
}

TEST_F(Surfaces, LayoutFollowsTheDirectDrawObject) {
  IDirectDraw* dd555 = nullptr;
  ASSERT_EQ(vexCreateDirectDraw(VEX_RGB555, &dd555), DD_OK);
  DDSURFACEDESC desc{};
  desc.dwSize = 108;
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  desc.dwWidth = 7;
  desc.dwHeight = 3;
  IDirectDrawSurface* s = nullptr;
  ASSERT_EQ(dd555->CreateSurface(&desc, &s, nullptr), DD_OK);
  DDSURFACEDESC locked{};
  locked.dwSize = 108;
  ASSERT_EQ(s->Lock(nullptr, &locked, 0, nullptr), DD_OK);
  EXPECT_EQ(locked.ddpfPixelFormat.dwGBitMask, 0x03E0u);
  EXPECT_EQ(locked.dwWidth, 7u);
  s->Unlock(nullptr);
  s->Release();
  dd555->Release();
}

TEST_F(Surfaces, FaultControlFailsTheNextCalls) {
  IDirectDrawSurface* s = make(4, 4);
  vexFailNextLock(s, 2);
  DDSURFACEDESC desc{};
  desc.dwSize = 108;
  EXPECT_NE(s->Lock(nullptr, &desc, 0, nullptr), DD_OK);
  EXPECT_NE(s->Lock(nullptr, &desc, 0, nullptr), DD_OK);
  EXPECT_EQ(s->Lock(nullptr, &desc, 0, nullptr), DD_OK);
  s->Unlock(nullptr);
  vexFailNextGetDC(s, 1);
  HDC dc = nullptr;
  EXPECT_NE(s->GetDC(&dc), DD_OK);
  vexFailNextCreateSurface(dd, 1);
  DDSURFACEDESC create{};
  create.dwSize = 108;
  create.dwFlags = DDSD_WIDTH | DDSD_HEIGHT;
  create.dwWidth = create.dwHeight = 2;
  IDirectDrawSurface* out = reinterpret_cast<IDirectDrawSurface*>(1);
  EXPECT_NE(dd->CreateSurface(&create, &out, nullptr), DD_OK);
  EXPECT_EQ(out, nullptr);
}

TEST_F(Surfaces, ScaledCopySamplesTheCentreOfEachDestinationPixel) {
  IDirectDrawSurface* src = make(8, 1);
  IDirectDrawSurface* dst = make(8, 1);
  numberPixels(src);
  struct Case {
    RECT to, from;
    std::vector<uint16_t> expected;  // the destination row afterwards (it starts all 0xFFFF)
  };
  const std::vector<Case> cases = {
      {{0, 0, 8, 1}, {0, 0, 8, 1}, {0, 1, 2, 3, 4, 5, 6, 7}},                               // identity
      {{0, 0, 4, 1}, {0, 0, 8, 1}, {1, 3, 5, 7, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},         // halve: odd columns
      {{0, 0, 8, 1}, {2, 0, 6, 1}, {2, 2, 3, 3, 4, 4, 5, 5}},                               // double
      {{1, 0, 4, 1}, {0, 0, 8, 1}, {0xFFFF, 1, 4, 6, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},    // 8 -> 3
      {{5, 0, 11, 1}, {0, 0, 6, 1}, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0, 1, 2}},   // clipped right
      {{-2, 0, 4, 1}, {0, 0, 6, 1}, {2, 3, 4, 5, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},        // clipped left
  };
  for (const Case& c : cases) {
    DWORD w = 0, h = 0;
    uint16_t* out = vexSurfacePixels(dst, &w, &h);
    std::fill(out, out + 8, 0xFFFF);
    RECT to = c.to, from = c.from;
    EXPECT_EQ(dst->Blt(&to, src, &from, DDBLT_WAIT, nullptr), DD_OK);
    EXPECT_EQ(pixels(dst), c.expected) << "to " << c.to.left << ".." << c.to.right << " from " << c.from.left
                                       << ".." << c.from.right;
  }
}

TEST_F(Surfaces, LongScaledSpansDoNotDrift) {
  IDirectDrawSurface* src = make(320, 1);
  IDirectDrawSurface* dst = make(320, 1);
  numberPixels(src);
  RECT to{0, 0, 106, 1};
  ASSERT_EQ(dst->Blt(&to, src, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  const auto out = pixels(dst);
  for (int i = 0; i < 106; ++i) ASSERT_EQ(out[i], (2 * i + 1) * 320 / 212) << "column " << i;
  EXPECT_EQ(out[105], 318);
}

TEST_F(Surfaces, CopiesWithinOneSurfaceHandleOverlap) {
  IDirectDrawSurface* s = make(6, 6);
  numberPixels(s);
  const auto before = pixels(s);
  RECT to{1, 1, 6, 6}, from{0, 0, 5, 5};  // shift down-right by one, overlapping
  ASSERT_EQ(s->Blt(&to, s, &from, DDBLT_WAIT, nullptr), DD_OK);
  const auto after = pixels(s);
  for (int y = 1; y < 6; ++y)
    for (int x = 1; x < 6; ++x) ASSERT_EQ(after[y * 6 + x], before[(y - 1) * 6 + (x - 1)]);
  EXPECT_EQ(after[0], before[0]);
  // Scaling the whole surface into its own top-left quarter.
  numberPixels(s);
  RECT quarter{0, 0, 3, 3};
  ASSERT_EQ(s->Blt(&quarter, s, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  const auto scaled = pixels(s);
  EXPECT_EQ(scaled[0], before[1 * 6 + 1]);
  EXPECT_EQ(scaled[2 * 6 + 2], before[5 * 6 + 5]);
}

TEST_F(Surfaces, FillAndBadRectangles) {
  IDirectDrawSurface* s = make(5, 5);
  numberPixels(s);
  DDBLTFX fx{};
  fx.dwSize = 100;
  fx.dwFillColor = 0;
  ASSERT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
  for (uint16_t p : pixels(s)) ASSERT_EQ(p, 0);
  RECT inverted{3, 0, 1, 2};
  EXPECT_NE(s->Blt(&inverted, s, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  RECT outside{100, 100, 200, 200};
  EXPECT_EQ(s->Blt(&outside, s, nullptr, DDBLT_WAIT, nullptr), DD_OK);  // nothing visible: nothing written
  EXPECT_NE(s->Blt(nullptr, reinterpret_cast<IDirectDrawSurface*>(&fx), nullptr, DDBLT_WAIT, nullptr), DD_OK);
}
