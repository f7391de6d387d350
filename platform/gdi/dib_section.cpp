// DIB sections and the screen's colour depth.
#include <atomic>
#include <cstring>
#include <limits>
#include <new>

#include "internal/dib.h"
#include "vexplatform/testing.h"

namespace vex::gdi {

namespace {

constexpr int32_t kDefaultScreenBits = 32;
std::atomic<int32_t> screenBitsPerPixel{kDefaultScreenBits};

// Bounds the allocation: at 32 bits a row is at most 65536 bytes, so a section is at most 1 GiB.
constexpr int32_t kMaxDibSide = 16384;

}  // namespace

DibSection* selectedDib(const DeviceContext* dc) {
  // A selected bitmap cannot be deleted (DeleteObject refuses it), so the DC's pointer is still live.
  if (dc == nullptr || dc->kind != DeviceContext::Kind::Memory || dc->selectedBitmap == nullptr) return nullptr;
  return dc->selectedBitmap->kind == GdiObject::Kind::Bitmap ? static_cast<DibSection*>(dc->selectedBitmap) : nullptr;
}

// Turns held R, G, B, A pixels into B, G, R, 0 in place. The flag must be cleared with the
// conversion, since a second pass would swap red and blue back.
void settleHeldRgba(DibSection& dib) {
  if (!dib.heldAsRgba) return;
  static const RgbaToBgrxFn toBgrx = rgbaToBgrxKernel();
  // 32-bit rows have no padding, so the whole section is one run of pixels.
  toBgrx(dib.bits, dib.bits, static_cast<size_t>(dib.width) * static_cast<size_t>(dib.height));
  dib.heldAsRgba = false;
}

// The index is read as three bits of red, three of green and two of blue, each scaled to 0 .. 255.
// Index 0x49 has red 2, green 2, blue 1, giving 72, 72, 85.
RGBQUAD systemPaletteEntry(int index) {
  const int red = (index >> 5) & 7, green = (index >> 2) & 7, blue = index & 3;
  return RGBQUAD{static_cast<BYTE>(blue * 255 / 3), static_cast<BYTE>(green * 255 / 7),
                 static_cast<BYTE>(red * 255 / 7), 0};
}

// The first call searches all 256 colours for each of 32768 cells and keeps the answers, so later
// calls are one lookup. The table reflects the colours as they were at that first call. If memory
// runs out the result is 0 and the next call tries again.
uint8_t nearestColourIndex(DibSection& dib, uint8_t red, uint8_t green, uint8_t blue) {
  if (!dib.nearestIndex) {
    dib.nearestIndex.reset(new (std::nothrow) uint8_t[1 << 15]);
    if (!dib.nearestIndex) return 0;
    for (int colour = 0; colour < (1 << 15); ++colour) {
      // The centre of the 15-bit cell: 5-bit value v covers 8v .. 8v + 7.
      const int r = ((colour >> 10) & 31) * 8 + 4, g = ((colour >> 5) & 31) * 8 + 4, b = (colour & 31) * 8 + 4;
      int best = 0;
      int bestDistance = std::numeric_limits<int>::max();
      for (int i = 0; i < 256; ++i) {
        const RGBQUAD& c = dib.colours[i];
        const int dr = r - c.rgbRed, dg = g - c.rgbGreen, db = b - c.rgbBlue;
        const int distance = dr * dr + dg * dg + db * db;
        // Strictly less, so among equally near or duplicate colours the lowest index wins.
        if (distance < bestDistance) {
          bestDistance = distance;
          best = i;
        }
      }
      dib.nearestIndex[colour] = static_cast<uint8_t>(best);
    }
  }
  // Red 255, green 128, blue 0 reads cell 31 << 10 | 16 << 5 | 0 = 32256.
  return dib.nearestIndex[((red >> 3) << 10) | ((green >> 3) << 5) | (blue >> 3)];
}

}  // namespace vex::gdi

using vex::gdi::DibSection;

VEX_API void vexSetScreenBitsPerPixel(int32_t bits) {
  vex::gdi::screenBitsPerPixel = bits > 0 ? bits : vex::gdi::kDefaultScreenBits;
}

VEX_API int GetDeviceCaps(HDC dc, int index) {
  if (vex::gdi::asDC(dc) == nullptr) return 0;
  return index == BITSPIXEL ? vex::gdi::screenBitsPerPixel.load() : 0;
}

VEX_API HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, void* section,
                                 DWORD /*offset*/) {
  // Cleared before any check, so every failing return leaves the caller a null pointer.
  if (bits != nullptr) *bits = nullptr;
  if (info == nullptr || section != nullptr) return nullptr;  // file-mapped sections are not offered
  if (dc != nullptr && vex::gdi::asDC(dc) == nullptr) return nullptr;
  const BITMAPINFOHEADER& header = info->bmiHeader;
  if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biPlanes != 1 || header.biCompression != BI_RGB) {
    return nullptr;
  }
  const int32_t depth = header.biBitCount;
  if (depth != 8 && depth != 16 && depth != 24 && depth != 32) return nullptr;
  if (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS) return nullptr;
  // Both signs of the height are bounded here, before the negation below, so INT_MIN never reaches
  // it.
  if (header.biWidth <= 0 || header.biHeight == 0 || header.biWidth > vex::gdi::kMaxDibSide ||
      header.biHeight > vex::gdi::kMaxDibSide || header.biHeight < -vex::gdi::kMaxDibSide) {
    return nullptr;
  }

  auto* dib = new (std::nothrow) DibSection();
  if (dib == nullptr) return nullptr;
  dib->width = header.biWidth;
  dib->height = header.biHeight > 0 ? header.biHeight : -header.biHeight;
  dib->bottomUp = header.biHeight > 0;
  dib->bitsPerPixel = depth;
  // Rows are rounded up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 =
  // 4 words, 16 bytes.
  dib->stride = ((static_cast<size_t>(dib->width) * depth + 31) / 32) * 4;
  dib->storage = vex::mapBytes(dib->stride * dib->height);  // zeroed
  if (!dib->storage) {
    delete dib;
    return nullptr;
  }
  dib->bits = dib->storage.get();

  if (depth == 8) {
    // The colour table follows the header (whose size biSize gives): RGBQUADs, or with DIB_PAL_COLORS
    // 16-bit indices into the screen's palette. biClrUsed 0 means all 256.
    const auto* table = reinterpret_cast<const uint8_t*>(info) + header.biSize;
    const uint32_t used = (header.biClrUsed == 0 || header.biClrUsed > 256) ? 256 : header.biClrUsed;
    for (uint32_t i = 0; i < used; ++i) {
      if (usage == DIB_PAL_COLORS) {
        uint16_t index = 0;
        std::memcpy(&index, table + 2 * i, sizeof index);
        // Only the low byte counts, so any 16-bit value gives a valid palette index.
        dib->colours[i] = vex::gdi::systemPaletteEntry(index & 0xFF);
      } else {
        std::memcpy(&dib->colours[i], table + 4 * i, sizeof(RGBQUAD));
      }
    }
  }
  // Until tracking succeeds the section belongs to this function, which must delete it on failure;
  // *bits is set only afterwards.
  HGDIOBJ handle = vex::gdi::trackObject(dib);
  if (handle == nullptr) {
    delete dib;
    return nullptr;
  }
  if (bits != nullptr) *bits = dib->bits;
  return reinterpret_cast<HBITMAP>(handle);
}
