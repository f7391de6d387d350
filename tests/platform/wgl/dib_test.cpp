// DIB sections, the screen's depth and BitBlt of a DIB into a 16-bit surface.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "vexplatform/gdi.h"
#include "vexplatform/testing.h"

namespace {

// Makes DIB sections with known bytes, copies them with BitBlt through a memory DC into a 16-bit
// surface, and compares the surface with pixels computed here from the same bytes. The row and
// stride helpers find a picture position in the DIB whichever way its rows run, and the target
// helper owns the surface and does the copy. Surfaces are filled with a marker value first, so
// pixels left alone can be told from pixels written. A bitmap can be deleted only after the DC it
// is selected into is gone, which fixes the order of clean-up throughout.
struct Dib {
  HBITMAP bitmap = nullptr;
  uint8_t* bits = nullptr;
};

// A DIB of the given depth; at 8 bits with a colour table of `colours` (RGB) or, given none, with
// DIB_PAL_COLORS indices 0 .. 255.
Dib makeDib(int width, int height, int depth, const std::vector<RGBQUAD>& colours = {}) {
  // BITMAPINFO declares a single colour entry, so the header and up to 256 four-byte entries are
  // laid out in a byte buffer instead.
  std::vector<uint8_t> block(sizeof(BITMAPINFOHEADER) + 256 * 4, 0);
  auto* info = reinterpret_cast<BITMAPINFO*>(block.data());
  info->bmiHeader = BITMAPINFOHEADER{40, width, height, 1, static_cast<WORD>(depth), BI_RGB, 0, 0, 0, 0, 0};
  UINT usage = DIB_RGB_COLORS;
  if (depth == 8 && colours.empty()) {
    usage = DIB_PAL_COLORS;
    // With DIB_PAL_COLORS the table holds 16-bit palette indices, not RGBQUADs, hence two bytes an
    // entry.
    for (uint16_t i = 0; i < 256; ++i) std::memcpy(block.data() + 40 + 2 * i, &i, 2);
  } else if (!colours.empty()) {
    std::memcpy(block.data() + 40, colours.data(), colours.size() * 4);
    // A shorter table must state its size; biClrUsed left at 0 means the full 256 entries at 8
    // bits.
    info->bmiHeader.biClrUsed = static_cast<DWORD>(colours.size());
  }
  Dib dib;
  void* bits = nullptr;
  dib.bitmap = CreateDIBSection(nullptr, info, usage, &bits, nullptr, 0);
  dib.bits = static_cast<uint8_t*>(bits);
  return dib;
}

// Rows are padded to whole 4-byte units: 13 pixels at 24 bits are 39 bytes, and (312 + 31) / 32 =
// 10 units make a stride of 40.
size_t strideOf(int width, int depth) { return ((static_cast<size_t>(width) * depth + 31) / 32) * 4; }

// The memory row that holds picture row y (0 = top).
uint8_t* rowOf(const Dib& dib, int width, int height, int depth, int y) {
  const int absHeight = height < 0 ? -height : height;
  // A positive height means bottom-up rows: with height 11, picture row 0 is memory row 10; with
  // -11 it is memory row 0.
  const int memoryRow = height > 0 ? absHeight - 1 - y : y;
  return dib.bits + strideOf(width, depth) * memoryRow;
}

// Holds one reference to the DirectDraw object and one to its surface, and gives them up in the
// reverse order of creation. The default size is 320 x 240.
struct Target {
  IDirectDraw* dd = nullptr;
  IDirectDrawSurface* surface = nullptr;
  explicit Target(VexPixelLayout layout, DWORD w = 320, DWORD h = 240) {
    EXPECT_EQ(vexCreateDirectDraw(layout, &dd), DD_OK);
    DDSURFACEDESC desc = vexSystemMemorySurfaceDesc(w, h);
    EXPECT_EQ(dd->CreateSurface(&desc, &surface, nullptr), DD_OK);
  }
  ~Target() {
    surface->Release();
    dd->Release();
  }
  uint16_t* pixels() const { return vexSurfacePixels(surface, nullptr, nullptr); }
  // BitBlt from a memory DC holding `bitmap` into the whole surface.
  BOOL blit(HBITMAP bitmap, int x, int y, int w, int h, int srcX = 0, int srcY = 0) {
    HDC memory = CreateCompatibleDC(GetDC(nullptr));
    SelectObject(memory, reinterpret_cast<HGDIOBJ>(bitmap));
    HDC dc = nullptr;
    EXPECT_EQ(surface->GetDC(&dc), DD_OK);
    const BOOL copied = BitBlt(dc, x, y, w, h, memory, srcX, srcY, SRCCOPY);
    surface->ReleaseDC(dc);
    // Ends the selection of the bitmap; while this DC lived, the caller's DeleteObject would be
    // refused.
    DeleteDC(memory);
    return copied;
  }
};

// Drops the low bits without rounding. For (0x84, 0x46, 0x21) red is 16, blue is 4 and green is 8
// in five bits or 17 in six, giving 0x4104 in 555 and 0x8224 in 565.
uint16_t expected16(VexPixelLayout layout, uint32_t r, uint32_t g, uint32_t b) {
  return layout == VEX_RGB555 ? static_cast<uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3))
                              : static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

}  // namespace

TEST(ScreenDepth, TheStandInScreenReports32BitsUnlessATestSetsAnother) {
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
  EXPECT_EQ(GetDeviceCaps(memory, BITSPIXEL), 32);
  vexSetScreenBitsPerPixel(8);
  // The memory DC was made before the change, so the depth is looked up at the call and not fixed
  // when a DC is created.
  EXPECT_EQ(GetDeviceCaps(memory, BITSPIXEL), 8);
  // Zero returns to the default of 32; without it the depth of 8 would carry over into later tests
  // in this process.
  vexSetScreenBitsPerPixel(0);
  EXPECT_EQ(GetDeviceCaps(memory, BITSPIXEL), 32);
  EXPECT_EQ(GetDeviceCaps(nullptr, BITSPIXEL), 0);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

TEST(DibSection, EveryDepthAndDirectionGivesZeroedPixelsAndBadHeadersGiveNone) {
  for (int depth : {8, 16, 24, 32}) {
    for (int height : {15, -15}) {
      Dib dib = makeDib(13, height, depth);
      ASSERT_NE(dib.bitmap, nullptr) << depth << " bits, height " << height;
      ASSERT_NE(dib.bits, nullptr);
      const size_t bytes = strideOf(13, depth) * 15;
      EXPECT_EQ(std::vector<uint8_t>(dib.bits, dib.bits + bytes), std::vector<uint8_t>(bytes, 0));
      EXPECT_TRUE(DeleteObject(reinterpret_cast<HGDIOBJ>(dib.bitmap)));
    }
  }
  BITMAPINFO info{};
  info.bmiHeader = BITMAPINFOHEADER{40, 16, 16, 1, 4, BI_RGB, 0, 0, 0, 0, 0};
  // Starts non-null, so the check below proves that a failed call clears the pointer.
  void* bits = reinterpret_cast<void*>(1);
  EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);  // 4 bits
  EXPECT_EQ(bits, nullptr);
  info.bmiHeader.biBitCount = 32;
  // From here one field is spoiled at a time, with the earlier one repaired, so each refusal has a
  // single cause.
  info.bmiHeader.biWidth = 0;
  EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  info.bmiHeader.biWidth = 16;
  info.bmiHeader.biCompression = 3;
  EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  EXPECT_EQ(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
}

TEST(DibSection, ASelectedBitmapIsNotDeletedUntilItsDCIsGone) {
  Dib dib = makeDib(4, 4, 32);
  HDC memory = CreateCompatibleDC(nullptr);
  // SelectObject returns the previous bitmap, and a new memory DC here has none.
  EXPECT_EQ(SelectObject(memory, reinterpret_cast<HGDIOBJ>(dib.bitmap)), nullptr);
  // The refusal must leave the bitmap whole, since the same handle is deleted successfully after
  // the DC.
  EXPECT_FALSE(DeleteObject(reinterpret_cast<HGDIOBJ>(dib.bitmap)));
  DeleteDC(memory);
  EXPECT_TRUE(DeleteObject(reinterpret_cast<HGDIOBJ>(dib.bitmap)));
}

// Each depth's pixel encoding, placed at known points of the picture, lands in the surface at the same
// points in the surface's layout; bottom-up and top-down alike.
TEST(BitBlt, ConvertsEveryDepthIntoBothLayoutsKeepingRowOrder) {
  struct Colour {
    uint8_t r, g, b;
  };
  const Colour colours[] = {{255, 255, 255}, {0, 0, 0}, {0x84, 0x46, 0x21}, {0x08, 0xFC, 0xF7}, {255, 0, 0}};
  // RGBQUAD is ordered blue, green, red, so entry 2 is the colour (0x84, 0x46, 0x21) written
  // backwards. Black comes first here, unlike in the colours above, so that the DIB's zero bytes
  // mean black at 8 bits too.
  const std::vector<RGBQUAD> table = {
      {0, 0, 0, 0}, {255, 255, 255, 0}, {0x21, 0x46, 0x84, 0}, {0xF7, 0xFC, 0x08, 0}, {0, 0, 255, 0}};
  constexpr int kW = 37, kH = 11;
  for (VexPixelLayout layout : {VEX_RGB565, VEX_RGB555}) {
    for (int depth : {8, 16, 24, 32}) {
      for (int height : {kH, -kH}) {
        SCOPED_TRACE(::testing::Message() << "layout " << layout << ", " << depth << " bits, height " << height);
        Dib dib = depth == 8 ? makeDib(kW, height, 8, table) : makeDib(kW, height, depth);
        ASSERT_NE(dib.bitmap, nullptr);
        // Colour k at (3k + 1, 2k), so every colour has its own row and column.
        for (int k = 0; k < 5; ++k) {
          // For k = 2 the pixel is (7, 4); at 24 bits that is byte 21 of picture row 4.
          uint8_t* p = rowOf(dib, kW, height, depth, 2 * k) + (3 * k + 1) * (depth / 8);
          const Colour& c = colours[k];
          if (depth == 32 || depth == 24) {
            p[0] = c.b, p[1] = c.g, p[2] = c.r;
          } else if (depth == 16) {
            // A 16-bit BI_RGB DIB stores 555 pixels, whatever the surface's layout.
            const auto v = static_cast<uint16_t>(((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3));
            std::memcpy(p, &v, 2);
          } else {
            // Swaps the first two, since the table has black before white.
            const int index[5] = {1, 0, 2, 3, 4};
            p[0] = static_cast<uint8_t>(index[k]);
          }
        }
        Target target(layout, kW, kH);
        // Filled with a non-black value, so the zeros checked at the end must have been written by
        // the copy. The fill and the indexing below take the surface's rows as unpadded.
        std::fill_n(target.pixels(), kW * kH, 0x1234);
        ASSERT_TRUE(target.blit(dib.bitmap, 0, 0, kW, kH));
        for (int k = 0; k < 5; ++k) {
          const Colour& c = colours[k];
          uint16_t want = expected16(layout, c.r, c.g, c.b);
          if (depth == 16 && layout == VEX_RGB565) {
            // Five bits of green widened to six by repeating the top bit.
            const uint32_t g5 = c.g >> 3;
            // The DIB has already lost green's sixth bit: 0x46 becomes 8 and widens to 16, where
            // the direct formula gives 17. Full green, 31, widens to 63.
            want = static_cast<uint16_t>(((c.r >> 3) << 11) | (((g5 << 1) | (g5 >> 4)) << 5) | (c.b >> 3));
          }
          EXPECT_EQ(target.pixels()[(2 * k) * kW + 3 * k + 1], want) << "colour " << k;
        }
        // Everything else is black (the DIB's zero bytes; index 0 of the table is black too).
        EXPECT_EQ(target.pixels()[(kH - 1) * kW + kW - 1], 0);
        EXPECT_EQ(target.pixels()[0], 0);
        DeleteObject(reinterpret_cast<HGDIOBJ>(dib.bitmap));
      }
    }
  }
}

// The 32-bit path is the vector one (plain under VEXFX_NO_SIMD=1): random pictures, widths that leave
// every tail length, against the formula; only the chosen rectangle is written.
TEST(BitBlt, RandomThirtyTwoBitPicturesMatchTheFormulaAndStayInsideTheRectangle) {
  std::mt19937 random(7);
  for (VexPixelLayout layout : {VEX_RGB565, VEX_RGB555}) {
    Dib dib = makeDib(320, 240, 32);
    // The fourth byte of each pixel is random too and must not affect the result.
    for (size_t i = 0; i < 320 * 240 * 4; ++i) dib.bits[i] = static_cast<uint8_t>(random());
    for (int width : {1, 7, 8, 9, 15, 16, 17, 317, 320}) {
      Target target(layout);
      std::fill_n(target.pixels(), 320 * 240, 0xBEEF);
      constexpr int kX = 2, kY = 3, kSrcX = 1, kSrcY = 5, kRows = 6;
      // From x = 2 only 318 columns are left, so the width of 320 is cut at the surface's right
      // edge and the others fit.
      const int copyWidth = std::min(width, 320 - kX);
      ASSERT_TRUE(target.blit(dib.bitmap, kX, kY, width, kRows, kSrcX, kSrcY));
      for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
          uint16_t want = 0xBEEF;
          if (y >= kY && y < kY + kRows && x >= kX && x < kX + copyWidth && x - kX + kSrcX < 320) {
            // The first row copied, surface row 3, comes from picture row 5, which is memory row
            // 234 of this bottom-up DIB.
            const uint8_t* p = rowOf(dib, 320, 240, 32, y - kY + kSrcY) + 4 * (x - kX + kSrcX);
            want = expected16(layout, p[2], p[1], p[0]);
          }
          ASSERT_EQ(target.pixels()[y * 320 + x], want) << "width " << width << " at " << x << ", " << y;
        }
      }
    }
    DeleteObject(reinterpret_cast<HGDIOBJ>(dib.bitmap));
  }
}

// Positions and sizes anywhere in the int range clip to both pictures like small ones, and copy exactly
// the pixels where the rectangle, the surface and the DIB overlap.
TEST(BitBlt, RectanglesAtTheEndsOfTheIntRangeClipToBothPictures) {
  constexpr int kMin = INT_MIN, kMax = INT_MAX;
  // The last case overlaps: source column x - 4 and row y - 4 put the whole 8 x 8 DIB at (4, 4).
  // In the case at kMin + 5 the rectangle does reach surface columns 0 to 3, but their source
  // columns lie near 2147483643, so nothing is copied.
  const struct {
    int x, y, w, h, srcX, srcY;
  } cases[] = {
      {-3, -2, 8, 8, 0, 0},
      {0, 0, 8, 8, 5, 6},
      {15, 15, kMax, kMax, 0, 0},
      {kMax, kMax, 10, 10, 0, 0},
      {0, 0, 10, 10, kMax, kMax},
      {kMin, kMin, 10, 10, 0, 0},
      {0, 0, 10, 10, kMin, kMin},
      {kMin + 5, 0, kMax, 10, 0, 0},
      {-1000000, 0, 2000000, 16, 0, 0},
      {kMin, kMin, kMax, kMax, kMin, kMin},
      {2, 3, kMax, kMax, -2, -1},
  };
  Dib dib = makeDib(8, 8, 32);
  // 37 is odd, so the 256 byte values are all different.
  for (size_t i = 0; i < 8 * 8 * 4; ++i) dib.bits[i] = static_cast<uint8_t>(i * 37 + 11);
  Target target(VEX_RGB565, 16, 16);
  for (const auto& c : cases) {
    std::fill_n(target.pixels(), 16 * 16, 0xBEEF);
    // An empty overlap still counts as success, so this holds for the cases that copy nothing.
    ASSERT_TRUE(target.blit(dib.bitmap, c.x, c.y, c.w, c.h, c.srcX, c.srcY));
    for (int64_t y = 0; y < 16; ++y) {
      for (int64_t x = 0; x < 16; ++x) {
        // Done in 64 bits, because 0 - INT_MIN is 2147483648 and does not fit an int.
        const int64_t i = x - c.x, j = y - c.y, sx = c.srcX + i, sy = c.srcY + j;
        uint16_t want = 0xBEEF;
        if (i >= 0 && i < c.w && j >= 0 && j < c.h && sx >= 0 && sx < 8 && sy >= 0 && sy < 8) {
          const uint8_t* p = rowOf(dib, 8, 8, 32, static_cast<int>(sy)) + 4 * sx;
          want = expected16(VEX_RGB565, p[2], p[1], p[0]);
        }
        ASSERT_EQ(target.pixels()[y * 16 + x], want) << c.x << "," << c.y << " " << c.w << "x" << c.h << " from "
                                                     << c.srcX << "," << c.srcY << " at " << x << "," << y;
      }
    }
  }
  DeleteObject(reinterpret_cast<HGDIOBJ>(dib.bitmap));
}

TEST(BitBlt, RefusesWhatItCannotCopy) {
  Dib dib = makeDib(8, 8, 32);
  Target target(VEX_RGB565, 8, 8);
  HDC dc = nullptr;
  ASSERT_EQ(target.surface->GetDC(&dc), DD_OK);
  HDC empty = CreateCompatibleDC(nullptr);
  EXPECT_FALSE(BitBlt(dc, 0, 0, 8, 8, empty, 0, 0, SRCCOPY));  // no bitmap selected
  SelectObject(empty, reinterpret_cast<HGDIOBJ>(dib.bitmap));
  EXPECT_FALSE(BitBlt(dc, 0, 0, 8, 8, empty, 0, 0, 0x00EE0086));  // not a plain copy
  EXPECT_FALSE(BitBlt(empty, 0, 0, 8, 8, dc, 0, 0, SRCCOPY));     // a surface is no source
  EXPECT_TRUE(BitBlt(dc, 100, 100, 8, 8, empty, 0, 0, SRCCOPY));  // wholly outside: nothing to do
  // Both DCs go before the bitmap, which is still selected into the memory DC until then.
  target.surface->ReleaseDC(dc);
  DeleteDC(empty);
  DeleteObject(reinterpret_cast<HGDIOBJ>(dib.bitmap));
}
