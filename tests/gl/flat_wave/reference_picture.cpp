/*
 * Turns 16-bit frames and PNG fixtures into the same tightly packed 8-bit RGB form and measures
 * how far they differ. A check reads the fixture, expands the frame, counts the pixels beyond a
 * channel tolerance and sets their share against a limit. Two environment variables, read anew on
 * each call, change what is written to disk: one replaces comparison with rewriting the fixture,
 * the other keeps a copy of the frame.
 */
#include "tests/gl/flat_wave/reference_picture.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "tests/support/test_host.h"

#ifndef VEXFX_FIXTURE_DIR
#error "VEXFX_FIXTURE_DIR must name the tests/fixtures folder"
#endif

namespace vexfx::test {

std::vector<uint16_t> checkerFrame(VexPixelLayout layout, uint32_t width, uint32_t height) {
  auto pixels = gradientFrame(layout, width, height);
  // RGB555 leaves its unused top bit out of the mask, so inverting changes only colour bits.
  const uint16_t all = layout == VEX_RGB555 ? 0x7FFF : 0xFFFF;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // Odd block sums are inverted: x 16, y 0 gives 1 and flips, while x 16, y 16 gives 2 and
      // keeps the gradient.
      if (((x / 16) + (y / 16)) % 2 == 1) pixels[y * width + x] ^= all;
    }
  }
  return pixels;
}

std::string fixturePath(const std::string& name) { return std::string(VEXFX_FIXTURE_DIR) + "/" + name; }

bool readRgbPng(const std::string& path, std::vector<uint8_t>& rgb, uint32_t& width, uint32_t& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return false;
  // Set after the header is read, which fills in the file's own format, and before the size is
  // computed, so libpng converts to three bytes per pixel.
  image.format = PNG_FORMAT_RGB;
  rgb.assign(PNG_IMAGE_SIZE(image), 0);
  if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return false;
  }
  width = image.width;
  height = image.height;
  return true;
}

// Repeats each channel's high bits in its low ones, so full scale reaches 255: five-bit 31 becomes
// 248 | 7 = 255, and 16 becomes 128 | 4 = 132. Green is widened inside the branches because its
// width depends on the layout.
std::vector<uint8_t> frameToRgb(const std::vector<uint16_t>& pixels, VexPixelLayout layout) {
  std::vector<uint8_t> rgb(pixels.size() * 3);
  for (size_t i = 0; i < pixels.size(); ++i) {
    const uint16_t p = pixels[i];
    uint32_t r, g, b;
    if (layout == VEX_RGB555) {
      r = (p >> 10) & 31, g = (p >> 5) & 31, b = p & 31;
      g = (g << 3) | (g >> 2);
    } else {
      r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
      g = (g << 2) | (g >> 4);
    }
    rgb[3 * i + 0] = static_cast<uint8_t>((r << 3) | (r >> 2));
    rgb[3 * i + 1] = static_cast<uint8_t>(g);
    rgb[3 * i + 2] = static_cast<uint8_t>((b << 3) | (b >> 2));
  }
  return rgb;
}

PictureDifference comparePictures(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& actual,
                                  int channelTolerance) {
  PictureDifference result;
  // Returning here leaves the pixel count at 0, so callers must look at the problem text before
  // trusting a share.
  if (expected.size() != actual.size() || expected.empty()) {
    result.problem = "the pictures differ in size";
    return result;
  }
  result.pixels = expected.size() / 3;
  uint64_t totalError = 0;
  for (size_t i = 0; i < result.pixels; ++i) {
    bool off = false;
    for (size_t c = 0; c < 3; ++c) {
      const int difference = std::abs(int{expected[3 * i + c]} - int{actual[3 * i + c]});
      totalError += static_cast<uint64_t>(difference);
      off = off || difference > channelTolerance;
    }
    // A pixel counts once however many of its channels are off, and a difference equal to the
    // tolerance still passes.
    result.different += off ? 1 : 0;
  }
  // Averages over channels, not pixels, and includes differences within the tolerance.
  result.meanError = static_cast<double>(totalError) / static_cast<double>(expected.size());
  return result;
}

bool matchesReference(const std::string& name, const std::vector<uint16_t>& frame, VexPixelLayout layout,
                      int channelTolerance, double maxDifferentShare, std::string* report) {
  const std::string path = fixturePath(name);
  const char* rewrite = std::getenv("VEXFX_WRITE_REFERENCES");
  // Only the exact value 1 rewrites; any other value compares as usual.
  if (rewrite != nullptr && std::string(rewrite) == "1") {
    const bool written = writeFramePng(path, frame, 320, 240, layout);
    if (report != nullptr) *report = written ? "reference written: " + path : "cannot write " + path;
    return written;
  }
  std::vector<uint8_t> expected;
  uint32_t width = 0, height = 0;
  std::ostringstream out;
  bool matched = false;
  if (!readRgbPng(path, expected, width, height)) {
    out << "cannot read the reference " << path;
  } else if (width != 320 || height != 240) {
    out << path << " is " << width << " x " << height << ", not 320 x 240";
  } else {
    const PictureDifference difference = comparePictures(expected, frameToRgb(frame, layout), channelTolerance);
    const double share = static_cast<double>(difference.different) / static_cast<double>(difference.pixels);
    // The limit is inclusive: at 0.01, 768 of 76800 pixels pass and 769 fail.
    matched = difference.problem.empty() && share <= maxDifferentShare;
    out << name << ": " << difference.different << " of " << difference.pixels << " pixels off by more than "
        << channelTolerance << " (" << share * 100 << "%, allowed " << maxDifferentShare * 100
        << "%), mean channel error " << difference.meanError;
  }
  // Also reached when the reference is unreadable or has the wrong dimensions, so the rendered
  // frame is still there to look at.
  if (!matched) {
    const std::string actualPath = name + ".actual.png";
    writeFramePng(actualPath, frame, 320, 240, layout);
    out << "; this run's picture is in " << actualPath;
  }
  if (report != nullptr) *report = out.str();
  return matched;
}

double shareOffReference(const std::string& name, const std::vector<uint16_t>& frame, VexPixelLayout layout,
                         int channelTolerance) {
  std::vector<uint8_t> expected;
  uint32_t width = 0, height = 0;
  if (!readRgbPng(fixturePath(name), expected, width, height)) return 1;
  const PictureDifference difference = comparePictures(expected, frameToRgb(frame, layout), channelTolerance);
  // Tested before the division, since the pixel count is 0 here; 1 means wholly different.
  if (!difference.problem.empty()) return 1;
  return static_cast<double>(difference.different) / static_cast<double>(difference.pixels);
}

void keepPicture(const std::string& name, const std::vector<uint16_t>& frame, VexPixelLayout layout) {
  const char* dir = std::getenv("VEXFX_PICTURE_DIR");
  // An empty value counts as unset; otherwise the path would start at the root directory.
  if (dir != nullptr && *dir != '\0') writeFramePng(std::string(dir) + "/" + name + ".png", frame, 320, 240, layout);
}

}  // namespace vexfx::test
