// The smooth kernel (smooth_kernel.h) on lanes. Include only from vector files.
//
// Each row's planes hold its pixels with the channels moved apart so that four of them add up in place,
// no channel's sum reaching the next (the RGB565 figures; RGB555 is the same one bit lower):
//   plane 0, red and blue: ((p >> 2) & 0x3E00) | (p & 0x1F). Red sits at bits 9 .. 13, so a sum of four,
//            at most 124 << 9 = 63488, fills bits 9 .. 15, and masked with 0xF800 is the mean in place:
//            red 31, 31, 31, 30 give 123 << 9, whose bits 11 .. 15 hold 123 >> 2 = 30. Blue's sum, at most
//            124, fills bits 0 .. 6; (sum >> 2) & 0x1F is its mean.
//   plane 1, green: p & 0x07C0, the five bits green is read from. A sum of four is at most 124 << 6 = 7936;
//            (sum >> 2) & 0x07C0 is the mean in place.
// Each plane value is made once a row and used four times (as above, left, centre and right).
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster/filter_pass.h"
#include "raster/three_row_pass.h"

namespace vexfx {

template <class V, bool kIs555>
struct SmoothLanes {
  static constexpr size_t kPlanes = 2;
  static constexpr bool kRawFrameTail = false;
  static constexpr uint16_t kRedMask = kIs555 ? 0x7C00 : 0xF800;
  static constexpr uint16_t kGreenField = kIs555 ? 0x03E0 : 0x07C0;

  VEXFX_LANE_INLINE explicit SmoothLanes(const FilterPassParams& /*params*/)
      : redMask(V::opaque(kRedMask)),
        redDown2(V::opaque(kRedMask >> 2)),
        greenField(V::opaque(kGreenField)),
        five(V::opaque(0x1F)) {}

  VEXFX_LANE_INLINE Planes<V> transform(V p) const {
    return Planes<V>{{(shiftRight<2>(p) & redDown2) | (p & five), p & greenField}};
  }

  VEXFX_LANE_INLINE V output(const PlaneWindow& window, size_t x, const Planes<V>& /*below*/) const {
    const uint16_t* redBlue = window.centre[0];
    const uint16_t* green = window.centre[1];
    const V rb =
        (V::load(window.above[0] + x) + V::load(redBlue + x - 1)) + (V::load(redBlue + x) + V::load(redBlue + x + 1));
    const V g = (V::load(window.above[1] + x) + V::load(green + x - 1)) + (V::load(green + x) + V::load(green + x + 1));
    return (rb & redMask) | (shiftRight<2>(g) & greenField) | (shiftRight<2>(rb) & five);
  }

  V redMask, redDown2, greenField, five;
};

}  // namespace vexfx
