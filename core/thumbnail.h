// The 20 x 15 thumbnail every module carries, in the layout of a bitmap resource: a 40-byte information
// header, a 16-entry colour table and 15 bottom-up rows of 4-bit indices padded to 12 bytes.
//
// A module draws its picture as 15 strings of 20 index digits, top row first ('0' background, '1' and '2'
// the drawing, any hex digit allowed) and defines the exported symbol with VEXFX_THUMBNAIL.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vexfx::thumbnail {

constexpr int kWidth = 20;
constexpr int kHeight = 15;
constexpr int kRowBytes = 12;  // 10 bytes of pixel pairs, padded to a 4-byte boundary
constexpr size_t kHeaderBytes = 40;
constexpr size_t kPaletteBytes = 16 * 4;
constexpr size_t kPixelBytes = kRowBytes * kHeight;  // 180
constexpr size_t kTotalBytes = kHeaderBytes + kPaletteBytes + kPixelBytes;  // 284
static_assert(kTotalBytes == 284);

// Red, green, blue of each index; stored blue, green, red, 0.
constexpr uint8_t kPalette[16][3] = {
    {180, 132, 4}, {124, 92, 4},  {0, 0, 0},   {128, 128, 0}, {0, 0, 128},   {128, 0, 128}, {0, 128, 128},  {192, 192, 192},
    {128, 128, 128}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0}, {0, 0, 255}, {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};

using Picture = std::array<const char*, kHeight>;
using Resource = std::array<uint8_t, kTotalBytes>;

constexpr uint8_t indexOf(char digit) {
  if (digit >= '0' && digit <= '9') return static_cast<uint8_t>(digit - '0');
  if (digit >= 'a' && digit <= 'f') return static_cast<uint8_t>(digit - 'a' + 10);
  if (digit >= 'A' && digit <= 'F') return static_cast<uint8_t>(digit - 'A' + 10);
  return 0;
}

constexpr void putLittleEndian(Resource& out, size_t at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

constexpr Resource build(const Picture& rows) {
  Resource out{};
  putLittleEndian(out, 0, 40, 4);   // header size
  putLittleEndian(out, 4, kWidth, 4);
  putLittleEndian(out, 8, kHeight, 4);  // positive: bottom-up
  putLittleEndian(out, 12, 1, 2);   // planes
  putLittleEndian(out, 14, 4, 2);   // bits per pixel
  putLittleEndian(out, 16, 0, 4);   // no compression
  putLittleEndian(out, 20, kPixelBytes, 4);
  for (int i = 0; i < 16; ++i) {
    out[kHeaderBytes + 4 * i + 0] = kPalette[i][2];
    out[kHeaderBytes + 4 * i + 1] = kPalette[i][1];
    out[kHeaderBytes + 4 * i + 2] = kPalette[i][0];
  }
  for (int y = 0; y < kHeight; ++y) {
    const size_t row = kHeaderBytes + kPaletteBytes + static_cast<size_t>(kHeight - 1 - y) * kRowBytes;
    for (int x = 0; x < kWidth; x += 2) {
      out[row + x / 2] = static_cast<uint8_t>((indexOf(rows[y][x]) << 4) | indexOf(rows[y][x + 1]));
    }
  }
  return out;
}

constexpr bool wellFormed(const Picture& rows) {
  for (const char* row : rows) {
    int length = 0;
    while (row[length] != '\0') ++length;
    if (length != kWidth) return false;
  }
  return true;
}

}  // namespace vexfx::thumbnail

// The exported symbol is the 284 bytes themselves (std::array has exactly the layout of uint8_t[284]),
// built at compile time into read-only data.
#define VEXFX_THUMBNAIL(...)                                                                         \
  static_assert(::vexfx::thumbnail::wellFormed(::vexfx::thumbnail::Picture{__VA_ARGS__}),            \
                "a thumbnail is 15 rows of 20 index digits");                                        \
  extern "C" __attribute__((visibility("default"))) const ::vexfx::thumbnail::Resource BITMAP_THUMBNAIL = \
      ::vexfx::thumbnail::build(::vexfx::thumbnail::Picture{__VA_ARGS__})
