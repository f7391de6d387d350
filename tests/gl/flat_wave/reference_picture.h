// Comparing a rendered GL frame with a reference picture kept in tests/fixtures/ as an 8-bit PNG (the
// form writeFramePng writes). GL rasterisers differ by a pixel here and there along edges, so the
// comparison allows a small share of pixels to be off; a wrong axis, wave direction or depth order moves
// far more of the picture than that.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vexplatform/ddraw.h"

namespace vexfx::test {

struct PictureDifference {
  size_t pixels = 0;     // pixels compared
  size_t different = 0;  // pixels with a channel off by more than the tolerance
  double meanError = 0;  // mean absolute channel difference, 0 .. 255
  std::string problem;   // why nothing could be compared (missing file, other size); empty otherwise
};

// The gradient test pattern with every other 16 x 16 block inverted: hard edges everywhere, so that a
// picture moved by a few pixels differs from the reference by whole block edges, and no two places alike.
std::vector<uint16_t> checkerFrame(VexPixelLayout layout, uint32_t width = 320, uint32_t height = 240);

// The fixture path of a reference picture.
std::string fixturePath(const std::string& name);

// Reads an 8-bit RGB PNG into width x height x 3 bytes; false when it cannot be read.
bool readRgbPng(const std::string& path, std::vector<uint8_t>& rgb, uint32_t& width, uint32_t& height);

// The 16-bit frame expanded to 8-bit RGB as writeFramePng does.
std::vector<uint8_t> frameToRgb(const std::vector<uint16_t>& pixels, VexPixelLayout layout);

PictureDifference comparePictures(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& actual,
                                  int channelTolerance);

// True when `frame` matches the reference `name` within the tolerance: at most `maxDifferentShare` of the
// pixels with a channel off by more than `channelTolerance`. On a mismatch (or with VEXFX_WRITE_REFERENCES
// set) the frame is written beside the test as <name>.actual.png; with VEXFX_WRITE_REFERENCES=1 the
// reference itself is (re)written instead of compared.
bool matchesReference(const std::string& name, const std::vector<uint16_t>& frame, VexPixelLayout layout,
                      int channelTolerance, double maxDifferentShare, std::string* report);

// The share of pixels of `frame` with a channel off the reference `name` by more than `channelTolerance`
// (never writes anything); 1 when the reference cannot be read.
double shareOffReference(const std::string& name, const std::vector<uint16_t>& frame, VexPixelLayout layout,
                         int channelTolerance);

// With VEXFX_PICTURE_DIR set, writes the frame there as <name>.png for looking at; otherwise nothing.
void keepPicture(const std::string& name, const std::vector<uint16_t>& frame, VexPixelLayout layout);

}  // namespace vexfx::test
