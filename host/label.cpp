/*
 * Renders text through a GDI device context onto one DirectDraw surface that lives as long as the
 * label. Each draw clears and reuses that surface, so a caller must finish with or copy the
 * returned pixels before drawing again.
 */
#include "host/label.h"

#include <algorithm>
#include <string>

#include "host/error.h"
#include "vexplatform/fontinfo.h"

namespace vexfx::host {

Label::Label(VexPixelLayout layout, uint32_t width, uint32_t height, int fontHeight, int weight, const char* face)
    : width_(width), height_(height) {
  if (vexCreateDirectDraw(layout, &directDraw_) != DD_OK) throw HostError("cannot make a surface for a label");
  DDSURFACEDESC desc = vexSystemMemorySurfaceDesc(width, height);
  // A throwing constructor never runs the destructor, so directDraw_ has to be released here.
  if (directDraw_->CreateSurface(&desc, &surface_, nullptr) != DD_OK) {
    directDraw_->Release();
    throw HostError("cannot make a " + std::to_string(width) + " x " + std::to_string(height) + " label surface");
  }
  font_ = CreateFontA(fontHeight, 0, 0, 0, weight, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                      DEFAULT_QUALITY, VARIABLE_PITCH, face);
}

Label::~Label() {
  if (font_ != nullptr) DeleteObject(reinterpret_cast<HGDIOBJ>(font_));
  surface_->Release();
  directDraw_->Release();
}

const uint16_t* Label::draw(const std::string& text, int x, int y) {
  uint16_t* pixels = vexSurfacePixels(surface_, nullptr, nullptr);
  std::fill(pixels, pixels + static_cast<size_t>(width_) * height_, 0);
  HDC dc = nullptr;
  // Without a device context the caller still gets pixels, already cleared to black.
  if (surface_->GetDC(&dc) != DD_OK) return pixels;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, 0xFFFFFF);
  SetTextAlign(dc, TA_LEFT | TA_TOP);
  if (font_ != nullptr) SelectObject(dc, reinterpret_cast<HGDIOBJ>(font_));
  TextOutA(dc, x, y, text.data(), static_cast<int>(text.size()));
  surface_->ReleaseDC(dc);
  return pixels;
}

// A null font_ does not stop construction; the width is then 0, and draw() selects no font of its
// own.
int32_t Label::textWidth(const std::string& text) const {
  return font_ != nullptr ? vexTextWidthA(font_, text.data(), static_cast<int32_t>(text.size())) : 0;
}

}  // namespace vexfx::host
