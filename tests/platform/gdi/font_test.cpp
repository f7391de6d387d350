#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tests/platform/gdi/gdi_canvas.h"
#include "vexplatform/notice.h"

namespace vexfx::test {
namespace {

std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Whether fontconfig knows a scalable face of exactly this family (letter case aside): the test's own
// look at what is installed, through fontconfig's listing rather than the matcher under test.
bool familyInstalled(const std::string& family) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_SCALABLE, static_cast<char*>(nullptr));
  FcFontSet* faces = FcFontList(nullptr, pattern, objects);
  bool found = false;
  for (int i = 0; faces != nullptr && i < faces->nfont && !found; ++i) {
    FcChar8* name = nullptr;
    for (int n = 0; FcPatternGetString(faces->fonts[i], FC_FAMILY, n, &name) == FcResultMatch; ++n) {
      found = found || FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family.c_str())) == 0;
    }
  }
  if (faces != nullptr) FcFontSetDestroy(faces);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return found;
}

TEST(FontConfiguration, TheTestRunsSeeTheFacesTheyAreMeantTo) {
  // CTest runs the text tests on the project's faces alone and again with more Japanese faces; each run
  // checks that it sees what it is meant to, so that neither quietly tests the other's machine.
  const char* more = std::getenv("VEXFX_MORE_FONTS");
  const char* ci = std::getenv("CI");
  const bool moreFonts = more != nullptr && std::string(more) == "1";
  for (const char* family : {"Ume P Gothic", "IPAPGothic", "IPAGothic", "Liberation Serif"}) {
    EXPECT_TRUE(familyInstalled(family)) << family;
  }
  int testFaces = 0;
  for (const char* family : {"VL PGothic", "Noto Sans CJK JP", "UmePlus P Gothic"}) {
    testFaces += familyInstalled(family);
  }
  if (!moreFonts) {
    if (std::getenv("FONTCONFIG_FILE") != nullptr) {
      EXPECT_EQ(testFaces, 0);
    }
    return;
  }
  if (testFaces < 3 && !(ci != nullptr && std::string(ci) == "true")) {
    GTEST_SKIP() << "the test-only faces (fonts-vlgothic, fonts-noto-cjk, fonts-umeplus) are not installed";
  }
  EXPECT_EQ(testFaces, 3);
}

struct MatchCase {
  const char* face;
  DWORD charSet;
  int weight;
  const char* family;     // expected
  const char* fileStart;  // how the face's file name begins
  bool boldFace;          // a bold face file was chosen
  bool emboldened;        // strokes are synthesised
};

TEST(FontMatch, WindowsFaceNamesFindTheirStandIns) {
  const MatchCase cases[] = {
      {kPGothicFace, SHIFTJIS_CHARSET, FW_HEAVY, "Ume P Gothic", "ume-pgo4.ttf", false, true},
      {kPGothicFace, SHIFTJIS_CHARSET, FW_NORMAL, "Ume P Gothic", "ume-pgo4.ttf", false, false},
      {"\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E", SHIFTJIS_CHARSET, FW_NORMAL, "IPAGothic", "ipag.ttf",
       false, false},
      {"MS PGothic", SHIFTJIS_CHARSET, FW_NORMAL, "Ume P Gothic", "ume-pgo4.ttf", false, false},
      {"IPAPGothic", SHIFTJIS_CHARSET, FW_HEAVY, "IPAPGothic", "ipagp.ttf", false, true},
      {"Times New Roman", ANSI_CHARSET, FW_HEAVY, "Liberation Serif", "LiberationSerif-Bold", true, false},
      {"times new roman", ANSI_CHARSET, FW_NORMAL, "Liberation Serif", "LiberationSerif-Regular", false, false},
      {"Arial", ANSI_CHARSET, FW_BOLD, "Liberation Sans", "LiberationSans-Bold", true, false},
      {"Arial", ANSI_CHARSET, 600, "Liberation Sans", "LiberationSans-Bold", true, false},
      {"Arial", ANSI_CHARSET, 500, "Liberation Sans", "LiberationSans-Regular", false, false},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(std::string(c.face) + " weight " + std::to_string(c.weight));
    HFONT font = makeFont(24, c.weight, c.charSet, c.face);
    ASSERT_NE(font, nullptr);
    const VexFontInfo info = infoOf(font);
    EXPECT_STREQ(info.family, c.family);
    EXPECT_EQ(baseName(info.file).rfind(c.fileStart, 0), 0u) << info.file;
    EXPECT_EQ(info.faceWeight >= 700, c.boldFace) << info.file;
    EXPECT_EQ(info.emboldened != 0, c.emboldened);
    EXPECT_TRUE(DeleteObject(reinterpret_cast<HGDIOBJ>(font)));
  }
}

TEST(FontMatch, EachWindowsNameIsDrawnInTheFirstInstalledFaceTheAliasTableNames) {
  // Whatever else is installed, and even where another face also calls itself by the family's name
  // (fonts-umeplus gives "UmePlus P Gothic" the second name "Ume P Gothic").
  struct Entry {
    std::string family, fileStart;
  };
  std::vector<std::pair<std::string, std::vector<Entry>>> names;
  VexFontAlias alias{};
  for (int32_t i = 0; vexGetFontAlias(i, &alias); ++i) {
    if (alias.rank == 0) names.push_back({alias.name, {}});
    ASSERT_FALSE(names.empty());
    ASSERT_EQ(alias.rank, static_cast<int32_t>(names.back().second.size()));
    names.back().second.push_back({alias.family, alias.fileStart});
  }
  EXPECT_FALSE(vexGetFontAlias(-1, &alias));
  ASSERT_GE(names.size(), 3u);
  int drawnInTheirFirstFace = 0;
  for (const auto& [name, faces] : names) {
    SCOPED_TRACE(name);
    // The table's names are UTF-8; CreateFontA takes the system code page, so the test passes the ASCII
    // names as they are and the Japanese ones through their CP932 bytes.
    std::string cp932 = name;
    if (name == "ms pゴシック") cp932 = kPGothicFace;
    if (name == "ms ゴシック") cp932 = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";
    if (name == "ms p明朝") cp932 = "\x82\x6C\x82\x72\x20\x82\x6F\x96\xBE\x92\xA9";
    if (name == "ms 明朝") cp932 = "\x82\x6C\x82\x72\x20\x96\xBE\x92\xA9";
    HFONT font = makeFont(19, FW_HEAVY, SHIFTJIS_CHARSET, cp932.c_str());
    const VexFontInfo info = infoOf(font);
    DeleteObject(reinterpret_cast<HGDIOBJ>(font));
    size_t first = 0;
    while (first < faces.size() && !familyInstalled(faces[first].family)) ++first;
    if (first == faces.size()) continue;  // none installed: a stand-in, tested below
    EXPECT_STREQ(info.family, faces[first].family.c_str());
    if (faces[first].fileStart.empty()) continue;
    EXPECT_EQ(baseName(info.file).rfind(faces[first].fileStart, 0), 0u) << info.file;
    drawnInTheirFirstFace += first == 0;
  }
  // The project's packages install the first face of the names the modules use and of the stock font.
  EXPECT_GE(drawnInTheirFirstFace, 4);
}

// The characters text in a Japanese face needs: all kana, the kanji and marks the generators draw, and
// full-width forms.
std::vector<FcChar32> japaneseSample() {
  std::vector<FcChar32> sample;
  for (FcChar32 c = 0x3041; c <= 0x3093; ++c) sample.push_back(c);  // hiragana
  for (FcChar32 c = 0x30A1; c <= 0x30F6; ++c) sample.push_back(c);  // katakana
  for (FcChar32 c : {0x5E74, 0x6708, 0x65E5, 0x706B, 0x6642, 0x5206, 0x79D2, 0x672C, 0x8A9E, 0x3010, 0x3011, 0x30FC,
                     0xFF10, 0xFF21, 0xFF2D, 0xFF33})
    sample.push_back(c);
  return sample;
}

TEST(FontMatch, AnUnknownFaceStandsInWithAFaceThatHasTheCharacterSetsGlyphs) {
  // Which family stands in depends on what is installed; it must have the glyphs the character set
  // needs, and draw them.
  struct Case {
    DWORD charSet;
    std::string text;  // in the character set
  };
  const Case cases[] = {{SHIFTJIS_CHARSET, "\x93\xFA\x96\x7B\x82\xA0\x83\x41"},  // 日本あア
                        {ANSI_CHARSET, "Hello, World"}};
  for (const Case& c : cases) {
    for (const char* face : {"No Such Face At All", "", static_cast<const char*>(nullptr), "\xFF\xFE\x81"}) {
      SCOPED_TRACE(std::string(face != nullptr ? face : "(null)") + " charset " + std::to_string(c.charSet));
      HFONT font = makeFont(19, FW_NORMAL, c.charSet, face);
      ASSERT_NE(font, nullptr);
      const VexFontInfo info = infoOf(font);
      ASSERT_NE(info.file[0], '\0');
      int count = 0;
      FcPattern* query = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(info.file), 0, nullptr, &count);
      ASSERT_NE(query, nullptr) << info.file;
      FcCharSet* characters = nullptr;
      ASSERT_EQ(FcPatternGetCharSet(query, FC_CHARSET, 0, &characters), FcResultMatch);
      std::vector<FcChar32> needed = c.charSet == SHIFTJIS_CHARSET ? japaneseSample() : std::vector<FcChar32>{};
      for (FcChar32 ch = 0x20; ch < 0x7F; ++ch) needed.push_back(ch);
      for (FcChar32 ch : needed)
        EXPECT_TRUE(FcCharSetHasChar(characters, ch)) << info.family << " U+" << std::hex << ch;
      FcPatternDestroy(query);
      Canvas canvas;
      canvas.draw(font, 10, 10, c.text);
      EXPECT_GT(canvas.ink(0).count, 40) << info.family;
      DeleteObject(reinterpret_cast<HGDIOBJ>(font));
    }
  }
}

TEST(FontMatch, AFaceThatIsNotInstalledIsNamedOnceWithTheFaceStandingInForIt) {
  std::vector<std::string> notices;
  vexSetNoticeHandler(
      [](void* into, const char* message) { static_cast<std::vector<std::string>*>(into)->push_back(message); },
      &notices);
  for (int i = 0; i < 3; ++i) {
    for (DWORD weight : {FW_NORMAL, FW_HEAVY}) {
      DeleteObject(reinterpret_cast<HGDIOBJ>(makeFont(19, weight, SHIFTJIS_CHARSET, "Notice Test Face")));
    }
  }
  // Installed faces and their Windows names say nothing.
  for (const char* face : {kPGothicFace, "Times New Roman", "IPAPGothic", "Liberation Sans"}) {
    DeleteObject(reinterpret_cast<HGDIOBJ>(makeFont(19, FW_HEAVY, SHIFTJIS_CHARSET, face)));
  }
  vexSetNoticeHandler(nullptr, nullptr);
  DeleteObject(reinterpret_cast<HGDIOBJ>(makeFont(19, FW_NORMAL, SHIFTJIS_CHARSET, "Another Missing Face")));
  ASSERT_GE(notices.size(), 1u);
  HFONT font = makeFont(19, FW_NORMAL, SHIFTJIS_CHARSET, "Notice Test Face");
  const VexFontInfo info = infoOf(font);
  DeleteObject(reinterpret_cast<HGDIOBJ>(font));
  // One line per face that stands in (a heavy request may find another file of the family).
  EXPECT_LE(notices.size(), 2u);
  for (const std::string& notice : notices) {
    EXPECT_NE(notice.find("\"Notice Test Face\" is not installed"), std::string::npos) << notice;
    EXPECT_EQ(notice.find('\n'), std::string::npos);
  }
  EXPECT_NE(notices[0].find(std::string("\"") + info.family + "\" (" + info.file + ") stands in"), std::string::npos)
      << notices[0];
}

// Letters reaching the highest and lowest in each face.
struct HeightCase {
  const char* face;
  DWORD charSet;
  const char* text;
  bool cellIsEm;  // the face's usWinAscent + usWinDescent is its em, as in the Windows gothic faces
};
const char* const kJapaneseHeightText = "\x81\x79gjpy|\x93\xFA\x96\x7B\x8C\xEA\x81\x7A";  // 【gjpy|日本語】
const HeightCase kHeightCases[] = {
    {kPGothicFace, SHIFTJIS_CHARSET, kJapaneseHeightText, true},  // Ume P Gothic
    {"IPAPGothic", SHIFTJIS_CHARSET, kJapaneseHeightText, false},
    {"Times New Roman", ANSI_CHARSET, "\xC1\xC9gjpy|()[]\xC5", false},  // ÁÉgjpy|()[]Å
};

TEST(FontHeight, APositiveHeightIsTheCellAndTheInkStaysInIt) {
  for (const HeightCase& c : kHeightCases) {
    for (int height : {12, 14, 19, 24, 40}) {
      SCOPED_TRACE(std::string(c.face) + " at " + std::to_string(height));
      HFONT font = makeFont(height, FW_HEAVY, c.charSet, c.face);
      const VexFontInfo info = infoOf(font);
      EXPECT_EQ(info.cellHeight, height);
      EXPECT_EQ(info.ascent + info.descent, height);
      // The em is the cell, or smaller than it and keeping its fraction.
      if (c.cellIsEm) {
        EXPECT_EQ(info.emHeight, height);
      } else {
        EXPECT_LT(info.emHeight, height);
        EXPECT_GT(info.emHeight, 0.8 * height);
        EXPECT_NE(info.emHeight, std::floor(info.emHeight));
      }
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
    Canvas byEm, byCell;
    byEm.draw(em, 10, 10, c.text);
    byCell.draw(cell, 10, 10, c.text);
    const Ink a = byEm.ink(0), b = byCell.ink(0);
    if (c.cellIsEm) {
      // The two heights are one size.
      EXPECT_EQ(emInfo.cellHeight, 19);
      EXPECT_EQ(byEm.pixels(), byCell.pixels());
    } else {
      EXPECT_GT(emInfo.cellHeight, 19);
      EXPECT_GT(a.bottom - a.top, b.bottom - b.top);
      EXPECT_GT(a.right - a.left, b.right - b.left);
    }
    DeleteObject(reinterpret_cast<HGDIOBJ>(em));
    DeleteObject(reinterpret_cast<HGDIOBJ>(cell));
  }
}

// Heights beyond what any frame could show are made at the largest height, with their sign: a cell of
// INT_MAX or an em of INT_MIN pixels would overflow the metrics and FreeType's size limit.
TEST(FontHeight, AnAbsurdHeightIsMadeAtTheLargestOne) {
  constexpr int kLargest = 4096;
  const struct {
    int asked, madeAt;
  } cases[] = {{INT_MAX, kLargest}, {100000, kLargest}, {INT_MIN, -kLargest}, {-kLargest - 1, -kLargest}};
  HFONT ordinary = makeFont(40, FW_NORMAL, ANSI_CHARSET, "Times New Roman");
  const int ordinaryWidth = vexTextWidthA(ordinary, "Hi", 2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    HFONT asked = makeFont(c.asked, FW_NORMAL, ANSI_CHARSET, "Times New Roman");
    HFONT largest = makeFont(c.madeAt, FW_NORMAL, ANSI_CHARSET, "Times New Roman");
    const VexFontInfo got = infoOf(asked), want = infoOf(largest);
    EXPECT_EQ(got.emHeight, want.emHeight);
    EXPECT_EQ(got.cellHeight, want.cellHeight);
    EXPECT_EQ(got.ascent, want.ascent);
    EXPECT_EQ(got.descent, want.descent);
    EXPECT_GE(got.cellHeight, kLargest);
    EXPECT_LE(got.cellHeight, 2 * kLargest);
    EXPECT_EQ(got.ascent + got.descent, got.cellHeight);
    const int width = vexTextWidthA(asked, "Hi", 2);
    EXPECT_EQ(width, vexTextWidthA(largest, "Hi", 2));
    EXPECT_GT(width, 50 * ordinaryWidth);
    DeleteObject(reinterpret_cast<HGDIOBJ>(asked));
    DeleteObject(reinterpret_cast<HGDIOBJ>(largest));
  }
  DeleteObject(reinterpret_cast<HGDIOBJ>(ordinary));
}

TEST(FontWeight, HeavyTextIsDarkerThanNormal) {
  // Emboldening (Ume P Gothic and IPAPGothic have no bold face) and the bold face (Liberation Serif) both add ink.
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
