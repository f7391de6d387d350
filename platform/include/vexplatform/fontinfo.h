// What a font turned into: the face it found and its metrics. For tests and diagnostics; the modules
// never call these.
#pragma once

#include "vexplatform/gdi.h"

struct VexFontInfo {
  char family[64];     // the face's family name as fontconfig reports it (UTF-8), empty if none was found
  char file[256];      // the face's file
  double emHeight;     // pixels per em, with its fraction
  int32_t cellHeight;  // ascent + descent: the height of a line of text
  int32_t ascent;      // pixels from the cell's top to the baseline
  int32_t descent;
  int32_t faceWeight;    // the face's own weight class (400 regular, 700 bold, 900 heavy)
  BOOL emboldened;       // strokes are thickened to reach the weight asked for
  int32_t cachedGlyphs;  // characters rasterised so far and kept for the next time they are drawn
};

// FALSE if `font` is not a live font.
VEX_API BOOL vexGetFontInfo(HFONT font, VexFontInfo* info);
// The advance width in pixels of `byteCount` bytes drawn in `font`: the width TextOutA centres.
VEX_API int32_t vexTextWidthA(HFONT font, const char* text, int32_t byteCount);

// One face of the platform's alias table, which draws Windows face names in installed faces.
struct VexFontAlias {
  char name[64];       // the Windows name, normalised: full-width ASCII folded, lower case, single spaces (UTF-8)
  int32_t rank;        // the face's place among the faces of the name: 0 is the one it is drawn in
  char family[64];     // the face's family
  char fileStart[64];  // how the name of the face's file begins; empty: any file of the family
};

// Entry `index` of the table, name by name and each name's faces in order; FALSE past its end.
VEX_API BOOL vexGetFontAlias(int32_t index, VexFontAlias* alias);
