#include "host/png_io.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/thumbnail.h"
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

std::vector<uint8_t> decodeThumbnail(const uint8_t* resource, int scale, uint32_t& width, uint32_t& height) {
  namespace tn = vexfx::thumbnail;
  auto read32 = [&](size_t at) {
    return static_cast<int32_t>(resource[at] | (resource[at + 1] << 8) | (resource[at + 2] << 16) |
                                (static_cast<uint32_t>(resource[at + 3]) << 24));
  };
  auto read16 = [&](size_t at) { return resource[at] | (resource[at + 1] << 8); };
  if (read32(0) != 40 || read32(4) != tn::kWidth || read32(8) != tn::kHeight || read16(12) != 1 || read16(14) != 4 ||
      read32(16) != 0) {
    throw HostError("the thumbnail is not a 20 x 15 4-bit bitmap");
  }
  width = static_cast<uint32_t>(tn::kWidth * scale);
  height = static_cast<uint32_t>(tn::kHeight * scale);
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  const uint8_t* palette = resource + tn::kHeaderBytes;
  const uint8_t* rows = palette + tn::kPaletteBytes;
  for (int y = 0; y < tn::kHeight; ++y) {
    const uint8_t* row = rows + static_cast<size_t>(tn::kHeight - 1 - y) * tn::kRowBytes;  // bottom-up
    for (int x = 0; x < tn::kWidth; ++x) {
      const int index = (x % 2 == 0) ? row[x / 2] >> 4 : row[x / 2] & 0x0F;  // high nibble is the left pixel
      const uint8_t* bgrx = palette + 4 * index;
      for (int dy = 0; dy < scale; ++dy) {
        for (int dx = 0; dx < scale; ++dx) {
          uint8_t* out = &rgb[((static_cast<size_t>(y) * scale + dy) * width + x * scale + dx) * 3];
          out[0] = bgrx[2];
          out[1] = bgrx[1];
          out[2] = bgrx[0];
        }
      }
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
