/*
 * Turns a 4-bit palette bitmap into RGBA pixels, checking the header first and then walking the
 * rows from the last stored to the first.
 */
#include "engine/thumbnail.h"

#include "core/thumbnail.h"

namespace vexfx::engine {

bool decodeThumbnail(const uint8_t* resource, uint8_t* rgba) {
  namespace tn = vexfx::thumbnail;
  auto read32 = [&](int at) {
    // The top byte is widened to unsigned because shifting 128 or more left by 24 would overflow
    // int.
    return static_cast<int32_t>(resource[at] | (resource[at + 1] << 8) | (resource[at + 2] << 16) |
                                (static_cast<uint32_t>(resource[at + 3]) << 24));
  };
  auto read16 = [&](int at) { return resource[at] | (resource[at + 1] << 8); };
  // No length is passed, so the caller must supply the header, palette and every row in full.
  if (read32(0) != 40 || read32(4) != tn::kWidth || read32(8) != tn::kHeight || read16(12) != 1 || read16(14) != 4 ||
      read32(16) != 0) {
    return false;
  }
  const uint8_t* palette = resource + tn::kHeaderBytes;
  const uint8_t* rows = palette + tn::kPaletteBytes;
  for (int y = 0; y < tn::kHeight; ++y) {
    const uint8_t* row = rows + static_cast<size_t>(tn::kHeight - 1 - y) * tn::kRowBytes;  // bottom-up
    for (int x = 0; x < tn::kWidth; ++x) {
      // For example, x = 5 takes the low nibble of byte 2.
      const int index = (x % 2 == 0) ? row[x / 2] >> 4 : row[x / 2] & 0x0F;  // high nibble is the left pixel
      const uint8_t* bgrx = palette + 4 * index;
      uint8_t* out = rgba + (static_cast<size_t>(y) * tn::kWidth + x) * 4;
      out[0] = bgrx[2];
      out[1] = bgrx[1];
      out[2] = bgrx[0];
      out[3] = 255;
    }
  }
  return true;
}

}  // namespace vexfx::engine
