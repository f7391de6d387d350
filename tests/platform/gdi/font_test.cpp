#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/platform/gdi/gdi_canvas.h"

namespace vexfx::test {
namespace {

struct MatchCase {
  const char* face;
  DWORD charSet;
  int weight;
  const char* family;  // expected
  bool boldFace;       // a bold face file was chosen
  bool emboldened;     // strokes are synthesised
};

TEST(FontMatch, WindowsFaceNamesFindTheirStandIns) {
  const MatchCase cases[] = {
      {kPGothicFace, SHIFTJIS_CHARSET, FW_HEAVY, "IPAPGothic", false, true},
      {kPGothicFace, SHIFTJIS_CHARSET, FW_NORMAL, "IPAPGothic", false, false},
      {"\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E", SHIFTJIS_CHARSET, FW_NORMAL, "IPAGothic", false, false},
      {"MS PGothic", SHIFTJIS_CHARSET, FW_NORMAL, "IPAPGothic", false, false},
      {"Times New Roman", ANSI_CHARSET, FW_HEAVY, "Liberation Serif", true, false},
      {"times new roman", ANSI_CHARSET, FW_NORMAL, "Liberation Serif", false, false},
      {"Arial", ANSI_CHARSET, FW_BOLD, "Liberation Sans", true, false},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(std::string(c.face) + " weight " + std::to_string(c.weight));
    HFONT font = makeFont(24, c.weight, c.charSet, c.face);
    ASSERT_NE(font, nullptr);
    const VexFontInfo info = infoOf(font);
    EXPECT_STREQ(info.family, c.family);
    EXPECT_EQ(info.faceWeight >= 700, c.boldFace) << info.file;
    EXPECT_EQ(info.emboldened != 0, c.emboldened);
    EXPECT_TRUE(DeleteObject(reinterpret_cast<HGDIOBJ>(font)));
  }
}

TEST(FontMatch, AnUnknownFaceStillDrawsInTheBestAvailableFace) {
  // A Japanese request for a face that does not exist still finds a face with Japanese glyphs.
  for (const char* face : {"No Such Face At All", "", static_cast<const char*>(nullptr), "\xFF\xFE\x81"}) {
    HFONT font = makeFont(19, FW_NORMAL, SHIFTJIS_CHARSET, face);
    ASSERT_NE(font, nullptr);
    EXPECT_NE(std::string(infoOf(font).family).find("IPA"), std::string::npos);
    Canvas canvas;
    canvas.draw(font, 10, 10, "\x93\xFA\x96\x7B");  // 日本
    EXPECT_FALSE(canvas.ink(0).empty());
    DeleteObject(reinterpret_cast<HGDIOBJ>(font));
  }
}

// Letters reaching the highest and lowest in each face.
struct HeightCase {
  const char* face;
  DWORD charSet;
  const char* text;
};
const HeightCase kHeightCases[] = {
    {kPGothicFace, SHIFTJIS_CHARSET, "\x81\x79gjpy|\x93\xFA\x96\x7B\x8C\xEA\x81\x7A"},  // 【gjpy|日本語】
    {"Times New Roman", ANSI_CHARSET, "\xC1\xC9gjpy|()[]\xC5"},                         // ÁÉgjpy|()[]Å
};

TEST(FontHeight, APositiveHeightIsTheCellAndTheInkStaysInIt) {
  for (const HeightCase& c : kHeightCases) {
    for (int height : {12, 14, 19, 24, 40}) {
      SCOPED_TRACE(std::string(c.face) + " at " + std::to_string(height));
      HFONT font = makeFont(height, FW_HEAVY, c.charSet, c.face);
      const VexFontInfo info = infoOf(font);
      EXPECT_EQ(info.cellHeight, height);
      EXPECT_EQ(info.ascent + info.descent, height);
      // The em is smaller than the cell and keeps its fraction.
      EXPECT_LT(info.emHeight, height);
      EXPECT_GT(info.emHeight, 0.8 * height);
      EXPECT_NE(info.emHeight, std::floor(info.emHeight));
      Canvas canvas;
      const int top = 50;
      canvas.draw(font, 10, top, c.text);
      const Ink ink = canvas.ink(0);
      EXPECT_GE(ink.top, top);
      EXPECT_LE(ink.bottom, top + height);
      EXPECT_GE(ink.bottom - ink.top, height * 3 / 4);  // the glyphs fill most of the cell
      DeleteObject(reinterpret_cast<HGDIOBJ>(font));
    }
  }
}

TEST(FontHeight, ANegativeHeightIsTheEm) {
  for (const HeightCase& c : kHeightCases) {
    SCOPED_TRACE(c.face);
    HFONT em = makeFont(-19, FW_NORMAL, c.charSet, c.face);
    HFONT cell = makeFont(19, FW_NORMAL, c.charSet, c.face);
    const VexFontInfo emInfo = infoOf(em);
    EXPECT_EQ(emInfo.emHeight, 19.0);
    EXPECT_GT(emInfo.cellHeight, 19);
    Canvas byEm, byCell;
    byEm.draw(em, 10, 10, c.text);
    byCell.draw(cell, 10, 10, c.text);
    const Ink a = byEm.ink(0), b = byCell.ink(0);
    EXPECT_GT(a.bottom - a.top, b.bottom - b.top);
    EXPECT_GT(a.right - a.left, b.right - b.left);
    DeleteObject(reinterpret_cast<HGDIOBJ>(em));
    DeleteObject(reinterpret_cast<HGDIOBJ>(cell));
  }
}

TEST(FontWeight, HeavyTextIsDarkerThanNormal) {
  // Emboldening (IPAPGothic has no bold face) and the bold face (Liberation Serif) both add ink.
  for (const HeightCase& c : kHeightCases) {
    SCOPED_TRACE(c.face);
    HFONT heavy = makeFont(24, FW_HEAVY, c.charSet, c.face);
    HFONT normal = makeFont(24, FW_NORMAL, c.charSet, c.face);
    Canvas a, b;
    a.draw(heavy, 10, 10, c.text);
    b.draw(normal, 10, 10, c.text);
    EXPECT_GT(a.ink(0).count, b.ink(0).count * 11 / 10);
    DeleteObject(reinterpret_cast<HGDIOBJ>(heavy));
    DeleteObject(reinterpret_cast<HGDIOBJ>(normal));
  }
}

}  // namespace
}  // namespace vexfx::test
