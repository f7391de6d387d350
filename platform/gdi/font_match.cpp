#include "gdi/font_match.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <tuple>
#include <utility>

#include "gdi/utf8.h"
#include "vexplatform/fontinfo.h"

namespace vex::gdi {

// The faces the modules ask for by their Windows names, and the installed faces that take their place.
// fontconfig alone maps "ＭＳ Ｐゴシック" to a Latin face with no Japanese glyphs, its own metric aliases
// are a configuration choice that a system may not make, and a package may give its face a second
// family name that is another face's first: fonts-umeplus calls "UmePlus P Gothic" "Ume P Gothic" too,
// and fontconfig's match for "Ume P Gothic" then picks either. So each named face is listed by family,
// and found among the faces of exactly that family, preferring its file.
//
// "ＭＳ Ｐゴシック" is drawn in Ume P Gothic: digits about half an em, kanji an em and the cell exactly the
// em, so that the Time Generator's widest line at 19 pixels heavy ends at x 319 of 320. In IPAPGothic
// (larger digits, the em 17.66 pixels of the 19) it ends at x 325, past the frame.
const std::vector<Alias>& aliases() {
  static const NamedFace umePGothic{"Ume P Gothic", "ume-pgo4.ttf"};
  static const NamedFace ipaPGothic{"IPAPGothic", "ipagp.ttf"};
  static const NamedFace ipaGothic{"IPAGothic", "ipag.ttf"};
  static const NamedFace ipaPMincho{"IPAPMincho", "ipamp.ttf"};
  static const NamedFace ipaMincho{"IPAMincho", "ipam.ttf"};
  static const std::vector<Alias> table = {
      {"ms pゴシック", {umePGothic, ipaPGothic, ipaGothic}},
      {"ms pgothic", {umePGothic, ipaPGothic, ipaGothic}},
      {"ms ゴシック", {ipaGothic, ipaPGothic}},
      {"ms gothic", {ipaGothic, ipaPGothic}},
      {"ms ui gothic", {ipaPGothic, ipaGothic}},
      {"ms p明朝", {ipaPMincho, ipaMincho, ipaPGothic}},
      {"ms pmincho", {ipaPMincho, ipaMincho, ipaPGothic}},
      {"ms 明朝", {ipaMincho, ipaPMincho, ipaGothic}},
      {"ms mincho", {ipaMincho, ipaPMincho, ipaGothic}},
      {"times new roman", {{"Liberation Serif", "LiberationSerif-"}}},
      {"arial", {{"Liberation Sans", "LiberationSans-"}}},
      {"courier new", {{"Liberation Mono", "LiberationMono-"}}},
  };
  return table;
}

namespace {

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

const FcChar8* fc(const std::string& s) { return reinterpret_cast<const FcChar8*>(s.c_str()); }

std::string stringOf(FcPattern* face, const char* object) {
  FcChar8* value = nullptr;
  return FcPatternGetString(face, object, 0, &value) == FcResultMatch ? reinterpret_cast<const char*>(value)
                                                                      : std::string();
}

int integerOf(FcPattern* face, const char* object, int otherwise) {
  int value = 0;
  return FcPatternGetInteger(face, object, 0, &value) == FcResultMatch ? value : otherwise;
}

// A face's weight on the OpenType scale (400 regular, 700 bold, 900 heavy).
int weightOf(FcPattern* face) { return FcWeightToOpenType(integerOf(face, FC_WEIGHT, FC_WEIGHT_REGULAR)); }

std::string baseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

FaceChoice choiceOf(FcPattern* face, std::string family) {
  FaceChoice choice;
  choice.file = stringOf(face, FC_FILE);
  choice.index = integerOf(face, FC_INDEX, 0);
  choice.family = std::move(family);
  choice.weight = weightOf(face);
  return choice;
}

// The face of exactly `named.family` that suits the request best, if one is installed. A face whose file
// is the named one comes first, then one whose first family name is the family, then one that lists it
// only as another name; then upright before slanted, normal width before narrow or wide, and the weight
// nearest the one asked for (at a tie the heavier for a bold request, else the lighter); then the file
// and index, so that the choice never depends on the order fontconfig lists the faces in.
bool findNamedFace(const NamedFace& named, int weight, FaceChoice& out) {
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return false;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(named.family));
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_SCALABLE,
                                          static_cast<char*>(nullptr));
  FcFontSet* faces = objects != nullptr ? FcFontList(config(), pattern, objects) : nullptr;
  if (objects != nullptr) FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  if (faces == nullptr) return false;

  using Rank = std::tuple<int, int, int, int, int, std::string, int>;
  bool found = false;
  Rank best;
  for (int i = 0; i < faces->nfont; ++i) {
    FcPattern* face = faces->fonts[i];
    FcBool scalable = FcFalse;
    if (FcPatternGetBool(face, FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable) continue;
    // fontconfig's listing compares families loosely; only a face that carries the family's very name
    // (letter case aside) is the named face.
    int nameAt = -1;
    FcChar8* family = nullptr;
    for (int n = 0; FcPatternGetString(face, FC_FAMILY, n, &family) == FcResultMatch; ++n) {
      if (FcStrCmpIgnoreCase(family, reinterpret_cast<const FcChar8*>(named.family)) == 0) {
        nameAt = n;
        break;
      }
    }
    if (nameAt < 0) continue;
    const std::string file = stringOf(face, FC_FILE);
    const std::string start = named.fileStart;
    const int tier = !start.empty() && baseName(file).compare(0, start.size(), start) == 0 ? 0 : nameAt == 0 ? 1 : 2;
    const int slanted = integerOf(face, FC_SLANT, FC_SLANT_ROMAN) != FC_SLANT_ROMAN ? 1 : 0;
    const int width = std::abs(integerOf(face, FC_WIDTH, FC_WIDTH_NORMAL) - FC_WIDTH_NORMAL);
    const int faceWeight = weightOf(face);
    const int tieBreak = weight >= 600 ? -faceWeight : faceWeight;
    Rank rank{tier, slanted, width, std::abs(faceWeight - weight), tieBreak, file, integerOf(face, FC_INDEX, 0)};
    if (!found || rank < best) {
      best = std::move(rank);
      out = choiceOf(face, named.family);
      found = true;
    }
  }
  FcFontSetDestroy(faces);
  return found;
}

// Whether a face has the glyphs text of the requested character set needs: the Japanese orthography as
// fontconfig knows it (kana, the common kanji, full-width forms), or else every printable ASCII character.
bool covers(FcPattern* face, bool japanese) {
  if (japanese) {
    FcLangSet* languages = nullptr;
    return FcPatternGetLangSet(face, FC_LANG, 0, &languages) == FcResultMatch &&
           FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>("ja")) != FcLangDifferentLang;
  }
  FcCharSet* characters = nullptr;
  if (FcPatternGetCharSet(face, FC_CHARSET, 0, &characters) != FcResultMatch) return false;
  for (FcChar32 c = 0x20; c < 0x7F; ++c) {
    if (!FcCharSetHasChar(characters, c)) return false;
  }
  return true;
}

// The faces the alias table names for a face name, then the name itself.
std::vector<NamedFace> namedFacesOf(const std::string& faceName) {
  std::vector<NamedFace> named;
  const std::string key = normaliseFaceName(faceName);
  for (const Alias& alias : aliases()) {
    if (key == alias.name) named.insert(named.end(), alias.faces.begin(), alias.faces.end());
  }
  if (!key.empty()) named.push_back({faceName.c_str(), ""});
  return named;
}

// fontconfig's ranking of every installed face for the name (empty: none) and the request, and the first
// scalable face in it that covers the character set.
bool rankedStandIn(const std::string& faceName, int weight, bool japanese, FaceChoice& out) {
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return false;
  if (!faceName.empty()) FcPatternAddString(pattern, FC_FAMILY, fc(faceName));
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
  FcFontSet* ranked = FcFontSort(config(), pattern, FcFalse, nullptr, &result);
  FcPatternDestroy(pattern);
  if (ranked == nullptr) return false;
  bool found = false;
  for (int i = 0; i < ranked->nfont && !found; ++i) {
    FcPattern* face = ranked->fonts[i];
    FcBool scalable = FcFalse;
    if (FcPatternGetBool(face, FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable) continue;
    if (stringOf(face, FC_FILE).empty() || !covers(face, japanese)) continue;
    out = choiceOf(face, stringOf(face, FC_FAMILY));
    found = true;
  }
  FcFontSetDestroy(ranked);
  return found;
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

std::vector<FaceChoice> namedFaces(const std::string& faceName, int weight) {
  std::vector<FaceChoice> choices;
  if (config() == nullptr) return choices;
  const std::vector<NamedFace> named = namedFacesOf(faceName);
  for (size_t rank = 0; rank < named.size(); ++rank) {
    FaceChoice choice;
    if (!findNamedFace(named[rank], weight, choice)) continue;
    choice.named = true;
    choice.rank = static_cast<int>(rank);
    choice.wanted = named.front().family;
    choices.push_back(std::move(choice));
  }
  return choices;
}

bool findStandIn(const std::string& faceName, int weight, bool japanese, FaceChoice& out) {
  if (config() == nullptr ||
      !rankedStandIn(normaliseFaceName(faceName).empty() ? std::string() : faceName, weight, japanese, out)) {
    return false;
  }
  const std::vector<NamedFace> named = namedFacesOf(faceName);
  out.wanted = named.empty() ? std::string() : named.front().family;
  return true;
}

}  // namespace vex::gdi

namespace {

template <size_t N>
void copyString(char (&out)[N], const char* in) {
  const size_t n = std::min(N - 1, std::char_traits<char>::length(in));
  std::copy_n(in, n, out);
  out[n] = '\0';
}

}  // namespace

VEX_API BOOL vexGetFontAlias(int32_t index, VexFontAlias* alias) {
  if (alias == nullptr || index < 0) return 0;
  for (const vex::gdi::Alias& entry : vex::gdi::aliases()) {
    if (static_cast<size_t>(index) >= entry.faces.size()) {
      index -= static_cast<int32_t>(entry.faces.size());
      continue;
    }
    *alias = VexFontAlias{};
    copyString(alias->name, entry.name);
    alias->rank = index;
    copyString(alias->family, entry.faces[static_cast<size_t>(index)].family);
    copyString(alias->fileStart, entry.faces[static_cast<size_t>(index)].fileStart);
    return 1;
  }
  return 0;
}
