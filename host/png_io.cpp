#include "host/png_io.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/error.h"

namespace vexfx::host {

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

void writeRgbPng(const std::string& path, const uint8_t* rgb, uint32_t width, uint32_t height) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw HostError("cannot write " + path + ": " + std::strerror(errno));
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  bool ok = png != nullptr && info != nullptr;
  if (ok && setjmp(png_jmpbuf(png)) != 0) ok = false;
  if (ok) {
    png_init_io(png, file);
    png_set_compression_level(png, 3);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y) png_write_row(png, rgb + static_cast<size_t>(y) * width * 3);
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  const bool closed = std::fclose(file) == 0;
  if (!ok || !closed) throw HostError("cannot write " + path + ": the PNG could not be completed");
}

std::vector<uint8_t> scaleThumbnail(const uint8_t* rgba, int scale, uint32_t& width, uint32_t& height) {
  width = static_cast<uint32_t>(kThumbnailWidth * scale);
  height = static_cast<uint32_t>(kThumbnailHeight * scale);
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  const auto repeat = static_cast<uint32_t>(scale);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* in = rgba + ((y / repeat) * kThumbnailWidth + x / repeat) * 4;
      std::memcpy(&rgb[(static_cast<size_t>(y) * width + x) * 3], in, 3);
    }
  }
  return rgb;
}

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
    while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9' && widthDigits < 100) {
      widthDigits = widthDigits * 10 + (pattern[j] - '0');
      ++j;
    }
    if (j >= pattern.size() || pattern[j] != 'd' || converted || widthDigits > 20) {
      throw HostError("output pattern '" + pattern + "': use one %d or %04d for the frame number (and %% for %)");
    }
    converted = true;
    std::string number = std::to_string(index);
    if (static_cast<int>(number.size()) < widthDigits) {
      number.insert(0, static_cast<size_t>(widthDigits) - number.size(), zeros ? '0' : ' ');
    }
    out += number;
    i = j;
  }
  return out;
}

}  // namespace vexfx::host
