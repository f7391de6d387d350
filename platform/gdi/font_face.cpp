// CreateFontA and the Font object: face matching, GDI's height rule and glyph rasterisation.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "gdi/font.h"
#include "gdi/font_match.h"
#include "internal/notice.h"

namespace vex::gdi {

namespace {

FT_Library freeType() {
  static FT_Library library = [] {
    FT_Library made = nullptr;
    return FT_Init_FreeType(&made) == 0 ? made : nullptr;
  }();
  return library;
}

// What a font asked for with height 0 gets, as GDI gives such a font its default size.
constexpr int kDefaultCellHeight = 16;

// The largest height, cell or em, a font is made at: many times any frame, while one glyph's coverage
// (up to 4096 x 4096 bytes, 16 MiB) stays affordable and FreeType's size limit (65535 pixels to the em)
// and the int metrics worked out from it stay far off. A request beyond it (INT_MIN, say, whose em does
// not even negate) gets this height with its sign.
constexpr int kMaxFontHeight = 4096;

// Characters tried, in order, for a byte that begins no character.
constexpr uint32_t kReplacementCandidates[] = {0xFFFD, 0x25A1, '?'};

// Says once per face name and process which face draws a name whose own face is not installed, so that
// a picture that differs from the reference pictures says why. Called with textMutex held.
void noticeStandIn(const std::string& name, const FaceChoice* used) {
  if (name.empty() || (used != nullptr && used->named && used->rank == 0)) return;
  static auto* told = new std::set<std::string>();
  const std::string key = normaliseFaceName(name) + '\n' + (used != nullptr ? used->file : std::string());
  if (!told->insert(key).second) return;
  // The face is the alias table's for a Windows name, or the name's own.
  const std::string wanted = used != nullptr && !used->wanted.empty() ? used->wanted : name;
  std::string message = "font: \"" + wanted + "\"";
  if (wanted != name) message += ", the face for \"" + name + "\",";
  message += " is not installed; ";
  message += used != nullptr ? "\"" + used->family + "\" (" + used->file + ") stands in for it"
                             : "no installed face can stand in for it, and its text is not drawn";
  notice(message);
}

}  // namespace

std::mutex& textMutex() {
  static auto* mutex = new std::mutex();
  return *mutex;
}

Font::Font(const FontRequest& request) : GdiObject(Kind::Font), request_(request) {}

Font::~Font() {
  if (face_ == nullptr) return;
  std::lock_guard<std::mutex> lock(textMutex());
  FT_Done_Face(face_);
}

bool Font::openFace(const std::string& file, int index) {
  if (freeType() == nullptr) return false;
  FT_Face face = nullptr;
  if (FT_New_Face(freeType(), file.c_str(), index, &face) != 0) return false;
  if (!FT_IS_SCALABLE(face) || FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
    FT_Done_Face(face);
    return false;
  }
  face_ = face;
  file_ = file;
  return true;
}

// GDI's height rule. A positive height is the character cell, which for a TrueType face is the sum of
// the OS/2 table's usWinAscent and usWinDescent; the em is scaled to fit it and keeps its fraction
// (IPAPGothic asked for 19 gets a 17.66-pixel em). A negative height is the em.
void Font::applyHeightRule() {
  double ascentUnits = face_->ascender;
  double descentUnits = -face_->descender;
  if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
      os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
    ascentUnits = os2->usWinAscent;
    descentUnits = os2->usWinDescent;
    if (os2->usWeightClass > 0) faceWeight_ = os2->usWeightClass;
  }
  if (ascentUnits + descentUnits <= 0) ascentUnits = face_->units_per_EM, descentUnits = 0;
  const double cellUnits = ascentUnits + descentUnits;
  const double unitsPerEm = face_->units_per_EM > 0 ? face_->units_per_EM : 1000;

  int cellHeight = 0;
  if (request_.height < 0) {
    emHeightPx_ = -static_cast<double>(request_.height);
    cellHeight = static_cast<int>(std::lround(cellUnits * emHeightPx_ / unitsPerEm));
  } else {
    cellHeight = request_.height > 0 ? request_.height : kDefaultCellHeight;
    emHeightPx_ = cellHeight * unitsPerEm / cellUnits;
  }
  ascent_ = static_cast<int32_t>(std::lround(ascentUnits * emHeightPx_ / unitsPerEm));
  descent_ = std::max(0, cellHeight - ascent_);
  FT_Set_Char_Size(face_, 0, static_cast<FT_F26Dot6>(std::lround(emHeightPx_ * 64.0)), 72, 72);
}

Font* Font::create(const FontRequest& request) {
  auto* font = new (std::nothrow) Font(request);
  if (font == nullptr) return nullptr;
  const bool cp932Name = true;  // face names come in the system code page, CP932
  const std::string name = decodeToUtf8(request.faceName.data(), request.faceName.size(), cp932Name);
  const int weight = request.weight > 0 ? request.weight : FW_NORMAL;
  std::vector<FaceChoice> choices = namedFaces(name, weight);
  size_t usedAt = 0;
  // fontconfig's ranking of every face is the slow part of matching: only a name with no installed face
  // (or none that opens) pays for it.
  const auto tryChoices = [&](size_t from) {
    for (size_t i = from; i < choices.size(); ++i) {
      const FaceChoice& choice = choices[i];
      if (!font->openFace(choice.file, choice.index)) continue;
      font->family_ = choice.family;
      font->applyHeightRule();
      // A request of semi-bold or more on a face lighter than that is emboldened, as GDI synthesises
      // bold; a bold or heavy face is used as it is. The rule is ours, not the fontconfig
      // configuration's, so that the same face draws the same strokes on every machine.
      font->embolden_ = weight >= 600 && font->faceWeight_ < 600;
      usedAt = i;
      return true;
    }
    return false;
  };
  bool opened = tryChoices(0);
  FaceChoice standIn;
  if (!opened && findStandIn(name, weight, request.charSet == SHIFTJIS_CHARSET, standIn)) {
    choices.push_back(std::move(standIn));
    opened = tryChoices(choices.size() - 1);
  }
  noticeStandIn(name, opened ? &choices[usedAt] : nullptr);
  return font;
}

uint32_t Font::nextCharacter(const uint8_t*& text, const uint8_t* end) const {
  const uint8_t lead = *text++;
  if (!multiByte() || lead < 0x80) return lead;
  if (lead >= 0xA1 && lead <= 0xDF) return lead;  // half-width katakana: one byte
  const bool leadByte = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC);
  if (!leadByte || text == end) return kInvalidCharacter;
  const uint8_t trail = *text;
  if (trail < 0x40 || trail == 0x7F || trail > 0xFC) return kInvalidCharacter;  // the trail stays for later
  ++text;
  return kDoubleByteTag | (static_cast<uint32_t>(lead) << 8) | trail;
}

uint32_t Font::unicodeOf(uint32_t character) const {
  if (character == kInvalidCharacter) return 0;
  uint8_t bytes[2];
  size_t length = 1;
  if (character & kDoubleByteTag) {
    bytes[0] = static_cast<uint8_t>(character >> 8);
    bytes[1] = static_cast<uint8_t>(character);
    length = 2;
  } else {
    bytes[0] = static_cast<uint8_t>(character);
  }
  return decodeCharacter(bytes, length, multiByte());
}

FT_UInt Font::glyphIndexOf(uint32_t character) const {
  const uint32_t unicode = unicodeOf(character);
  if (unicode != 0) return FT_Get_Char_Index(face_, unicode);  // 0, the missing-glyph box, if absent
  for (uint32_t candidate : kReplacementCandidates) {
    if (FT_UInt index = FT_Get_Char_Index(face_, candidate)) return index;
  }
  return 0;
}

Glyph Font::rasterise(FT_UInt index) {
  Glyph glyph;
  if (FT_Load_Glyph(face_, index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT) != 0) return glyph;
  FT_GlyphSlot slot = face_->glyph;
  FT_Pos advance = slot->advance.x;
  if (embolden_ && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    // As FreeType's own synthetic bold: strokes grow by 1/24 em, the advance by as much.
    const FT_Pos strength = FT_MulFix(face_->units_per_EM, face_->size->metrics.y_scale) / 24;
    FT_Outline_EmboldenXY(&slot->outline, strength, strength);
    advance += strength;
  }
  glyph.advance = static_cast<int32_t>((advance + 32) >> 6);
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return glyph;
  const FT_Bitmap& bitmap = slot->bitmap;
  glyph.left = slot->bitmap_left;
  glyph.top = slot->bitmap_top;
  glyph.width = static_cast<int32_t>(bitmap.width);
  glyph.height = static_cast<int32_t>(bitmap.rows);
  glyph.coverage.assign(static_cast<size_t>(glyph.width) * glyph.height, 0);
  for (int32_t y = 0; y < glyph.height; ++y) {
    const unsigned char* row = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
    uint8_t* out = glyph.coverage.data() + static_cast<size_t>(y) * glyph.width;
    if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
      const int levels = bitmap.num_grays > 1 ? bitmap.num_grays - 1 : 255;
      for (int32_t x = 0; x < glyph.width; ++x) out[x] = static_cast<uint8_t>(row[x] * 255 / levels);
    } else if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
      for (int32_t x = 0; x < glyph.width; ++x) out[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
    }
  }
  return glyph;
}

const Glyph& Font::glyph(uint32_t character) {
  if (auto found = glyphs_.find(character); found != glyphs_.end()) return found->second;
  // A file of arbitrary text can name thousands of characters; past this many the cache starts over
  // rather than grow without bound.
  constexpr size_t kMaxCachedGlyphs = 8192;
  if (glyphs_.size() >= kMaxCachedGlyphs) glyphs_.clear();
  Glyph made = face_ != nullptr ? rasterise(glyphIndexOf(character)) : Glyph{};
  return glyphs_.emplace(character, std::move(made)).first->second;
}

Font* fontOf(const DeviceContext& dc) {
  if (dc.selectedFont != nullptr && dc.selectedFont->kind == GdiObject::Kind::Font) {
    return static_cast<Font*>(dc.selectedFont);
  }
  // The stock font, made on first use and kept for the life of the process.
  static Font* stock = [] {
    FontRequest request;
    request.height = kDefaultCellHeight;
    request.weight = FW_NORMAL;
    request.charSet = SHIFTJIS_CHARSET;
    request.faceName = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";  // ＭＳ ゴシック
    return Font::create(request);
  }();
  return stock;
}

}  // namespace vex::gdi

VEX_API HFONT CreateFontA(int height, int /*width*/, int /*escapement*/, int /*orientation*/, int weight,
                          DWORD /*italic*/, DWORD /*underline*/, DWORD /*strikeOut*/, DWORD charSet,
                          DWORD /*outPrecision*/, DWORD /*clipPrecision*/, DWORD /*quality*/, DWORD /*pitchAndFamily*/,
                          const char* faceName) {
  vex::gdi::FontRequest request;
  request.height = std::clamp(height, -vex::gdi::kMaxFontHeight, vex::gdi::kMaxFontHeight);
  request.weight = weight;
  request.charSet = charSet;
  // LOGFONT keeps at most 31 bytes of the face name.
  if (faceName != nullptr) request.faceName.assign(faceName, strnlen(faceName, 31));
  vex::gdi::Font* font = nullptr;
  {
    std::lock_guard<std::mutex> lock(vex::gdi::textMutex());
    font = vex::gdi::Font::create(request);
  }
  if (font == nullptr) return nullptr;
  HGDIOBJ handle = vex::gdi::trackObject(font);
  if (handle == nullptr) delete font;  // the destructor takes textMutex itself
  return reinterpret_cast<HFONT>(handle);
}
