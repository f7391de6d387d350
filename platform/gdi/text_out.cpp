// TextOutA: text in a font drawn into a 16-bit surface, anti-aliased over the pixels that are there.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "gdi/font.h"
#include "internal/surface.h"
#include "vexplatform/fontinfo.h"

namespace vex::gdi {

namespace {

// The alignment bits TextOutA reads: horizontal TA_LEFT 0, TA_RIGHT 2, TA_CENTER 6; vertical TA_TOP 0,
// TA_BOTTOM 8, TA_BASELINE 24.
constexpr UINT kHorizontalMask = 6;
constexpr UINT kAlignRight = 2;
constexpr UINT kVerticalMask = 24;
constexpr UINT kAlignBottom = 8;
constexpr UINT kAlignBaseline = 24;

// A colour in the surface's own channel widths: 5 bits of red and blue, 5 or 6 of green.
struct Channels {
  int red, green, blue;
};

class PixelTarget {
 public:
  PixelTarget(uint16_t* pixels, int width, int height, VexPixelLayout layout)
      : pixels_(pixels), width_(width), height_(height), is555_(layout == VEX_RGB555) {}

  int width() const { return width_; }
  int height() const { return height_; }

  Channels channelsOf(COLORREF colour) const {
    return {GetRValue(colour) >> 3, GetGValue(colour) >> (is555_ ? 3 : 2), GetBValue(colour) >> 3};
  }
  uint16_t pack(Channels c) const {
    return is555_ ? static_cast<uint16_t>((c.red << 10) | (c.green << 5) | c.blue)
                  : static_cast<uint16_t>((c.red << 11) | (c.green << 5) | c.blue);
  }
  Channels unpack(uint16_t p) const {
    return is555_ ? Channels{(p >> 10) & 31, (p >> 5) & 31, p & 31} : Channels{(p >> 11) & 31, (p >> 5) & 63, p & 31};
  }

  // Coordinates are 64-bit from here on: TextOutA takes any int, and x - width or y + a cell height
  // already leave the int range at INT_MIN or INT_MAX. Each rectangle is clipped to the surface first,
  // and only then narrowed back to int.
  void fill(int64_t left, int64_t top, int64_t right, int64_t bottom, uint16_t value) {
    const int x0 = clampTo(left, width_), y0 = clampTo(top, height_);
    const int x1 = clampTo(right, width_), y1 = clampTo(bottom, height_);
    for (int y = y0; y < y1; ++y) std::fill(row(y) + x0, row(y) + std::max(x0, x1), value);
  }

  // Coverage a of 0..255 moves each channel from the pixel's value towards the text's by a / 255,
  // rounded to nearest; full coverage writes the text colour itself.
  // Rows outside [cellTop, cellBottom) are not drawn: as on Windows, the face's usWinAscent and
  // usWinDescent bound the glyphs, so hinting or emboldening cannot spill ink out of the text's line.
  void blend(const Glyph& glyph, int64_t originX, int64_t originY, int64_t cellTop, int64_t cellBottom, Channels ink,
             uint16_t inkPixel) {
    const int x0 = clampTo(originX, width_), x1 = clampTo(originX + glyph.width, width_);
    const int y0 = clampTo(std::max(originY, cellTop), height_);
    const int y1 = clampTo(std::min(originY + glyph.height, cellBottom), height_);
    for (int y = y0; y < y1; ++y) {
      const uint8_t* cover = glyph.coverage.data() + static_cast<size_t>(y - originY) * glyph.width;
      uint16_t* out = row(y);
      for (int x = x0; x < x1; ++x) {
        const int a = cover[x - originX];
        if (a == 0) continue;
        if (a == 255) {
          out[x] = inkPixel;
          continue;
        }
        const Channels under = unpack(out[x]);
        out[x] = pack({mix(under.red, ink.red, a), mix(under.green, ink.green, a), mix(under.blue, ink.blue, a)});
      }
    }
  }

 private:
  static int clampTo(int64_t value, int limit) { return static_cast<int>(std::clamp<int64_t>(value, 0, limit)); }
  static int mix(int under, int over, int a) {
    const int delta = (over - under) * a;
    return under + (delta >= 0 ? delta + 127 : delta - 127) / 255;
  }
  uint16_t* row(int y) { return pixels_ + static_cast<size_t>(y) * width_; }

  uint16_t* pixels_;
  int width_;
  int height_;
  bool is555_;
};

// At most 2^31 characters of advances below 2^31 each: the sum fits in 64 bits.
int64_t textWidth(Font& font, const uint8_t* text, const uint8_t* end) {
  int64_t width = 0;
  while (text < end) width += font.glyph(font.nextCharacter(text, end)).advance;
  return width;
}

}  // namespace

}  // namespace vex::gdi

using vex::gdi::Font;

VEX_API BOOL TextOutA(HDC dc, int x, int y, const char* text, int byteCount) {
  vex::gdi::DeviceContext* context = vex::gdi::asDC(dc);
  if (context == nullptr || byteCount < 0 || (text == nullptr && byteCount > 0)) return 0;
  if (context->kind != vex::gdi::DeviceContext::Kind::Surface || context->surface == nullptr) return 0;
  vex::Surface& surface = *context->surface;
  vex::gdi::PixelTarget target(surface.pixels(), static_cast<int>(surface.width()), static_cast<int>(surface.height()),
                               surface.layout());

  std::lock_guard<std::mutex> lock(vex::gdi::textMutex());
  Font* font = vex::gdi::fontOf(*context);
  if (font == nullptr) return 0;
  const auto* begin = reinterpret_cast<const uint8_t*>(text);
  const uint8_t* end = begin + byteCount;
  const int64_t width = vex::gdi::textWidth(*font, begin, end);

  int64_t left = x;
  const UINT horizontal = context->textAlign & vex::gdi::kHorizontalMask;
  if (horizontal == TA_CENTER) left = x - width / 2;
  if (horizontal == vex::gdi::kAlignRight) left = x - width;
  int64_t top = y;
  const UINT vertical = context->textAlign & vex::gdi::kVerticalMask;
  if (vertical == vex::gdi::kAlignBaseline) top = int64_t{y} - font->ascent();
  if (vertical == vex::gdi::kAlignBottom) top = int64_t{y} - font->cellHeight();

  if (context->backgroundMode == OPAQUE) {
    target.fill(left, top, left + width, top + font->cellHeight(),
                target.pack(target.channelsOf(context->backgroundColour)));
  }
  const vex::gdi::Channels ink = target.channelsOf(context->textColour);
  const uint16_t inkPixel = target.pack(ink);
  const int64_t baseline = top + font->ascent();
  int64_t pen = left;
  for (const uint8_t* at = begin; at < end;) {
    const vex::gdi::Glyph& glyph = font->glyph(font->nextCharacter(at, end));
    // Glyphs wholly left or right of the surface are skipped without touching their pixels.
    if (pen + glyph.left < target.width() && pen + glyph.left + glyph.width > 0) {
      target.blend(glyph, pen + glyph.left, baseline - glyph.top, top, top + font->cellHeight(), ink, inkPixel);
    }
    pen += glyph.advance;
  }
  return 1;
}

namespace {

Font* asFont(HFONT handle) {
  vex::gdi::GdiObject* object = vex::gdi::asObject(handle);
  return object != nullptr && object->kind == vex::gdi::GdiObject::Kind::Font ? static_cast<Font*>(object) : nullptr;
}

void copyString(char* out, size_t capacity, const std::string& in) {
  const size_t n = std::min(capacity - 1, in.size());
  std::memcpy(out, in.data(), n);
  out[n] = '\0';
}

}  // namespace

VEX_API BOOL vexGetFontInfo(HFONT handle, VexFontInfo* info) {
  Font* font = asFont(handle);
  if (font == nullptr || info == nullptr) return 0;
  std::lock_guard<std::mutex> lock(vex::gdi::textMutex());
  *info = VexFontInfo{};
  copyString(info->family, sizeof info->family, font->family());
  copyString(info->file, sizeof info->file, font->file());
  info->emHeight = font->emHeight();
  info->cellHeight = font->cellHeight();
  info->ascent = font->ascent();
  info->descent = font->descent();
  info->faceWeight = font->faceWeight();
  info->emboldened = font->emboldened() ? 1 : 0;
  info->cachedGlyphs = static_cast<int32_t>(font->cachedGlyphs());
  return 1;
}

VEX_API int32_t vexTextWidthA(HFONT handle, const char* text, int32_t byteCount) {
  Font* font = asFont(handle);
  if (font == nullptr || text == nullptr || byteCount <= 0) return 0;
  std::lock_guard<std::mutex> lock(vex::gdi::textMutex());
  const auto* begin = reinterpret_cast<const uint8_t*>(text);
  return static_cast<int32_t>(std::min<int64_t>(vex::gdi::textWidth(*font, begin, begin + byteCount), INT32_MAX));
}
