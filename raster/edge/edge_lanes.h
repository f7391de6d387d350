// The edge kernel (edge_kernel.h) on lanes, over the grey plane. Include only from vector files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster/filter_pass.h"
#include "raster/grey_lanes.h"
#include "raster/three_row_pass.h"

namespace vexfx {

template <class V, bool kIs555>
struct EdgeLanes {
  static constexpr size_t kPlanes = 1;
  static constexpr bool kRawFrameTail = true;

  VEXFX_LANE_INLINE explicit EdgeLanes(const FilterPassParams& params)
      : threshold(V::opaque(params.amount)), limit(V::opaque(31)) {}

  VEXFX_LANE_INLINE Planes<V> transform(V pixels) const { return Planes<V>{{grey(pixels)}}; }

  VEXFX_LANE_INLINE V output(const PlaneWindow& window, size_t x, const Planes<V>& below) const {
    const uint16_t* row = window.centre[0];
    const V sum = (V::load(window.above[0] + x) + V::load(row + x - 1)) + (V::load(row + x + 1) + below.plane[0]);
    const V v = minimum(subtractSaturated(sum, shiftLeft<2>(V::load(row + x))), limit);
    // Kernel values are 0 .. 31 and the threshold at most 14: small positives, so the signed compare
    // answers as the unsigned one, and it yields 0xFFFF or 0x0000 per lane, the very pixels wanted.
    return greaterSigned(v, threshold);
  }

  GreyLanes<V, kIs555> grey;
  V threshold, limit;
};

}  // namespace vexfx
