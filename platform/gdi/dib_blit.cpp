// BitBlt of a memory DC's DIB section into a surface DC: each pixel converted to the surface's layout.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "internal/dib.h"

namespace vex::gdi {

namespace {

// One row of any other depth, pixel by pixel.
void convertRow(const DibSection& dib, const uint8_t* src, uint16_t* dst, size_t count, bool to555) {
  switch (dib.bitsPerPixel) {
    case 24:
      for (size_t x = 0; x < count; ++x, src += 3) dst[x] = pack16(src[2], src[1], src[0], to555);
      break;
    case 16:
      for (size_t x = 0; x < count; ++x, src += 2) {
        uint16_t p = 0;
        std::memcpy(&p, src, sizeof p);
        // X1R5G5B5: RGB555 takes it as it is; RGB565 gets green widened to six bits by repeating its top bit.
        const uint32_t green5 = (p >> 5) & 31;
        dst[x] = to555
                     ? static_cast<uint16_t>(p & 0x7FFF)
                     : static_cast<uint16_t>(((p & 0x7C00) << 1) | (((green5 << 1) | (green5 >> 4)) << 5) | (p & 0x1F));
      }
      break;
    case 8:
      for (size_t x = 0; x < count; ++x) {
        const RGBQUAD& c = dib.colours[src[x]];
        dst[x] = pack16(c.rgbRed, c.rgbGreen, c.rgbBlue, to555);
      }
      break;
    default:
      break;
  }
}

}  // namespace

}  // namespace vex::gdi

using vex::gdi::DeviceContext;
using vex::gdi::DibSection;

VEX_API BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop) {
  DeviceContext* target = vex::gdi::asDC(dst);
  DeviceContext* source = vex::gdi::asDC(src);
  if (target == nullptr || source == nullptr || rop != SRCCOPY) return 0;
  const DibSection* dib = vex::gdi::selectedDib(source);
  if (dib == nullptr || target->kind != DeviceContext::Kind::Surface || target->surface == nullptr) return 0;
  vex::Surface& surface = *target->surface;

  // Clip the rectangle to both pictures, in 64 bits: -INT_MIN and 240 - INT_MIN do not fit an int. What is
  // left lies inside both pictures, so x + left, srcY + row and the like fit again.
  const int64_t left = std::max<int64_t>({0, -int64_t{x}, -int64_t{srcX}});
  const int64_t top = std::max<int64_t>({0, -int64_t{y}, -int64_t{srcY}});
  const int64_t right = std::min<int64_t>({width, int64_t{surface.width()} - x, int64_t{dib->width} - srcX});
  const int64_t bottom = std::min<int64_t>({height, int64_t{surface.height()} - y, int64_t{dib->height} - srcY});
  if (right <= left || bottom <= top) return 1;

  const bool to555 = surface.layout() == VEX_RGB555;
  const auto count = static_cast<size_t>(right - left);
  static const vex::gdi::Row32To16Fn convert32 = vex::gdi::row32To16Kernel();
  static const vex::gdi::Row32To16Fn convertHeldRgba = vex::gdi::rgbaRowTo16Kernel();
  const vex::gdi::Row32To16Fn convert = dib->heldAsRgba ? convertHeldRgba : convert32;
  for (int64_t row = top; row < bottom; ++row) {
    const uint8_t* in =
        dib->row(static_cast<int>(srcY + row)) + static_cast<size_t>(srcX + left) * (dib->bitsPerPixel / 8);
    uint16_t* out = surface.pixels() + static_cast<size_t>(y + row) * surface.width() + (x + left);
    if (dib->bitsPerPixel == 32) {
      convert(in, out, count, to555);
    } else {
      vex::gdi::convertRow(*dib, in, out, count, to555);
    }
  }
  return 1;
}
