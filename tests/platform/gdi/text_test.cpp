#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/gdi/gdi_canvas.h"
#include "tests/support/test_host.h"

namespace vexfx::test {
namespace {

struct Fonts : ::testing::Test {
  HFONT gothic = makeFont(19, FW_HEAVY, SHIFTJIS_CHARSET, kPGothicFace);
  HFONT roman = makeFont(24, FW_HEAVY, ANSI_CHARSET, "Times New Roman");
  ~Fonts() override {
    DeleteObject(reinterpret_cast<HGDIOBJ>(gothic));
    DeleteObject(reinterpret_cast<HGDIOBJ>(roman));
  }
  int width(HFONT font, const std::string& text) const {
    return vexTextWidthA(font, text.data(), static_cast<int32_t>(text.size()));
  }
};

const std::string kMixed = "News \x83\x6A\x83\x85\x81\x5B\x83\x58 12:34";  // News ニュース 12:34

TEST_F(Fonts, CentredTextIsTheLeftAlignedTextMovedByHalfItsWidth) {
  for (HFONT font : {gothic, roman}) {
    for (const std::string& text : {kMixed, std::string("i"), std::string("Wide line of text WWW")}) {
      Canvas centred, left;
      centred.draw(font, 160, 30, text, 0xFFFFFF, TA_CENTER);
      left.draw(font, 160 - width(font, text) / 2, 30, text, 0xFFFFFF, TA_LEFT);
      EXPECT_EQ(centred.pixels(), left.pixels()) << text;
      const Ink ink = centred.ink(0);
      EXPECT_NEAR((ink.left + ink.right) / 2.0, 160.0, 3.0) << text;
    }
  }
}

TEST_F(Fonts, FullCoverageIsTheTextColourInBothLayouts) {
  for (VexPixelLayout layout : {VEX_RGB565, VEX_RGB555}) {
    Canvas canvas(layout);
    canvas.draw(roman, 10, 10, "HHHH", 0x0484B4);
    const uint16_t expected = layout == VEX_RGB565 ? static_cast<uint16_t>((180 >> 3) << 11 | (132 >> 2) << 5 | 4 >> 3)
                                                   : static_cast<uint16_t>((180 >> 3) << 10 | (132 >> 3) << 5 | 4 >> 3);
    int exact = 0;
    for (int y = 0; y < 240; ++y) {
      for (int x = 0; x < 320; ++x) exact += canvas.at(x, y) == expected;
    }
    EXPECT_GT(exact, 100);  // the stems of four H
  }
}

TEST_F(Fonts, ATransparentBackgroundLeavesUncoveredPixelsAsTheyWere) {
  // Where the text on black has no ink, the same text over a random picture must change nothing.
  Canvas mask;
  mask.draw(gothic, 20, 100, kMixed);
  Canvas canvas;
  const std::vector<uint16_t> before = randomPixels(320 * 240, 7);
  std::copy(before.begin(), before.end(), vexSurfacePixels(canvas.surface(), nullptr, nullptr));
  canvas.draw(gothic, 20, 100, kMixed, 0xFFFFFF, TA_LEFT, TRANSPARENT);
  const auto inked = mask.pixels(), after = canvas.pixels();
  int changed = 0;
  for (size_t i = 0; i < after.size(); ++i) {
    if (inked[i] == 0) {
      ASSERT_EQ(after[i], before[i]) << "pixel " << i % 320 << "," << i / 320;
    } else {
      changed += after[i] != before[i];
    }
  }
  EXPECT_GT(changed, 100);
}

TEST_F(Fonts, AnOpaqueBackgroundFillsExactlyTheTextCells) {
  const COLORREF blue = 0xFF0000;
  Canvas canvas;
  canvas.fill(0x1234);
  canvas.draw(gothic, 30, 40, kMixed, 0xFFFFFF, TA_LEFT, OPAQUE, blue);
  const uint16_t bluePixel = packPixel(VEX_RGB565, 0, 0, 31);
  const int right = 30 + width(gothic, kMixed), bottom = 40 + 19;
  int filled = 0;
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      const bool inCell = x >= 30 && x < right && y >= 40 && y < bottom;
      if (!inCell) {
        ASSERT_EQ(canvas.at(x, y), 0x1234) << x << "," << y;
      }
      filled += inCell && canvas.at(x, y) == bluePixel;
    }
  }
  EXPECT_GT(filled, (right - 30) * 19 / 2);
}

TEST_F(Fonts, TextIsClippedToTheSurface) {
  // Text hanging over any edge draws the part of it that falls inside, no more.
  const std::string text = "Clipped " + kMixed;
  Canvas whole(VEX_RGB565, 800, 480);  // room for all of it
  whole.draw(gothic, 200, 200, text);
  for (auto [x, y] : {std::pair{-40, -7}, {250, 230}, {-500, 10}, {400, 10}, {10, -30}, {10, 300}}) {
    Canvas clipped;
    clipped.draw(gothic, x, y, text);
    for (int cy = 0; cy < 240; ++cy) {
      for (int cx = 0; cx < 320; ++cx) {
        const int wx = cx - x + 200, wy = cy - y + 200;
        const bool inWhole = wx >= 0 && wx < 800 && wy >= 0 && wy < 480;
        ASSERT_EQ(clipped.at(cx, cy), inWhole ? whole.at(wx, wy) : 0) << x << "," << y << " at " << cx << "," << cy;
      }
    }
  }
}

TEST_F(Fonts, TextAtTheEndsOfTheIntRangeDrawsNothingAndDoesNotOverflow) {
  // Every alignment moves the point by the text's width or the font's height, which at INT_MIN or
  // INT_MAX leaves the int range; none of it may wrap round into the surface. (Under UBSan the
  // arithmetic itself is checked too.)
  const std::string text = "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW " + kMixed;
  const int far[] = {INT_MIN, INT_MIN + 1, INT_MIN + 100, -1000000000, 1000000000, INT_MAX - 100, INT_MAX - 1, INT_MAX};
  const UINT aligns[] = {TA_LEFT,        TA_CENTER, 2 /* TA_RIGHT */, 8 /* TA_BOTTOM */, 24 /* TA_BASELINE */,
                         TA_CENTER | 24, 2 | 8};
  for (HFONT font : {gothic, roman}) {
    for (const UINT align : aligns) {
      for (const int a : far) {
        for (const auto& [x, y] : {std::pair{a, 10}, std::pair{10, a}, std::pair{a, a}, std::pair{a, ~a}}) {
          for (const int mode : {TRANSPARENT, OPAQUE}) {
            Canvas canvas;
            canvas.draw(font, x, y, text, 0xFFFFFF, align, mode, 0x00FF00);
            ASSERT_TRUE(canvas.ink(0).empty()) << "x " << x << " y " << y << " align " << align << " mode " << mode;
          }
        }
      }
    }
  }
  // Near the surface the same text still draws, so the loop above did not pass by drawing nothing ever.
  Canvas near;
  near.draw(roman, 330, 10, text, 0xFFFFFF, 2 /* TA_RIGHT */, OPAQUE, 0x00FF00);
  EXPECT_GT(near.ink(0).count, 1000);
}

TEST_F(Fonts, AnInvalidByteDrawsAReplacementAndTheTextGoesOn) {
  const int a = width(gothic, "A"), b = width(gothic, " B");
  for (const std::string& bad : {std::string("\x80"), std::string("\xFD"), std::string("\x82"), std::string("\xA0")}) {
    SCOPED_TRACE(static_cast<int>(static_cast<uint8_t>(bad[0])));
    const int replacement = width(gothic, bad);
    EXPECT_GT(replacement, 0);
    // A lead byte whose next byte cannot trail it stands alone, and the next byte is read afresh.
    EXPECT_EQ(width(gothic, "A" + bad + " B"), a + replacement + b);
    Canvas withBad, prefix;
    withBad.draw(gothic, 10, 10, "A" + bad + " B");
    prefix.draw(gothic, 10, 10, "A" + bad);
    EXPECT_GT(withBad.ink(0).right, prefix.ink(0).right);  // the B is there
    EXPECT_GT(withBad.ink(0).count, prefix.ink(0).count);
  }
  // A valid double-byte character is one glyph, not two; an unassigned pair is one replacement.
  EXPECT_EQ(width(gothic, "\x93\xFA"), width(gothic, "\x93\xFA\x93\xFA") / 2);
  EXPECT_EQ(width(gothic, "\x82\x42"), width(gothic, "\x80"));
}

TEST_F(Fonts, ADCWithoutAFontDrawsJapaneseInTheStockFont) {
  Canvas canvas;
  canvas.draw(nullptr, 0, 0, "\x82\xB1\x82\xCC\x8A\xC2\x8B\xAB", 0x0484B4, TA_LEFT, OPAQUE, 0);  // この環境
  const Ink ink = canvas.ink(0);
  EXPECT_GT(ink.count, 40);
  EXPECT_LE(ink.bottom, 16);
}

TEST_F(Fonts, EachCharacterIsRasterisedOnceAndThenReused) {
  HFONT font = makeFont(17, FW_NORMAL, SHIFTJIS_CHARSET, kPGothicFace);
  const std::string text = "abcabc \x93\xFA\x93\xFA\x80";  // a, b, c, space, 日 and one replacement
  Canvas first, second;
  first.draw(font, 0, 0, text);
  EXPECT_EQ(infoOf(font).cachedGlyphs, 6);
  second.draw(font, 0, 0, text);
  EXPECT_EQ(infoOf(font).cachedGlyphs, 6);
  EXPECT_EQ(first.pixels(), second.pixels());
  DeleteObject(reinterpret_cast<HGDIOBJ>(font));
}

TEST_F(Fonts, TextOutRefusesWhatItCannotDraw) {
  EXPECT_FALSE(TextOutA(nullptr, 0, 0, "x", 1));
  Canvas canvas;
  HDC dc = nullptr;
  ASSERT_EQ(canvas.surface()->GetDC(&dc), DD_OK);
  EXPECT_FALSE(TextOutA(dc, 0, 0, nullptr, 3));
  EXPECT_FALSE(TextOutA(dc, 0, 0, "x", -1));
  EXPECT_TRUE(TextOutA(dc, 0, 0, "x", 0));
  canvas.surface()->ReleaseDC(dc);
  EXPECT_TRUE(canvas.ink(0).empty());
}

// A deleted font or bitmap is an unknown handle from then on, even once a new one takes its memory; and
// SelectObject hands back the handle of what it replaced.
TEST_F(Fonts, ADeletedFontOrBitmapIsRefusedAndSelectObjectReturnsThePreviousHandle) {
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 8, 8, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  const std::function<HGDIOBJ()> makers[] = {
      [] { return reinterpret_cast<HGDIOBJ>(makeFont(20, FW_NORMAL, ANSI_CHARSET, "Arial")); },
      [&] {
        void* bits = nullptr;
        return reinterpret_cast<HGDIOBJ>(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
      },
  };
  for (const auto& make : makers) {
    HGDIOBJ first = make();
    HGDIOBJ second = make();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    HDC memory = CreateCompatibleDC(nullptr);
    EXPECT_EQ(SelectObject(memory, first), nullptr);
    EXPECT_EQ(SelectObject(memory, second), first);
    EXPECT_EQ(SelectObject(memory, first), second);
    EXPECT_TRUE(DeleteObject(second));
    HGDIOBJ next = make();  // may well take the freed memory
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, second);
    EXPECT_EQ(SelectObject(memory, second), nullptr);
    EXPECT_FALSE(DeleteObject(second));
    EXPECT_EQ(SelectObject(memory, next), first);
    EXPECT_TRUE(DeleteDC(memory));
    EXPECT_TRUE(DeleteObject(first));
    EXPECT_TRUE(DeleteObject(next));
  }
  EXPECT_FALSE(DeleteObject(reinterpret_cast<HGDIOBJ>(uintptr_t{1} << 40)));
}

// DeleteObject looks through every live DC for the object, those of other threads too, so it must never
// read a DC's selection while that DC's thread is changing it: here one thread keeps swapping two fonts in
// its DC while another makes and deletes bitmaps (the ThreadSanitizer build sees a SelectObject that
// writes outside the platform's lock).
TEST_F(Fonts, DeleteObjectOnOneThreadWhileAnotherSelectsFonts) {
  HGDIOBJ fonts[2] = {reinterpret_cast<HGDIOBJ>(gothic), reinterpret_cast<HGDIOBJ>(roman)};
  std::atomic<bool> done{false};
  std::thread other([&] {
    HDC memory = CreateCompatibleDC(nullptr);
    for (int i = 0; !done.load(std::memory_order_relaxed); ++i) SelectObject(memory, fonts[i & 1]);
    DeleteDC(memory);
  });
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 1, 1, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  int deletedBitmaps = 0;
  for (int round = 0; round < 4000; ++round) {
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (DeleteObject(reinterpret_cast<HGDIOBJ>(bitmap))) ++deletedBitmaps;
  }
  done.store(true, std::memory_order_relaxed);
  other.join();
  EXPECT_EQ(deletedBitmaps, 4000);
}

// A DC that went away, with its surface or by DeleteDC, is an unknown handle from then on, even once a new
// DC or surface takes its memory; and the font that was selected into it can be deleted.
TEST_F(Fonts, AStaleDCIsRefusedAndLetsGoOfItsFont) {
  IDirectDraw* dd = nullptr;
  ASSERT_EQ(vexCreateDirectDraw(VEX_RGB565, &dd), DD_OK);
  DDSURFACEDESC desc = vexSystemMemorySurfaceDesc(64, 32);
  const std::function<HDC(HFONT)> ways[] = {
      [&](HFONT font) {  // the surface is released while its DC is out
        IDirectDrawSurface* surface = nullptr;
        EXPECT_EQ(dd->CreateSurface(&desc, &surface, nullptr), DD_OK);
        HDC dc = nullptr;
        EXPECT_EQ(surface->GetDC(&dc), DD_OK);
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(font));
        EXPECT_EQ(surface->Release(), 0u);
        return dc;
      },
      [&](HFONT font) {  // a memory DC is deleted
        HDC dc = CreateCompatibleDC(nullptr);
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(font));
        EXPECT_TRUE(DeleteDC(dc));
        return dc;
      },
  };
  for (const auto& way : ways) {
    HFONT font = makeFont(20, FW_NORMAL, ANSI_CHARSET, "Arial");
    HDC stale = way(font);
    // What comes next may well take the freed memory.
    IDirectDrawSurface* next = nullptr;
    ASSERT_EQ(dd->CreateSurface(&desc, &next, nullptr), DD_OK);
    HDC live = nullptr;
    ASSERT_EQ(next->GetDC(&live), DD_OK);
    HDC memory = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 64, 32, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    SelectObject(memory, reinterpret_cast<HGDIOBJ>(bitmap));
    EXPECT_NE(live, stale);
    EXPECT_NE(memory, stale);
    EXPECT_TRUE(BitBlt(live, 0, 0, 64, 32, memory, 0, 0, SRCCOPY));
    EXPECT_FALSE(BitBlt(stale, 0, 0, 64, 32, memory, 0, 0, SRCCOPY));
    EXPECT_FALSE(BitBlt(live, 0, 0, 64, 32, stale, 0, 0, SRCCOPY));
    EXPECT_EQ(SetTextColor(stale, 0xFFFFFF), CLR_INVALID);
    EXPECT_FALSE(TextOutA(stale, 0, 0, "hello", 5));
    EXPECT_FALSE(DeleteDC(stale));
    EXPECT_EQ(next->ReleaseDC(stale), DDERR_NODC);
    EXPECT_EQ(next->ReleaseDC(live), DD_OK);
    EXPECT_TRUE(DeleteDC(memory));
    EXPECT_TRUE(DeleteObject(reinterpret_cast<HGDIOBJ>(bitmap)));
    EXPECT_TRUE(DeleteObject(reinterpret_cast<HGDIOBJ>(font)));
    next->Release();
  }
  dd->Release();
}

}  // namespace
}  // namespace vexfx::test
