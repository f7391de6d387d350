// Fonts behind HFONT: a face matched through fontconfig, sized by GDI's height rule and rasterised by
// FreeType, with each character's glyph kept once it has been drawn.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal/gdi_objects.h"

namespace vex::gdi {

// Every FreeType, fontconfig and iconv call of the platform runs under this lock: the library objects
// are shared by all fonts of the process, and FreeType faces are not safe to use from two threads.
std::mutex& textMutex();

// One character's anti-aliased picture: coverage 0 (none) to 255 (full), `width` x `height` bytes.
struct Glyph {
  int32_t left = 0;  // pixels from the pen position to the picture's first column
  int32_t top = 0;   // rows from the picture's first row up to the baseline
  int32_t width = 0;
  int32_t height = 0;
  int32_t advance = 0;  // whole pixels the pen moves on
  std::vector<uint8_t> coverage;
};

// What CreateFontA was asked for.
struct FontRequest {
  int height = 0;  // > 0: character cell height; < 0: em height; 0: the default
  int weight = 0;
  DWORD charSet = 0;
  std::string faceName;  // the bytes the caller passed (CP932 where not ASCII)
};

// A character of the text as the font's character set encodes it. Single bytes are their own value,
// double-byte characters 0x10000 | lead << 8 | trail; kInvalidCharacter stands for a byte that begins
// no character.
constexpr uint32_t kDoubleByteTag = 0x10000;
constexpr uint32_t kInvalidCharacter = 0xFFFFFFFF;

class Font final : public GdiObject {
 public:
  // Never null unless memory runs out: a font whose face cannot be found takes fontconfig's best match,
  // and one with no face at all draws nothing.
  static Font* create(const FontRequest& request);
  ~Font() override;

  const FontRequest& request() const { return request_; }
  bool multiByte() const { return request_.charSet == SHIFTJIS_CHARSET; }
  bool hasFace() const { return face_ != nullptr; }
  const std::string& family() const { return family_; }
  const std::string& file() const { return file_; }
  double emHeight() const { return emHeightPx_; }
  int32_t cellHeight() const { return ascent_ + descent_; }
  int32_t ascent() const { return ascent_; }
  int32_t descent() const { return descent_; }
  int32_t faceWeight() const { return faceWeight_; }
  bool emboldened() const { return embolden_; }

  // The next character of `text` (at most `end`), advancing `text` past it.
  uint32_t nextCharacter(const uint8_t*& text, const uint8_t* end) const;
  // The glyph of a character, rasterised on first use. Call with textMutex held.
  const Glyph& glyph(uint32_t character);
  size_t cachedGlyphs() const { return glyphs_.size(); }

 private:
  explicit Font(const FontRequest& request);
  bool openFace(const std::string& file, int index);
  void applyHeightRule();
  uint32_t unicodeOf(uint32_t character) const;
  FT_UInt glyphIndexOf(uint32_t character) const;
  Glyph rasterise(FT_UInt index);

  FontRequest request_;
  FT_Face face_ = nullptr;
  std::string family_;
  std::string file_;
  double emHeightPx_ = 0;
  int32_t ascent_ = 0;
  int32_t descent_ = 0;
  int32_t faceWeight_ = 400;
  bool embolden_ = false;
  std::unordered_map<uint32_t, Glyph> glyphs_;
};

// The font of a DC: the one selected into it, else the stock font every new DC starts with (the
// Japanese system face at a 16-pixel cell).
Font* fontOf(const DeviceContext& dc);

// CP932 or Windows-1252 bytes of `length` as UTF-8; undecodable bytes are left out. For face names.
std::string decodeToUtf8(const char* bytes, size_t length, bool cp932);
// The code point of one character's bytes (one or two in CP932, one in Windows-1252); 0 when the
// character set has no such character. Call with textMutex held.
uint32_t decodeCharacter(const uint8_t* bytes, size_t length, bool cp932);

}  // namespace vex::gdi
