// A 16-bit surface with a DC on it, for drawing text in tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vexplatform/ddraw.h"
#include "vexplatform/fontinfo.h"
#include "vexplatform/gdi.h"

namespace vexfx::test {

// "ＭＳ Ｐゴシック" in CP932.
inline constexpr const char* kPGothicFace = "\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E";

inline HFONT makeFont(int height, int weight, DWORD charSet, const char* face) {
  return CreateFontA(height, 0, 0, 0, weight, 0, 0, 0, charSet, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                     DEFAULT_QUALITY, VARIABLE_PITCH, face);
}

// infoOf reports a failed lookup with EXPECT_TRUE, so the test fails but carries on; info starts
// zeroed so that no field is left indeterminate in that case.
inline VexFontInfo infoOf(HFONT font) {
  VexFontInfo info{};
  EXPECT_TRUE(vexGetFontInfo(font, &info));
  return info;
}

// The box around every pixel that differs from the background; empty when nothing was drawn.
struct Ink {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
  int count = 0;
  bool empty() const { return count == 0; }
};

// Owns one DirectDraw object and one surface; pixels_ only borrows the surface's memory and dies
// with it. Copying is deleted because two destructors would release the same references. Pixels
// are addressed as y * width_ + x, so rows follow each other without padding: at width 320, the
// pixel (5, 2) is index 645.
class Canvas {
 public:
  explicit Canvas(VexPixelLayout layout = VEX_RGB565, DWORD width = 320, DWORD height = 240) : width_(width) {
    EXPECT_EQ(vexCreateDirectDraw(layout, &dd_), DD_OK);
    DDSURFACEDESC desc = vexSystemMemorySurfaceDesc(width, height);
    EXPECT_EQ(dd_->CreateSurface(&desc, &surface_, nullptr), DD_OK);
    DWORD w = 0, h = 0;
    pixels_ = vexSurfacePixels(surface_, &w, &h);
    height_ = h;
  }
  ~Canvas() {
    surface_->Release();
    dd_->Release();
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  void fill(uint16_t value) { std::fill(pixels_, pixels_ + width_ * height_, value); }

  // Draws through a fresh DC as a module does, with every attribute set.
  void draw(HFONT font, int x, int y, const std::string& text, COLORREF colour = 0xFFFFFF, UINT align = TA_LEFT,
            int bkMode = TRANSPARENT, COLORREF bkColour = 0) {
    HDC dc = nullptr;
    // A failed ASSERT leaves draw only, not the test that called it.
    ASSERT_EQ(surface_->GetDC(&dc), DD_OK);
    SetBkMode(dc, bkMode);
    SetBkColor(dc, bkColour);
    SetTextColor(dc, colour);
    SetTextAlign(dc, align);
    // With a null font nothing is selected, so the text comes out in whatever font a fresh DC
    // starts with.
    if (font != nullptr) SelectObject(dc, reinterpret_cast<HGDIOBJ>(font));
    TextOutA(dc, x, y, text.data(), static_cast<int>(text.size()));
    surface_->ReleaseDC(dc);
  }

  Ink ink(uint16_t background) const {
    // The box starts inside out, left at the width and right at 0, so the first differing pixel
    // sets all four edges. One pixel at (5, 7) gives left 5, top 7, right 6, bottom 8.
    Ink box{static_cast<int>(width_), static_cast<int>(height_), 0, 0, 0};
    for (DWORD y = 0; y < height_; ++y) {
      for (DWORD x = 0; x < width_; ++x) {
        if (pixels_[y * width_ + x] == background) continue;
        box.left = std::min(box.left, static_cast<int>(x));
        box.right = std::max(box.right, static_cast<int>(x) + 1);
        box.top = std::min(box.top, static_cast<int>(y));
        box.bottom = std::max(box.bottom, static_cast<int>(y) + 1);
        ++box.count;
      }
    }
    // With no differing pixel the box is still inside out, so a zeroed Ink is returned instead.
    return box.count > 0 ? box : Ink{};
  }

  // A copy, so it still shows this moment after later drawing.
  std::vector<uint16_t> pixels() const { return {pixels_, pixels_ + width_ * height_}; }
  // The coordinates are not checked; they must lie inside the surface.
  uint16_t at(int x, int y) const { return pixels_[y * width_ + x]; }
  IDirectDrawSurface* surface() const { return surface_; }

 private:
  IDirectDraw* dd_ = nullptr;
  IDirectDrawSurface* surface_ = nullptr;
  uint16_t* pixels_ = nullptr;
  DWORD width_;
  DWORD height_ = 0;
};

}  // namespace vexfx::test
