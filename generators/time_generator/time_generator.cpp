// Time Generator: the local date and time written onto a black frame in one of three styles.
#include <locale.h>
#include <time.h>

#include "core/host_binding.h"
#include "core/module.h"
#include "core/module_state.h"
#include "vexplatform/calendar.h"
#include "vexplatform/gdi.h"

namespace vexfx {

namespace {

// CP932 text, kept as the bytes the platform is handed. "ＭＳ Ｐゴシック":
constexpr const char* kJapaneseFace = "\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E";
constexpr const char* kRomanFace = "Times New Roman";

// "%Y年%m月%d日(X) %H時%M分%S秒" with X the weekday's kanji, 0 = Sunday (日) to 6 = Saturday (土); each 29 bytes.
#define VEXFX_WEEKDAY_FORMAT(kanji) "%Y\x94\x4E%m\x8C\x8E%d\x93\xFA(" kanji ") %H\x8E\x9E%M\x95\xAA%S\x95\x62"
constexpr const char* weekdayFormats[7] = {VEXFX_WEEKDAY_FORMAT("\x93\xFA"), VEXFX_WEEKDAY_FORMAT("\x8C\x8E"),
                                           VEXFX_WEEKDAY_FORMAT("\x89\xCE"), VEXFX_WEEKDAY_FORMAT("\x90\x85"),
                                           VEXFX_WEEKDAY_FORMAT("\x96\xD8"), VEXFX_WEEKDAY_FORMAT("\x8B\xE0"),
                                           VEXFX_WEEKDAY_FORMAT("\x93\x79")};
static_assert(sizeof(VEXFX_WEEKDAY_FORMAT("\x93\xFA")) == 29 + 1);
#undef VEXFX_WEEKDAY_FORMAT

constexpr int32_t kStyleCount = 3;
constexpr size_t kTextBytes = 128;

struct StyleLook {
  COLORREF colour;
  const char* format;  // null: the weekday's entry of weekdayFormats
  int x, y;
};
constexpr StyleLook kStyles[kStyleCount] = {
    {0x000484B4, nullptr, 4, 220},
    {0x000484B4, "%Y/%m/%d (%A) %H:%M:%S", 24, 216},
    {0x00FFFFFF, "%H:%M", 4, 4},
};

// The formatting runs in the "C" locale whatever locale the host has set for itself: "%A" is always
// the English weekday name.
locale_t cLocale() {
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

class TimeGenerator {
 public:
  TimeGenerator() {
    japaneseFont = CreateFontA(19, 0, 0, 0, FW_HEAVY, 0, 0, 0, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH, kJapaneseFace);
    romanFont = CreateFontA(24, 0, 0, 0, FW_HEAVY, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                            DEFAULT_QUALITY, VARIABLE_PITCH, kRomanFace);
  }
  virtual ~TimeGenerator() {
    if (japaneseFont != nullptr) DeleteObject(reinterpret_cast<HGDIOBJ>(japaneseFont));
    if (romanFont != nullptr) DeleteObject(reinterpret_cast<HGDIOBJ>(romanFont));
  }
  TimeGenerator(const TimeGenerator&) = delete;
  TimeGenerator& operator=(const TimeGenerator&) = delete;

  void DrawText(HDC dc) const {
    SetBkMode(dc, TRANSPARENT);
    const time_t now = vexCalendarTime(nullptr);
    tm local{};
    // A clock that cannot be read or converted, or a style out of range, draws nothing.
    if (now == static_cast<time_t>(-1) || localtime_r(&now, &local) == nullptr) return;
    if (style < 0 || style >= kStyleCount) return;
    const StyleLook& look = kStyles[style];
    SetTextColor(dc, look.colour);
    SelectObject(dc, reinterpret_cast<HGDIOBJ>(style == 0 ? japaneseFont : romanFont));
    const char* format = look.format;
    if (format == nullptr) {
      if (local.tm_wday < 0 || local.tm_wday > 6) return;
      format = weekdayFormats[local.tm_wday];
    }
    char text[kTextBytes];
    const size_t length = strftime_l(text, kTextBytes, format, &local, cLocale());
    TextOutA(dc, look.x, look.y, text, static_cast<int>(length));
  }

  int32_t style = 0;
  HFONT japaneseFont = nullptr;
  HFONT romanFont = nullptr;
};

ModuleState<TimeGenerator> generator;  // with its fonts, from CeateDll to ReleaseDll
// Chosen with the keys; lives for the whole load, through ReleaseDll and CeateDll.
int32_t selectedStyle = 0;

void releaseDll() {
  generator.reset();
  releaseWorkSurface();
}

int32_t ceateDll() {
  readHostBinding();
  IDirectDraw* directDraw = settleSurfaceDirectDraw();
  if (generator) releaseDll();  // a second CeateDll without ReleaseDll starts afresh
  if (generator.make() == nullptr) return 0;
  generator->style = 0;
  if (directDraw == nullptr) return 0;
  return createWorkSurface() == DD_OK ? 1 : 0;
}

int32_t generateOut(IDirectDrawSurface* frame) {
  if (!generator || frame == nullptr) return 0;
  fillBlack(frame);
  HDC dc = nullptr;
  if (frame->GetDC(&dc) != DD_OK) return 0;
  generator->DrawText(dc);
  frame->ReleaseDC(dc);
  return 1;
}

void arrowKey(ArrowKey key) {
  if (key == ArrowKey::Up && selectedStyle < kStyleCount - 1) ++selectedStyle;
  if (key == ArrowKey::Down && selectedStyle > 0) --selectedStyle;
}

void anyKey(uint8_t /*code*/) {
  if (generator) generator->style = selectedStyle;
}

}  // namespace

const ModuleDescriptor moduleDescriptor{.displayName = "Time Generator",
                                        .type = PluginType::Generator,
                                        .capabilitySurfaceSize = 3,
                                        .checkDll = CheckDllVariant::AlwaysOne,
                                        .streamOutPlayResult = 1,
                                        .ceateDll = ceateDll,
                                        .releaseDll = releaseDll,
                                        .frameOut = generateOut,
                                        .arrowKey = arrowKey,
                                        .streamOutPlay = nullptr,
                                        .streamOutStop = nullptr,
                                        .anyKey = anyKey};

}  // namespace vexfx
