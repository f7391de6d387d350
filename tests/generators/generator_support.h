// Shared by the generator tests: expected frames drawn straight through the platform's GDI, the tolerance
// their reference pictures are compared with, and a private current directory.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "tests/support/picture.h"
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
// transparent background). A wider frame shows what would run past the right edge of the real one.
std::vector<uint16_t> expectedFrame(VexPixelLayout layout, const TextLook& look, const std::string& text,
                                    uint32_t width = 320);

// The advance of each text in the look's font: where the pen ends, less the look's x.
std::vector<int32_t> textWidthsIn(const TextLook& look, const std::vector<std::string>& texts);

// The rows and columns holding anything but black.
struct InkBox {
  int left = 0, top = 0, right = 0, bottom = 0, count = 0;
};
InkBox inkOf(const std::vector<uint16_t>& frame, uint32_t width = 320);

// Text against its reference picture: a pixel matches when a pixel of the other picture within one pixel
// of it has nearly its colour (hinting may move an edge by a pixel), looked for both ways; up to 1% of
// the reference's inked pixels, and never fewer than 4, may go without a match.
inline constexpr PictureTolerance kTextTolerance{24, 1, 0.01, true, 4};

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

// Fixes the time zone (TZ) and the calendar time the platform reports while alive; puts both back at the
// end, including a zone changed with setZone meanwhile.
class FixedCalendar {
 public:
  FixedCalendar(const char* zone, time_t now);
  ~FixedCalendar();
  FixedCalendar(const FixedCalendar&) = delete;
  FixedCalendar& operator=(const FixedCalendar&) = delete;
  void setTime(time_t now) { now_ = now; }
  static void setZone(const char* zone);

 private:
  time_t now_;
  bool hadTz_ = false;
  std::string previousTz_;
};

}  // namespace vexfx::test
