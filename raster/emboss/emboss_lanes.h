// The emboss kernel (emboss_kernel.h) on lanes, over the grey plane. Include only from vector files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster/filter_pass.h"
#include "raster/grey_lanes.h"
#include "raster/three_row_pass.h"

namespace vexfx {

template <class V, bool kIs555>
struct EmbossLanes {
  static constexpr size_t kPlanes = 1;
  static constexpr bool kRawFrameTail = true;

  VEXFX_LANE_INLINE explicit EmbossLanes(const FilterPassParams& params)
      : bias(V::opaque(params.amount)), limit(V::opaque(31)) {}

  VEXFX_LANE_INLINE Planes<V> transform(V pixels) const { return Planes<V>{{grey(pixels)}}; }

  VEXFX_LANE_INLINE V output(const PlaneWindow& window, size_t x, const Planes<V>& below) const {
    const uint16_t* row = window.centre[0];
    // Both sums wrap at 16 bits, as the reference's casts to uint16_t do, so large values give the
    // same result in both forms.
    const V rise = (bias + below.plane[0]) + V::load(row + x + 1);
    const V fall = V::load(window.above[0] + x) + V::load(row + x - 1);
    // Saturation gives 0 where fall exceeds rise, the reference's p > q test without a branch.
    // Rise 38 and fall 17 give 21; rise 60 and fall 10 give 50, cut to 31.
    const V v = minimum(subtractSaturated(rise, fall), limit);
    return shiftLeft < kIs555 ? 5 : 6 > (v) | shiftLeft < kIs555 ? 10 : 11 > (v) | v;
  }

  GreyLanes<V, kIs555> grey;
  V bias, limit;
};

}  // namespace vexfx
