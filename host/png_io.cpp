/*
 * Turns 16-bit frames into 8-bit RGB, packs RGB into PNG files in memory or on disk, enlarges
 * thumbnails and fills frame numbers into output names. The PNG path runs from encodeRgbPng()
 * through writeRows() to libpng, which hands its output to appendBytes() and its errors to
 * keepError(). An error jumps back into writeRows() and becomes a HostError only after libpng's
 * structures are freed, so no C++ exception passes through libpng.
 */
#include "host/png_io.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/error.h"
#include "host/output_file.h"

namespace vexfx::host {

// Repeating a channel's top bits in the low ones maps 0 to 0 and the maximum to 255, which a plain
// shift would not: 31 would end at 248. A 5-bit 16 becomes 128 + 4 = 132, a 6-bit 32 becomes 128 +
// 2 = 130. `rgb` needs room for 3 * count bytes.
void expandToRgb(const uint16_t* pixels, size_t count, VexPixelLayout layout, uint8_t* rgb) {
  for (size_t i = 0; i < count; ++i) {
    const uint32_t p = pixels[i];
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
}

namespace {

// Handed to libpng twice, as its output target and as its error target.
struct PngWriter {
  std::vector<uint8_t> bytes;
  std::string problem;  // libpng's own words, kept for our one line instead of printed on a line of theirs
};

void appendBytes(png_structp png, png_bytep data, png_size_t size) {
  auto* writer = static_cast<PngWriter*>(png_get_io_ptr(png));
  writer->bytes.insert(writer->bytes.end(), data, data + size);
}

// libpng requires that an error handler does not return; the jump lands at the setjmp in
// writeRows().
void keepError(png_structp png, png_const_charp message) {
  static_cast<PngWriter*>(png_get_error_ptr(png))->problem = message;
  png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

// Nothing here lives across the longjmp but what libpng owns.
bool writeRows(png_structp png, png_infop info, PngWriter& writer, const uint8_t* rgb, uint32_t width,
               uint32_t height) {
  // Must come before the libpng calls below, which jump back here on an error.
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_write_fn(png, &writer, &appendBytes, nullptr);
  // Of zlib's levels 0 to 9, a low one trades some file size for speed; the pixels are lossless at
  // any level.
  png_set_compression_level(png, 3);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Rows are packed without padding, top row first.
  for (uint32_t y = 0; y < height; ++y) png_write_row(png, rgb + static_cast<size_t>(y) * width * 3);
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

std::vector<uint8_t> encodeRgbPng(const uint8_t* rgb, uint32_t width, uint32_t height) {
  PngWriter writer;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer, &keepError, &ignoreWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  const bool ok = png != nullptr && info != nullptr && writeRows(png, info, writer, rgb, width, height);
  // Runs on success and failure alike, before the throw, and copes with either pointer being null.
  png_destroy_write_struct(&png, &info);
  if (!ok) {
    throw HostError("the PNG could not be made" + (writer.problem.empty() ? "" : " (" + writer.problem + ")"));
  }
  return std::move(writer.bytes);
}

void writeRgbPng(const std::string& path, const uint8_t* rgb, uint32_t width, uint32_t height, Overwrite overwrite) {
  std::vector<uint8_t> bytes;
  try {
    // Encoded in full before the output is opened, so a failure here leaves the path alone.
    bytes = encodeRgbPng(rgb, width, height);
  } catch (const HostError& error) {
    throw HostError("cannot write " + path + ": " + error.what());
  }
  OutputFile file(path, overwrite);
  if (!writeAll(file.fd(), bytes.data(), bytes.size())) {
    throw HostError("cannot write " + path + ": " + std::strerror(errno));
  }
  file.commit();
}

// Each thumbnail pixel becomes a scale x scale block, without smoothing. The scale must be at
// least 1, since it is a divisor below.
std::vector<uint8_t> scaleThumbnail(const uint8_t* rgba, int scale, uint32_t& width, uint32_t& height) {
  width = static_cast<uint32_t>(kThumbnailWidth * scale);
  height = static_cast<uint32_t>(kThumbnailHeight * scale);
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  const auto repeat = static_cast<uint32_t>(scale);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // At scale 2, output pixel x 5, y 3 reads thumbnail pixel x 2, y 1. Only three of its four
      // bytes are copied, which drops the alpha.
      const uint8_t* in = rgba + ((y / repeat) * kThumbnailWidth + x / repeat) * 4;
      std::memcpy(&rgb[(static_cast<size_t>(y) * width + x) * 3], in, 3);
    }
  }
  return rgb;
}

// "out%04d.jpg" with index 7 gives "out0007.jpg", and "%%" gives a single '%'.
std::string formatFramePath(const std::string& pattern, int64_t index) {
  // Parsed here rather than handed to printf: the pattern is the user's, and only one number goes in.
  std::string out;
  bool converted = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      out += pattern[i];
      continue;
    }
    size_t j = i + 1;
    if (j < pattern.size() && pattern[j] == '%') {
      out += '%';
      i = j;
      continue;
    }
    const bool zeros = j < pattern.size() && pattern[j] == '0';
    if (zeros) ++j;
    int widthDigits = 0;
    // Stopping at 100 keeps the number below 1000, so a long run of digits cannot overflow; the
    // check below then refuses it.
    while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9' && widthDigits < 100) {
      widthDigits = widthDigits * 10 + (pattern[j] - '0');
      ++j;
    }
    if (j >= pattern.size() || pattern[j] != 'd' || converted || widthDigits > 20) {
      throw HostError("output pattern '" + pattern + "': use one %d or %04d for the frame number (and %% for %)");
    }
    converted = true;
    std::string number = std::to_string(index);
    // The width is a minimum: 12345 under %04d keeps all its digits.
    if (static_cast<int>(number.size()) < widthDigits) {
      number.insert(0, static_cast<size_t>(widthDigits) - number.size(), zeros ? '0' : ' ');
    }
    out += number;
    i = j;
  }
  return out;
}

}  // namespace vexfx::host
