/*
 * Turns 16-bit test frames into 8-bit RGB pictures and judges them against PNG references. A frame
 * is expanded first, the reference is read from the fixture folder, and both go through
 * comparePictures, whose counts matchesReference weighs against a tolerance to give a test result
 * with a report. Environment variables can redirect this: one makes matchesReference write the
 * reference instead of comparing, another makes keepPicture save frames. File failures come back
 * as false or as a problem text, so a test can report them.
 */
#include "tests/support/picture.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "host/error.h"
#include "host/png_io.h"

#ifndef VEXFX_FIXTURE_DIR
#error "VEXFX_FIXTURE_DIR must name the tests/fixtures folder"
#endif

namespace vexfx::test {

Picture pictureOfFrame(const std::vector<uint16_t>& pixels, VexPixelLayout layout, uint32_t width, uint32_t height) {
  Picture picture{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  // The smaller of the two counts is expanded: a frame with too few pixels leaves the rest of the
  // zero-filled picture black, and surplus pixels are ignored.
  host::expandToRgb(pixels.data(), std::min(pixels.size(), static_cast<size_t>(width) * height), layout,
                    picture.rgb.data());
  return picture;
}

// Uses libpng's simplified API, which needs the version set before the first call. The format is
// set between the two read steps, so libpng converts whatever the file holds to 8-bit RGB. The
// caller's picture is replaced only after a complete read.
bool readPng(const std::string& path, Picture& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return false;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means tightly packed rows. With no background given, transparent pixels are
  // blended onto what the buffer already holds, here zeros, which is black.
  const bool read = png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
  const uint32_t width = image.width, height = image.height;
  png_image_free(&image);
  if (!read) return false;
  picture = Picture{width, height, std::move(rgb)};
  return true;
}

bool writePng(const std::string& path, const Picture& picture) {
  // The writer gets a bare pointer and the dimensions, so a buffer of another size must be turned
  // away before the call.
  if (picture.rgb.size() != static_cast<size_t>(picture.width) * picture.height * 3) return false;
  try {
    host::writeRgbPng(path, picture.rgb.data(), picture.width, picture.height);
  } catch (const host::HostError&) {
    return false;
  }
  return true;
}

bool writeFramePng(const std::string& path, const std::vector<uint16_t>& pixels, uint32_t width, uint32_t height,
                   VexPixelLayout layout) {
  return writePng(path, pictureOfFrame(pixels, layout, width, height));
}

// Each channel must be 0 to 31, as nothing is masked and a larger value would spill into its
// neighbour. In RGB565 the green value is shifted by 6, which leaves the lowest green bit clear:
// 31, 31, 31 gives 0xFFDF there and 0x7FFF in RGB555.
uint16_t packPixel(VexPixelLayout layout, uint32_t red5, uint32_t green5, uint32_t blue5) {
  return layout == VEX_RGB555 ? static_cast<uint16_t>((red5 << 10) | (green5 << 5) | blue5)
                              : static_cast<uint16_t>((red5 << 11) | (green5 << 6) | blue5);
}

std::vector<uint16_t> gradientFrame(VexPixelLayout layout, uint32_t width, uint32_t height) {
  std::vector<uint16_t> pixels(static_cast<size_t>(width) * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // Multiplying before dividing spreads 32 steps over any width or height: at width 320 red
      // rises every 10 pixels and x = 319 gives 31. Blue steps every 8 pixels of x + y and wraps
      // to 0 at 256.
      pixels[y * width + x] = packPixel(layout, x * 32 / width, y * 32 / height, ((x + y) / 8) & 31);
    }
  }
  return pixels;
}

std::vector<uint16_t> checkerFrame(VexPixelLayout layout, uint32_t width, uint32_t height) {
  auto pixels = gradientFrame(layout, width, height);
  // In RGB555 the mask leaves out bit 15, so inverted pixels keep it clear.
  const uint16_t all = layout == VEX_RGB555 ? 0x7FFF : 0xFFFF;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      if (((x / 16) + (y / 16)) % 2 == 1) pixels[y * width + x] ^= all;
    }
  }
  return pixels;
}

void keepPicture(const std::string& name, const std::vector<uint16_t>& frame, VexPixelLayout layout) {
  const char* dir = std::getenv("VEXFX_PICTURE_DIR");
  if (dir == nullptr || *dir == '\0') return;
  // The folder is made if need be: the pictures are what a person looks at before keeping new sums.
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  const std::string path = std::string(dir) + "/" + name + ".png";
  // The directory error is tested first, so no write is tried after it. A failure is recorded
  // without ending the test.
  if (error || !writeFramePng(path, frame, 320, 240, layout)) {
    ADD_FAILURE() << "cannot write " << path << (error ? ": " + error.message() : std::string());
  }
}

std::string fixturePath(const std::string& fileName) { return std::string(VEXFX_FIXTURE_DIR) + "/" + fileName; }

PictureDifference comparePictures(const Picture& expected, const Picture& actual, int channelTolerance, int radius) {
  PictureDifference result;
  // Empty pictures and buffers that do not fit their dimensions are refused too, which keeps the
  // indexing below in range and the mean from dividing by zero. The counts then stay 0, so callers
  // must look at the problem text before trusting them.
  if (expected.width != actual.width || expected.height != actual.height ||
      expected.rgb.size() != static_cast<size_t>(expected.width) * expected.height * 3 ||
      actual.rgb.size() != expected.rgb.size() || expected.rgb.empty()) {
    std::ostringstream problem;
    problem << "the pictures differ in size: " << expected.width << " x " << expected.height << " expected, "
            << actual.width << " x " << actual.height << " given";
    result.problem = problem.str();
    return result;
  }
  const int width = static_cast<int>(expected.width), height = static_cast<int>(expected.height);
  result.pixels = expected.rgb.size() / 3;
  // Whether the pixel of `from` at (x, y) has an alike pixel in `in` within the radius of (x, y).
  auto matched = [&](const Picture& from, const Picture& in, int x, int y) {
    const uint8_t* p = &from.rgb[3 * (static_cast<size_t>(y) * width + x)];
    // The search window is a square clipped at the picture's edges; radius 1 looks at up to 9
    // pixels and stops at the first alike one.
    for (int ny = std::max(0, y - radius); ny <= std::min(height - 1, y + radius); ++ny) {
      for (int nx = std::max(0, x - radius); nx <= std::min(width - 1, x + radius); ++nx) {
        const uint8_t* q = &in.rgb[3 * (static_cast<size_t>(ny) * width + nx)];
        if (std::abs(p[0] - q[0]) <= channelTolerance && std::abs(p[1] - q[1]) <= channelTolerance &&
            std::abs(p[2] - q[2]) <= channelTolerance) {
          return true;
        }
      }
    }
    return false;
  };
  // The mean error compares place by place and ignores the radius, so an edge moved by one pixel
  // still adds to it even when every pixel finds a match.
  uint64_t totalError = 0;
  for (size_t i = 0; i < expected.rgb.size(); ++i)
    totalError += static_cast<uint64_t>(std::abs(expected.rgb[i] - actual.rgb[i]));
  result.meanError = static_cast<double>(totalError) / static_cast<double>(expected.rgb.size());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Both directions are needed. With radius 1, a lone white dot on black that is only in the
      // actual picture goes unseen from the expected side, where a black neighbour matches, but
      // the dot itself finds no white pixel and counts 1, or half a pixel off.
      const size_t here = !matched(expected, actual, x, y) + !matched(actual, expected, x, y);
      if (here > 0 && result.firstX < 0) result.firstX = x, result.firstY = y;
      result.unmatched += here;
    }
  }
  return result;
}

namespace {

bool readReference(const std::string& fileName, Picture& reference, std::string& problem) {
  const std::string path = fixturePath(fileName);
  if (!readPng(path, reference)) {
    problem = "cannot read the reference " + path;
    return false;
  }
  return true;
}

// The file name without its extension, for the pictures saved on a mismatch.
std::string stemOf(const std::string& fileName) {
  const size_t dot = fileName.rfind('.');
  return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

std::string colourAt(const Picture& picture, int x, int y) {
  const uint8_t* p = &picture.rgb[3 * (static_cast<size_t>(y) * picture.width + static_cast<size_t>(x))];
  std::ostringstream out;
  // The bytes are widened to int because a stream would print uint8_t as a character.
  out << "(" << int{p[0]} << ", " << int{p[1]} << ", " << int{p[2]} << ")";
  return out.str();
}

bool updateRequested() {
  const char* value = std::getenv("VEXFX_UPDATE_FIXTURES");
  return value != nullptr && std::string(value) == "1";
}

}  // namespace

PictureDifference differenceFromReference(const std::string& fileName, const std::vector<uint16_t>& frame,
                                          VexPixelLayout layout, int channelTolerance, int radius) {
  Picture reference;
  PictureDifference difference;
  if (!readReference(fileName, reference, difference.problem)) return difference;
  // The frame is expanded at the default 320 x 240, so a reference of any other size yields a
  // problem text instead of counts.
  return comparePictures(reference, pictureOfFrame(frame, layout), channelTolerance, radius);
}

::testing::AssertionResult matchesReference(const std::string& fileName, const std::vector<uint16_t>& frame,
                                            VexPixelLayout layout, const PictureTolerance& tolerance) {
  const Picture actual = pictureOfFrame(frame, layout);
  // This comes before the reference is read, so a reference that does not exist yet can be
  // created.
  if (updateRequested()) {
    const std::string path = fixturePath(fileName);
    if (!writePng(path, actual)) return ::testing::AssertionFailure() << "cannot write " << path;
    return ::testing::AssertionSuccess() << "wrote " << path;
  }
  Picture reference;
  std::string problem;
  if (!readReference(fileName, reference, problem)) return ::testing::AssertionFailure() << problem;
  const PictureDifference difference = comparePictures(reference, actual, tolerance.channelTolerance, tolerance.radius);
  std::ostringstream report;
  bool matched = false;
  if (!difference.problem.empty()) {
    report << fileName << ": " << difference.problem;
  } else {
    size_t inked = 0;
    for (size_t i = 0; i < reference.rgb.size(); i += 3) {
      // A pixel counts as ink as soon as one channel is not zero.
      inked += (reference.rgb[i] | reference.rgb[i + 1] | reference.rgb[i + 2]) != 0;
    }
    const double base = static_cast<double>(tolerance.shareOfInk ? inked : difference.pixels);
    // With a share of 0.01, a full 76800 pixels allow 768 off, while 5000 inked ones allow 50. An
    // all-black reference has no ink, which leaves atLeast as the whole allowance.
    const double allowed = std::max(tolerance.atLeast, tolerance.offShare * base);
    // The small allowance absorbs the rounding of a share such as 0.01 times a pixel count.
    matched = tolerance.fewerThan ? difference.offPixels() < allowed : difference.offPixels() <= allowed + 1e-9;
    report << fileName << ": " << difference.offPixels() << " of " << difference.pixels << " pixels off by more than "
           << tolerance.channelTolerance << " in a channel" << (tolerance.radius > 0 ? " with no match nearby" : "")
           << " (" << difference.offShare() * 100 << "%), " << (tolerance.fewerThan ? "fewer than " : "at most ")
           << allowed << " allowed; mean channel error " << difference.meanError;
    if (difference.firstX >= 0) {
      report << "; the first at (" << difference.firstX << ", " << difference.firstY << "): expected "
             << colourAt(reference, difference.firstX, difference.firstY) << ", got "
             << colourAt(actual, difference.firstX, difference.firstY);
    }
  }
  if (matched) return ::testing::AssertionSuccess() << report.str();
  // Pictures of different sizes also get here and are both saved; an unreadable reference has
  // already returned. The names carry no fixture folder, so the references there are not
  // overwritten.
  const std::string stem = stemOf(fileName);
  writePng(stem + ".expected.png", reference);
  writePng(stem + ".actual.png", actual);
  return ::testing::AssertionFailure() << report.str() << "; both pictures are saved beside the test as " << stem
                                       << ".expected.png and " << stem << ".actual.png";
}

}  // namespace vexfx::test
