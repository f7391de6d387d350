// Finding the face file for a GDI face name.
#pragma once

#include <string>
#include <vector>

namespace vex::gdi {

struct FaceChoice {
  std::string file;
  int index = 0;
  std::string family;     // the family name fontconfig reports first
  bool embolden = false;  // fontconfig asks for a synthesised bold
  bool exact = false;     // the face is the one asked for (or its alias), not a fallback
};

// The faces to try for `faceName` (UTF-8), best first: the in-process aliases of the name, the name
// itself, then fontconfig's best substitute. `japanese` asks for Japanese coverage in the substitute.
std::vector<FaceChoice> matchFaces(const std::string& faceName, int weight, bool japanese);

// The face name reduced for comparison: full-width ASCII and the ideographic space folded to ASCII,
// ASCII letters lower-cased, runs of spaces made one.
std::string normaliseFaceName(const std::string& utf8);

}  // namespace vex::gdi
