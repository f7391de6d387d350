// Pictures for tests: 16-bit frames expanded to 8-bit RGB the way a PNG keeps them, PNG reading and
// writing, the test patterns, and the comparison of a frame with a reference picture kept as a PNG in
// tests/fixtures/.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vexplatform/ddraw.h"

namespace vexfx::test {

// 8-bit RGB, three bytes a pixel, row by row.
struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgb;
};

// The frame with each 5- or 6-bit channel widened to 8 bits by repeating its top bits (31 -> 255,
// 16 -> 132), as writeFramePng stores it.
Picture pictureOfFrame(const std::vector<uint16_t>& pixels, VexPixelLayout layout, uint32_t width = 320,
                       uint32_t height = 240);

// Reads any PNG as 8-bit RGB; false when it cannot be read.
bool readPng(const std::string& path, Picture& picture);
bool writePng(const std::string& path, const Picture& picture);
// Writes a 16-bit frame as an 8-bit RGB PNG (for looking at results and for failure reports).
bool writeFramePng(const std::string& path, const std::vector<uint16_t>& pixels, uint32_t width, uint32_t height,
                   VexPixelLayout layout);

// A smooth colour pattern in the given layout: horizontal red ramp, vertical green ramp, diagonal blue.
std::vector<uint16_t> gradientFrame(VexPixelLayout layout, uint32_t width = 320, uint32_t height = 240);
// The gradient with every other 16 x 16 block inverted: hard edges everywhere, so that a picture moved by
// a few pixels differs from the reference by whole block edges, and no two places alike.
std::vector<uint16_t> checkerFrame(VexPixelLayout layout, uint32_t width = 320, uint32_t height = 240);
uint16_t packPixel(VexPixelLayout layout, uint32_t red5, uint32_t green5, uint32_t blue5);

// With VEXFX_PICTURE_DIR set, writes the frame there as <name>.png for looking at; otherwise nothing.
void keepPicture(const std::string& name, const std::vector<uint16_t>& frame, VexPixelLayout layout);

// tests/fixtures/<fileName>.
std::string fixturePath(const std::string& fileName);

struct PictureDifference {
  size_t pixels = 0;  // pixels in each picture
  // Pixels of either picture with no alike pixel within the radius of their place in the other, the
  // pixels of both pictures counted: at radius 0 each place that differs counts twice.
  size_t unmatched = 0;
  double meanError = 0;          // mean absolute channel difference place by place, 0 .. 255
  int firstX = -1, firstY = -1;  // the first place, row by row, with an unmatched pixel
  std::string problem;           // why nothing could be compared (missing file, other size); empty otherwise

  // The pixels off, a pixel of each picture counting half: at radius 0 simply the places that differ.
  double offPixels() const { return static_cast<double>(unmatched) / 2; }
  // offPixels as a share of the pixels; 1 when nothing could be compared.
  double offShare() const { return problem.empty() && pixels > 0 ? offPixels() / static_cast<double>(pixels) : 1; }
};

// Two pixels are alike when no channel differs by more than channelTolerance. With a radius, a pixel is
// matched by an alike pixel anywhere within `radius` pixels of its place (text hinting may move an edge
// by a pixel), looked for in both directions.
PictureDifference comparePictures(const Picture& expected, const Picture& actual, int channelTolerance, int radius = 0);

struct PictureTolerance {
  int channelTolerance = 0;  // the largest difference in a channel of two alike pixels
  int radius = 0;            // how far from its place an alike pixel may lie
  double offShare = 0;       // the share of pixels that may be off (PictureDifference::offPixels) ...
  bool shareOfInk = false;   // ... of the reference's non-black pixels rather than of all of them
  double atLeast = 0;        // but this many pixels may be off whatever the share
  bool fewerThan = false;    // fewer pixels off than allowed, rather than at most as many
};

// The frame against the reference tests/fixtures/<fileName> (never writes anything).
PictureDifference differenceFromReference(const std::string& fileName, const std::vector<uint16_t>& frame,
                                          VexPixelLayout layout, int channelTolerance, int radius = 0);

// Success when the frame matches the reference tests/fixtures/<fileName> within the tolerance. On a
// mismatch the message names the first unmatched pixel and both its colours, and the reference and the
// frame are saved beside the test as <name>.expected.png and <name>.actual.png. With
// VEXFX_UPDATE_FIXTURES=1 the reference is written from the frame instead.
::testing::AssertionResult matchesReference(const std::string& fileName, const std::vector<uint16_t>& frame,
                                            VexPixelLayout layout, const PictureTolerance& tolerance);

}  // namespace vexfx::test
