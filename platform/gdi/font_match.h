// Finding the face file for a GDI face name.
#pragma once

#include <string>
#include <vector>

namespace vex::gdi {

// A face the alias table names: its family, and the start of the name of the file it is expected in.
struct NamedFace {
  const char* family;
  const char* fileStart;  // empty: any file of the family
};

// The faces a Windows face name is drawn in, best first. One table, for the matcher and the tests.
struct Alias {
  const char* name;  // normalised (normaliseFaceName)
  std::vector<NamedFace> faces;
};
const std::vector<Alias>& aliases();

struct FaceChoice {
  std::string file;
  int index = 0;
  std::string family;  // the family asked for, or for a stand-in the first name fontconfig reports
  int weight = 400;    // the face's weight on the OpenType scale, as fontconfig reports it
  bool named = false;  // one of the faces the name or its alias names, not a stand-in
  int rank = 0;        // for a named face, its place among them: 0 is the face the name is drawn in
  std::string wanted;  // the family of rank 0, which this choice stands in for when it is not that one
};

// The faces `faceName` (UTF-8) is meant to be drawn in, best first: the faces its alias names and the
// name itself, each where a face of exactly that family is installed.
std::vector<FaceChoice> namedFaces(const std::string& faceName, int weight);

// The face that stands in when none of those can be had: the first in fontconfig's ranking for the name
// and the request that covers Japanese (`japanese`) or else printable ASCII.
bool findStandIn(const std::string& faceName, int weight, bool japanese, FaceChoice& out);

// The face name reduced for comparison: full-width ASCII and the ideographic space folded to ASCII,
// ASCII letters lower-cased, runs of spaces made one.
std::string normaliseFaceName(const std::string& utf8);

}  // namespace vex::gdi
