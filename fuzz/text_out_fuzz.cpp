// TextOutA with any bytes (CP932 or ANSI fonts), any point, any alignment and background, on surfaces
// of several sizes: it draws inside the surface or not at all, never past it, and never overflows.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "tests/support/test_host.h"  // also LeakSanitizer's suppression of fontconfig's one-time allocation
#include "vexplatform/ddraw.h"
#include "vexplatform/gdi.h"

namespace {

// "ＭＳ Ｐゴシック" in CP932, a face GDI knows, and one nobody has.
constexpr const char* kFaces[] = {"\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E", "Times New Roman",
                                  "No Such Face"};
constexpr DWORD kCharSets[] = {SHIFTJIS_CHARSET, ANSI_CHARSET, DEFAULT_CHARSET};
// Every font keeps up to 8192 glyphs: sizes up to 30 pixels keep all of them within a few hundred MB.
constexpr int kHeights[] = {-30, -1, 0, 1, 12, 19, 30};
constexpr int kWeights[] = {FW_NORMAL, FW_HEAVY};
constexpr DWORD kSides[][2] = {{320, 240}, {1, 1}, {17, 5}, {64, 64}};

// Fonts are slow to make; each one is made once and kept.
HFONT fontFor(int face, int charSet, int height, int weight) {
  static std::map<std::tuple<int, int, int, int>, HFONT> fonts;
  const auto key = std::make_tuple(face, charSet, height, weight);
  if (auto found = fonts.find(key); found != fonts.end()) return found->second;
  HFONT font = CreateFontA(kHeights[height], 0, 0, 0, kWeights[weight], 0, 0, 0, kCharSets[charSet], OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH, kFaces[face]);
  fonts[key] = font;
  return font;
}

struct Canvas {
  IDirectDraw* directDraw = nullptr;
  IDirectDrawSurface* surface = nullptr;
};

Canvas& canvasFor(int side) {
  static Canvas canvases[4];
  Canvas& canvas = canvases[side];
  if (canvas.surface == nullptr) {
    vexCreateDirectDraw(side % 2 == 0 ? VEX_RGB565 : VEX_RGB555, &canvas.directDraw);
    DDSURFACEDESC desc = vexSystemMemorySurfaceDesc(kSides[side][0], kSides[side][1]);
    if (canvas.directDraw->CreateSurface(&desc, &canvas.surface, nullptr) != DD_OK) std::abort();
  }
  return canvas;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vexfx::fuzz::Input input(data, size);
  const int side = static_cast<int>(input.pick(4));
  HFONT font = fontFor(static_cast<int>(input.pick(3)), static_cast<int>(input.pick(3)),
                       static_cast<int>(input.pick(7)), static_cast<int>(input.pick(2)));
  const int x = input.take<int32_t>(), y = input.take<int32_t>();
  const UINT align = input.take<uint32_t>();
  const int mode = input.flag() ? OPAQUE : TRANSPARENT;
  const COLORREF ink = input.take<uint32_t>() & 0xFFFFFF, paper = input.take<uint32_t>() & 0xFFFFFF;
  const std::string text = input.bytes(512);

  Canvas& canvas = canvasFor(side);
  DWORD width = 0, height = 0;
  uint16_t* pixels = vexSurfacePixels(canvas.surface, &width, &height);
  std::fill(pixels, pixels + width * height, 0x1234);
  HDC dc = nullptr;
  if (canvas.surface->GetDC(&dc) != DD_OK) std::abort();
  SetBkMode(dc, mode);
  SetBkColor(dc, paper);
  SetTextColor(dc, ink);
  SetTextAlign(dc, align);
  if (font != nullptr) SelectObject(dc, reinterpret_cast<HGDIOBJ>(font));
  if (TextOutA(dc, x, y, text.data(), static_cast<int>(text.size())) != 1) std::abort();
  canvas.surface->ReleaseDC(dc);
  return 0;
}
