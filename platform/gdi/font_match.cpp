#include "gdi/font_match.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "gdi/utf8.h"

namespace vex::gdi {

namespace {

// The faces the modules ask for by their Windows names, and the installed faces that take their place.
// fontconfig alone maps "ＭＳ Ｐゴシック" to a Latin face with no Japanese glyphs, and its own metric
// aliases are a configuration choice that a system may not make.
struct Alias {
  const char* name;  // normalised
  std::vector<const char*> families;
};
const std::vector<Alias>& aliases() {
  static const std::vector<Alias> table = {
      {"ms pゴシック", {"IPAPGothic", "IPAGothic"}},
      {"ms pgothic", {"IPAPGothic", "IPAGothic"}},
      {"ms ゴシック", {"IPAGothic", "IPAPGothic"}},
      {"ms gothic", {"IPAGothic", "IPAPGothic"}},
      {"ms ui gothic", {"IPAPGothic", "IPAGothic"}},
      {"ms p明朝", {"IPAPMincho", "IPAMincho", "IPAPGothic"}},
      {"ms pmincho", {"IPAPMincho", "IPAMincho", "IPAPGothic"}},
      {"ms 明朝", {"IPAMincho", "IPAPMincho", "IPAGothic"}},
      {"ms mincho", {"IPAMincho", "IPAPMincho", "IPAGothic"}},
      {"times new roman", {"Liberation Serif"}},
      {"arial", {"Liberation Sans"}},
      {"courier new", {"Liberation Mono"}},
  };
  return table;
}

// Decodes one UTF-8 sequence; malformed input yields its lead byte.
uint32_t nextCodePoint(const std::string& s, size_t& at) {
  const auto lead = static_cast<uint8_t>(s[at++]);
  int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  if (extra == 0 || at + extra > s.size()) return lead;
  uint32_t cp = lead & (0x3F >> extra);
  for (int i = 0; i < extra; ++i) cp = (cp << 6) | (static_cast<uint8_t>(s[at++]) & 0x3F);
  return cp;
}

FcConfig* config() {
  static FcConfig* loaded = FcInitLoadConfigAndFonts();
  return loaded;
}

bool familyIs(FcPattern* match, const std::string& family) {
  FcChar8* name = nullptr;
  for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family.c_str())) == 0) return true;
  }
  return false;
}

// fontconfig's best face for one family name (empty: no family at all), or null.
FcPattern* bestFace(const std::string& family, int weight, bool japanese) {
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return nullptr;
  if (!family.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(std::clamp(weight, 1, 1000)));
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  if (japanese) {
    FcLangSet* languages = FcLangSetCreate();
    FcLangSetAdd(languages, reinterpret_cast<const FcChar8*>("ja"));
    FcPatternAddLangSet(pattern, FC_LANG, languages);
    FcLangSetDestroy(languages);
  }
  FcConfigSubstitute(config(), pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config(), pattern, &result);
  FcPatternDestroy(pattern);
  return match;
}

bool describe(FcPattern* match, bool exact, FaceChoice& choice) {
  FcChar8* file = nullptr;
  if (FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch) return false;
  choice.file = reinterpret_cast<const char*>(file);
  int index = 0;
  choice.index = FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch ? index : 0;
  FcChar8* family = nullptr;
  choice.family = FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch
                      ? reinterpret_cast<const char*>(family)
                      : std::string();
  FcBool embolden = FcFalse;
  choice.embolden = FcPatternGetBool(match, FC_EMBOLDEN, 0, &embolden) == FcResultMatch && embolden;
  choice.exact = exact;
  return true;
}

}  // namespace

std::string normaliseFaceName(const std::string& utf8) {
  std::string out;
  for (size_t at = 0; at < utf8.size();) {
    uint32_t cp = nextCodePoint(utf8, at);
    if (cp >= 0xFF01 && cp <= 0xFF5E) cp -= 0xFEE0;  // ＭＳ -> MS
    if (cp == 0x3000 || cp == '\t') cp = ' ';
    if (cp >= 'A' && cp <= 'Z') cp += 'a' - 'A';
    if (cp == ' ' && (out.empty() || out.back() == ' ')) continue;
    appendUtf8(out, cp);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::vector<FaceChoice> matchFaces(const std::string& faceName, int weight, bool japanese) {
  std::vector<FaceChoice> choices;
  if (config() == nullptr) return choices;
  std::vector<std::string> families;
  const std::string key = normaliseFaceName(faceName);
  for (const Alias& alias : aliases()) {
    if (key == alias.name) families.insert(families.end(), alias.families.begin(), alias.families.end());
  }
  if (!key.empty()) families.push_back(faceName);

  std::vector<FaceChoice> substitutes;
  for (const std::string& family : families) {
    FcPattern* match = bestFace(family, weight, japanese);
    if (match == nullptr) continue;
    FaceChoice choice;
    const bool exact = familyIs(match, family);
    if (describe(match, exact, choice)) (exact ? choices : substitutes).push_back(std::move(choice));
    FcPatternDestroy(match);
  }
  if (FcPattern* match = bestFace(std::string(), weight, japanese)) {
    FaceChoice choice;
    if (describe(match, false, choice)) substitutes.push_back(std::move(choice));
    FcPatternDestroy(match);
  }
  for (FaceChoice& substitute : substitutes) choices.push_back(std::move(substitute));
  return choices;
}

}  // namespace vex::gdi
