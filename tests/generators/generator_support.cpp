/*
 * Draws text through GDI onto a system-memory surface and hands back the pixels, so a test can
 * compare a module's output with them or measure their ink. Text widths are measured with a font
 * built from the same look, so they fit the drawn frames. Two guard objects change process-wide
 * state, the current directory and the time zone with its clock, and put it back when destroyed.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/generators/generator_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/test_host.h"
#include "vexplatform/calendar.h"
#include "vexplatform/fontinfo.h"

namespace vexfx::test {

namespace {

// The caller owns the font and must pass it to DeleteObject.
HFONT fontOf(const TextLook& look) {
  return CreateFontA(look.height, 0, 0, 0, FW_HEAVY, 0, 0, 0, look.charSet, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                     DEFAULT_QUALITY, VARIABLE_PITCH, look.face);
}

}  // namespace

std::vector<uint16_t> expectedFrame(VexPixelLayout layout, const TextLook& look, const std::string& text,
                                    uint32_t width) {
  IDirectDraw* dd = nullptr;
  vexCreateDirectDraw(layout, &dd);
  DDSURFACEDESC desc = vexSystemMemorySurfaceDesc(width, 240);
  IDirectDrawSurface* surface = nullptr;
  dd->CreateSurface(&desc, &surface, nullptr);
  uint16_t* pixels = vexSurfacePixels(surface, nullptr, nullptr);
  std::fill(pixels, pixels + width * 240, 0);
  HFONT font = fontOf(look);
  HDC dc = nullptr;
  surface->GetDC(&dc);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, look.colour);
  SetTextAlign(dc, look.align);
  SelectObject(dc, reinterpret_cast<HGDIOBJ>(font));
  TextOutA(dc, look.x, look.y, text.data(), static_cast<int>(text.size()));
  surface->ReleaseDC(dc);
  // Copied out while the surface still exists, since the pixel pointer belongs to it.
  std::vector<uint16_t> frame(pixels, pixels + width * 240);
  DeleteObject(reinterpret_cast<HGDIOBJ>(font));
  surface->Release();
  dd->Release();
  return frame;
}

std::vector<int32_t> textWidthsIn(const TextLook& look, const std::vector<std::string>& texts) {
  HFONT font = fontOf(look);
  std::vector<int32_t> widths;
  for (const std::string& text : texts) {
    widths.push_back(vexTextWidthA(font, text.data(), static_cast<int32_t>(text.size())));
  }
  DeleteObject(reinterpret_cast<HGDIOBJ>(font));
  return widths;
}

// Right and bottom are exclusive: a lone inked pixel at index 645 with width 320 is x 5, y 2,
// giving left 5, top 2, right 6, bottom 3, count 1. A black frame gives all zeros instead of the
// huge starting left and top.
InkBox inkOf(const std::vector<uint16_t>& frame, uint32_t width) {
  InkBox box{1 << 30, 1 << 30, 0, 0, 0};
  for (size_t i = 0; i < frame.size(); ++i) {
    if (frame[i] == 0) continue;
    const int x = static_cast<int>(i % width), y = static_cast<int>(i / width);
    box.left = std::min(box.left, x), box.right = std::max(box.right, x + 1);
    box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y + 1);
    ++box.count;
  }
  return box.count > 0 ? box : InkBox{};
}

TempWorkDir::TempWorkDir() {
  // A writable array, because mkdtemp replaces the X's in place.
  char pattern[] = "/tmp/vexfx-workdir-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = made;
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path_);
}

TempWorkDir::~TempWorkDir() {
  // The error_code overloads keep a failed cleanup from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void TempWorkDir::write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(path_ + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

FixedCalendar::FixedCalendar(const char* zone, time_t now) : now_(now) {
  if (const char* tz = std::getenv("TZ")) {
    hadTz_ = true;
    // Copied into a string, as setenv may invalidate the pointer from getenv.
    previousTz_ = tz;
  }
  setZone(zone);
  // The source reads now_ through its address on each call, so setTime needs no new registration.
  vexSetCalendarTimeSource([](void* self) { return *static_cast<time_t*>(self); }, &now_);
}

FixedCalendar::~FixedCalendar() {
  vexSetCalendarTimeSource(nullptr, nullptr);
  // An unset TZ and an empty one differ, so the two are restored differently.
  if (hadTz_) {
    setenv("TZ", previousTz_.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

void FixedCalendar::setZone(const char* zone) {
  setenv("TZ", zone, 1);
  tzset();
}

}  // namespace vexfx::test
