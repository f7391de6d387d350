// The screen blend (raster/screen_blend.h) on lanes. Include only from vector files (see raster/lanes.h).
//
// Per channel, with 5-bit values a and b, q = (a * b) >> 5 and r = a + b - (q + 1) saturated at 0. Three
// forms, 24 operations for sixteen RGB565 pixels:
//
// Blue, in the low bits: r = (a + b -sat 1) - q. The last step needs no saturation: for a + b >= 1,
// a + b - 1 - q >= 0, since q < a whenever b <= 31; for a = b = 0 both sides are 0.
//
// Green, in place (RGB565: masked with 0x07C0, a << 6): (ga << 5) is a << 11, and mulhi(a << 11, b << 6)
// = (a * b) << 1, whose bits 6 .. 10 are q << 6 because a * b < 1024. For a = b = 31: 961 << 1 = 0x0782,
// masked 0x0780 = 30 << 6. Then r << 6 = (ga + gb -sat (1 << 6)) - (q << 6), as for blue. RGB555 green
// (0x03E0, a << 5) shifts by 6 to reach a << 11, and mulhi(a << 11, b << 5) = a * b, bits 5 .. 9 q << 5.
//
// Red, in place in the top bits (RGB565: A = a << 11, B = b << 11), with no shift at all. The sum a + b
// does not fit there, so the saturating unsigned arithmetic does the clamping:
//   P = mulhi(A, B) = a * b << 6 = (q << 11) + (m << 6), m = (a * b) % 32
//   T = A - P = ((a - q) << 11) - (m << 6), never below 0 (a - q >= 1 when a >= 1, and m << 6 <= 1984)
//   r << 11 = (T +sat B -sat 0x40) & 0xF800
// With X = a - q + b = r + 1 (a + b >= 1), T + B = (X << 11) - (m << 6) loses 64 .. 2048 - 64 below X << 11,
// so its top five bits are X - 1 = r. X = 32 (r = 31) saturates at 0xFFFF or lands at 0xF800 + something,
// and minus 0x40 keeps the top bits 31; a = b = 0 gives 0 -sat 0x40 = 0. Example a = 31, b = 1:
// q = 0, m = 31, T = 0xF800 - 0x07C0 = 0xF040, + 0x0800 = 0xF840, - 0x40 = 0xF800: r = 31 = 31 + 1 - 1.
// RGB555 red (0x7C00) is first moved up to the top bits, one shift.
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster/lanes.h"

namespace vexfx {

template <class V, bool kIs555>
struct ScreenBlendLanes {
  static constexpr uint16_t kGreenField = kIs555 ? 0x03E0 : 0x07C0;
  static constexpr int kGreenShift = kIs555 ? 5 : 6;

  VEXFX_LANE_INLINE ScreenBlendLanes()
      : five(V::opaque(0x1F)),
        one(V::opaque(1)),
        greenField(V::opaque(kGreenField)),
        greenOne(V::opaque(1 << kGreenShift)),
        top(V::opaque(0xF800)),
        redBorrow(V::opaque(0x40)) {}

  VEXFX_LANE_INLINE V operator()(V f, V o) const {
    const V a = kIs555 ? shiftLeft<1>(f) & top : f & top;
    const V b = kIs555 ? shiftLeft<1>(o) & top : o & top;
    const V redTop = subtractSaturated(addSaturated(a - multiplyHigh(a, b), b), redBorrow) & top;
    const V red = kIs555 ? shiftRight<1>(redTop) : redTop;

    const V ga = f & greenField;
    const V gb = o & greenField;
    const V q = multiplyHigh(shiftLeft<11 - kGreenShift>(ga), gb) & greenField;
    const V green = subtractSaturated(ga + gb, greenOne) - q;

    const V ba = f & five;
    const V bb = o & five;
    const V blue = subtractSaturated(ba + bb, one) - shiftRight<5>(multiplyLow(ba, bb));
    return red | green | blue;
  }

  V five, one, greenField, greenOne, top, redBorrow;
};

// frame[i] = blend(frame[i], other[i]) for i < count, count at least V::kLanes: whole steps from the
// span's first pixel, two at a time so that their chains of arithmetic overlap, and for a count that is
// not a whole number of steps one more vector ending with the span, blended first from the frame as it
// stands and stored last (where it overlaps the steps it stores the same values).
//
// The stores start wherever the span does (a converge rectangle starts anywhere), so about half of them
// cross a cache line. Starting them on vector boundaries instead costs two extra vectors a span, a first
// and a last one, and that costs more: Converge's rows of 240, 160 and 80 pixels blended 5-14% faster
// this way than aligned.
template <class V, bool kIs555>
VEXFX_LANE_INLINE void screenBlendLanes(const ScreenBlendLanes<V, kIs555>& blend, uint16_t* frame,
                                        const uint16_t* other, size_t count) {
  constexpr size_t n = V::kLanes;
  const bool partLast = count % n != 0;
  const V last = partLast ? blend(V::load(frame + count - n), V::load(other + count - n)) : V{};
  size_t i = 0;
  for (; i + 2 * n <= count; i += 2 * n) {
    const V f0 = V::load(frame + i), f1 = V::load(frame + i + n);
    const V o0 = V::load(other + i), o1 = V::load(other + i + n);
    blend(f0, o0).store(frame + i);
    blend(f1, o1).store(frame + i + n);
  }
  if (i + n <= count) blend(V::load(frame + i), V::load(other + i)).store(frame + i);
  if (partLast) last.store(frame + count - n);
}

// The same over `rows` rows of frame and other, `stride` pixels apart in both, with one set of constants.
template <class V, bool kIs555>
VEXFX_LANE_INLINE void screenBlendRowsLanes(uint16_t* frame, const uint16_t* other, size_t stride, size_t count,
                                            size_t rows) {
  const ScreenBlendLanes<V, kIs555> blend;
  for (size_t r = 0; r < rows; ++r) screenBlendLanes(blend, frame + r * stride, other + r * stride, count);
}

}  // namespace vexfx
