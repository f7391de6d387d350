// Shared by the generator tests: expected frames drawn straight through the platform's GDI, reference
// pictures kept as PNG with a tolerant comparison, and a private current directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vexplatform/ddraw.h"
#include "vexplatform/gdi.h"

namespace vexfx::test {

// "ＭＳ Ｐゴシック" in CP932.
inline constexpr const char* kPGothicFace = "\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E";

struct TextLook {
  int height;
  DWORD charSet;
  const char* face;
  COLORREF colour;
  UINT align;
  int x, y;
};

// A black frame of 320 x 240 with `text` drawn on it as a generator draws it (heavy weight,
// transparent background).
std::vector<uint16_t> expectedFrame(VexPixelLayout layout, const TextLook& look, const std::string& text);

// The rows and columns holding anything but black.
struct InkBox {
  int left = 0, top = 0, right = 0, bottom = 0, count = 0;
};
InkBox inkOf(const std::vector<uint16_t>& frame, uint32_t width = 320);

// Compares a frame with the PNG tests/fixtures/<name>.png. A pixel matches when a pixel of the
// reference within one pixel of it has nearly its colour (hinting may move an edge by a pixel), and
// the other way round; a few unmatched pixels are allowed. With VEXFX_UPDATE_FIXTURES=1 the fixture is
// written instead. On a mismatch both pictures are saved beside the test for a look.
::testing::AssertionResult matchesReference(const std::string& name, const std::vector<uint16_t>& frame,
                                            VexPixelLayout layout);
// The same comparison of two frames; the number of pixels of either without a match in the other.
int unmatchedPixels(const std::vector<uint8_t>& rgbA, const std::vector<uint8_t>& rgbB);
std::vector<uint8_t> toRgb(const std::vector<uint16_t>& frame, VexPixelLayout layout);

// Makes a fresh temporary directory the current one, and goes back and removes it at the end.
class TempWorkDir {
 public:
  TempWorkDir();
  ~TempWorkDir();
  TempWorkDir(const TempWorkDir&) = delete;
  TempWorkDir& operator=(const TempWorkDir&) = delete;
  const std::string& path() const { return path_; }
  void write(const std::string& name, const std::string& bytes) const;

 private:
  std::string path_;
  std::string previous_;
};

}  // namespace vexfx::test
