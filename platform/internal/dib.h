// Device-independent bitmap sections: what CreateDIBSection makes and BitBlt and the GL read-back use.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

#include "internal/gdi_objects.h"
#include "internal/page_memory.h"

namespace vex::gdi {

struct DibSection final : GdiObject {
  DibSection() : GdiObject(Kind::Bitmap) {}

  int32_t width = 0;
  int32_t height = 0;  // always positive; bottomUp says which way the rows run in memory
  bool bottomUp = true;
  int32_t bitsPerPixel = 0;  // 8, 16 (X1R5G5B5), 24 (B, G, R) or 32 (B, G, R, X)
  size_t stride = 0;         // bytes per row, a multiple of 4
  PageBytes storage;         // a mapping of its own (page_memory.h)
  uint8_t* bits = nullptr;
  // 32 bits: the GL read-back on thread heldBy left GL's R, G, B, A bytes in bits, not yet turned into
  // B, G, R, 0. GDI's own contract makes this invisible: a program must call GdiFlush before it touches
  // a section's bits after GDI (or GL through GDI) drew into it. BitBlt converts the held bytes into the
  // surface in one pass, which saves a whole read and write of the picture per GL frame.
  bool heldAsRgba = false;
  // Atomic because GdiFlush on any thread looks at every section's; only the thread named touches the rest.
  std::atomic<std::thread::id> heldBy{};
  std::array<RGBQUAD, 256> colours{};  // 8 bits: the colour of each index
  // 8 bits: the index nearest to each 15-bit colour, made on first use by the GL read-back.
  std::unique_ptr<uint8_t[]> nearestIndex;

  // Row y counted from the top of the picture.
  uint8_t* row(int32_t y) { return bits + static_cast<size_t>(bottomUp ? height - 1 - y : y) * stride; }
  const uint8_t* row(int32_t y) const { return bits + static_cast<size_t>(bottomUp ? height - 1 - y : y) * stride; }
};

// The DIB section selected into a memory DC, or null.
DibSection* selectedDib(const DeviceContext* dc);

// The stand-in screen's 256-colour palette, which DIB_PAL_COLORS indices refer to: 3 bits of red, 3 of
// green and 2 of blue, index = r << 5 | g << 2 | b, each spread over 0 .. 255.
RGBQUAD systemPaletteEntry(int index);

// Turns bytes a GL read-back left held as R, G, B, A into the B, G, R, 0 the section is read as.
void settleHeldRgba(DibSection& dib);

// 8-bit DIB: the index whose colour is nearest to (red, green, blue).
uint8_t nearestColourIndex(DibSection& dib, uint8_t red, uint8_t green, uint8_t blue);

// One pixel of 8-bit channels in a surface layout, each channel truncated. Forced inline: vector files
// include this header and must not emit a copy of their own.
[[gnu::always_inline]] inline uint16_t pack16(uint32_t red, uint32_t green, uint32_t blue, bool to555) {
  return to555 ? static_cast<uint16_t>(((red >> 3) << 10) | ((green >> 3) << 5) | (blue >> 3))
               : static_cast<uint16_t>(((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3));
}

// Conversion of a row of 32-bit B, G, R, X pixels into 16-bit pixels of a surface layout, truncating each
// channel: RGB565 = R >> 3 << 11 | G >> 2 << 5 | B >> 3, RGB555 = R >> 3 << 10 | G >> 3 << 5 | B >> 3.
using Row32To16Fn = void (*)(const uint8_t* src, uint16_t* dst, size_t count, bool to555);
void row32To16_c(const uint8_t* src, uint16_t* dst, size_t count, bool to555);
void row32To16_sse2(const uint8_t* src, uint16_t* dst, size_t count, bool to555);
void row32To16_avx2(const uint8_t* src, uint16_t* dst, size_t count, bool to555);
// The widest vector form vexSimdLevel allows, or the reference at level c.
Row32To16Fn row32To16Kernel();

// The same from a row of 32-bit R, G, B, A pixels, as a GL read-back leaves them (DibSection::heldAsRgba).
void rgbaRowTo16_c(const uint8_t* src, uint16_t* dst, size_t count, bool to555);
void rgbaRowTo16_sse2(const uint8_t* src, uint16_t* dst, size_t count, bool to555);
void rgbaRowTo16_avx2(const uint8_t* src, uint16_t* dst, size_t count, bool to555);
Row32To16Fn rgbaRowTo16Kernel();

// The GL read-back into a 32-bit DIB: count pixels of R, G, B, A bytes become B, G, R, 0; src may be dst.
using RgbaToBgrxFn = void (*)(const uint8_t* src, uint8_t* dst, size_t count);
void rgbaToBgrx_c(const uint8_t* src, uint8_t* dst, size_t count);
void rgbaToBgrx_sse2(const uint8_t* src, uint8_t* dst, size_t count);
void rgbaToBgrx_avx2(const uint8_t* src, uint8_t* dst, size_t count);
// The widest vector form vexSimdLevel allows, or the reference at level c.
RgbaToBgrxFn rgbaToBgrxKernel();

}  // namespace vex::gdi
