// Labels drawn with the platform's own text (fontconfig faces, FreeType glyphs) into 16-bit pixels: the
// test pattern's frame counter and the contact sheet's module names.
#pragma once

#include <cstdint>
#include <string>

#include "vexplatform/ddraw.h"
#include "vexplatform/gdi.h"

namespace vexfx::host {

class Label {
 public:
  // A `width` x `height` picture in `layout`, with text of cell height `fontHeight` in `face` (the
  // system code page's bytes, as CreateFontA takes them). Throws HostError if the picture cannot be made.
  Label(VexPixelLayout layout, uint32_t width, uint32_t height, int fontHeight, int weight, const char* face);
  ~Label();
  Label(const Label&) = delete;
  Label& operator=(const Label&) = delete;

  // The picture cleared to black with `text` drawn in white, its top left at (x, y). Rows are `width`
  // pixels, packed.
  const uint16_t* draw(const std::string& text, int x, int y);
  int32_t textWidth(const std::string& text) const;
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }

 private:
  IDirectDraw* directDraw_ = nullptr;
  IDirectDrawSurface* surface_ = nullptr;
  HFONT font_ = nullptr;
  uint32_t width_;
  uint32_t height_;
};

}  // namespace vexfx::host
