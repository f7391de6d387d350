// The vector forms of the frame filters' NeighbourhoodPass (raster/reference_pass.h), with edge's and
// emboss's GreyPass folded in, written once over the lane type V and the filter's lane kernel. Include
// only from vector files (see raster/lanes.h).
//
// One pass over the frame. Each row is turned into the kernel's planes (edge and emboss: its grey levels;
// smooth: its channels spread apart so that four pixels add up in place), kept in a ring of three
// scratch rows that stays in the first-level cache. The values of row y are made from the planes of rows
// y - 1, y and y + 1 alone and stored straight into the frame, in the same steps that turn row y + 1
// into its planes: the planes below are at hand in registers. A frame row is read once, into its planes,
// a row before it is written, so every value comes from the frame as it stood when the pass began, as in
// the reference (raster/reference_pass.h), with no whole-frame grey pass and no second write of a row.
//
// Steps run from column 0 in whole V::kLanes, so the loads of the planes above, at and below and the
// stores into a frame whose rows start on 32-byte boundaries never cross a cache line; the left and
// right neighbours come from loads one value off. The steps at columns 0 and width - 1 read one value of
// padding beyond the planes, and those two columns are then set to 0, the frame's border. A row that does
// not end on a whole step takes one more step that ends with it, redoing a few values: no step reads
// what a step writes.
//
// A lane kernel supplies
//   static constexpr size_t kPlanes;        1 or 2 planes a row
//   static constexpr bool kRawFrameTail;    true: the last (width x height) % 4 values of the frame enter
//                                           plane 0 unconverted, as the reference's grey pass leaves them
//   Planes transform(V pixels) const;       the planes of V::kLanes pixels
//   V output(const PlaneWindow& window, size_t x, const Planes& below) const;
//                                           the frame values of V::kLanes pixels from column x, `below`
//                                           being the planes of the row below from x
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster/filter_pass.h"
#include "raster/frame_view.h"
#include "raster/lanes.h"

namespace vexfx {

constexpr size_t kMaxPlanes = 2;

template <class V>
struct Planes {
  V plane[kMaxPlanes];
};

// The planes of the rows above and at the row being made, indexed by column (-1 .. width).
struct PlaneWindow {
  const uint16_t* above[kMaxPlanes];
  const uint16_t* centre[kMaxPlanes];
};

namespace three_row {

template <class V, class Kernel>
VEXFX_LANE_INLINE Planes<V> transformStep(const Kernel& kernel, const uint16_t* pixels, uint16_t* const* planes,
                                          size_t x) {
  const Planes<V> made = kernel.transform(V::load(pixels + x));
  for (size_t p = 0; p < Kernel::kPlanes; ++p) made.plane[p].store(planes[p] + x);
  return made;
}

template <class V, class Kernel>
VEXFX_LANE_INLINE void transformRow(const Kernel& kernel, const uint16_t* pixels, uint16_t* const* planes,
                                    size_t width) {
  constexpr size_t n = V::kLanes;
  size_t x = 0;
  for (; x + n <= width; x += n) transformStep<V>(kernel, pixels, planes, x);
  if (x < width) transformStep<V>(kernel, pixels, planes, width - n);
}

// Row `out` from the window and the row below, whose planes are made on the way from its pixels `next`
// into `below` or, with kBelowMade, read from `below`.
template <class V, bool kBelowMade, class Kernel>
VEXFX_LANE_INLINE void outputStep(const Kernel& kernel, const PlaneWindow& window, const uint16_t* next,
                                  uint16_t* const* below, uint16_t* out, size_t x) {
  Planes<V> planesBelow;
  if constexpr (!kBelowMade) {
    planesBelow = transformStep<V>(kernel, next, below, x);
  } else {
    for (size_t p = 0; p < Kernel::kPlanes; ++p) planesBelow.plane[p] = V::load(below[p] + x);
  }
  kernel.output(window, x, planesBelow).store(out + x);
}

template <class V, bool kBelowMade, class Kernel>
VEXFX_LANE_INLINE void outputRow(const Kernel& kernel, const PlaneWindow& window, const uint16_t* next,
                                 uint16_t* const* below, uint16_t* out, size_t width) {
  constexpr size_t n = V::kLanes;
  size_t x = 0;
  for (; x + n <= width; x += n) outputStep<V, kBelowMade>(kernel, window, next, below, out, x);
  if (x < width) outputStep<V, kBelowMade>(kernel, window, next, below, out, width - n);
  out[0] = 0;
  out[width - 1] = 0;
}

}  // namespace three_row

// The frame needs at least V::kLanes + 2 columns and 3 rows; scratch holds filterScratchValues(width).
template <class V, class Kernel>
VEXFX_LANE_INLINE void threeRowPass(const FrameView& frame, const Kernel& kernel, uint16_t* scratch) {
  const size_t w = frame.width;
  const size_t h = frame.height;
  const size_t stride = scratchStride(w);
  uint16_t* slots[3][kMaxPlanes];  // the ring: the planes of rows y - 1, y and y + 1
  for (size_t s = 0; s < 3; ++s) {
    for (size_t p = 0; p < kMaxPlanes; ++p) {
      uint16_t* plane = scratch + (s * kMaxPlanes + p) * stride + kScratchPadding;
      plane[-1] = 0;  // the padding the border steps read
      plane[w] = 0;
      slots[s][p] = plane;
    }
  }
  three_row::transformRow<V>(kernel, frame.row(0), slots[0], w);
  three_row::transformRow<V>(kernel, frame.row(1), slots[1], w);
  size_t above = 0, centre = 1, below = 2;
  // With a raw tail the last row's planes are made first and mended, then read.
  const bool mendLastRow = Kernel::kRawFrameTail && frame.count() % 4 != 0;
  for (size_t y = 1; y + 1 < h; ++y) {
    const uint16_t* next = frame.row(y + 1);
    const PlaneWindow window{{slots[above][0], slots[above][1]}, {slots[centre][0], slots[centre][1]}};
    if (mendLastRow && y + 2 == h) {
      three_row::transformRow<V>(kernel, next, slots[below], w);
      for (size_t x = (frame.count() & ~size_t{3}) - (h - 1) * w; x < w; ++x) slots[below][0][x] = next[x];
      three_row::outputRow<V, true>(kernel, window, next, slots[below], frame.row(y), w);
    } else {
      three_row::outputRow<V, false>(kernel, window, next, slots[below], frame.row(y), w);
    }
    const size_t done = above;
    above = centre;
    centre = below;
    below = done;
  }
  for (size_t x = 0; x < w; ++x) {
    frame.row(0)[x] = 0;
    frame.row(h - 1)[x] = 0;
  }
}

// The pass of the filter whose lane kernel is Lanes<V, kIs555>, for a frame in RGB565 or RGB555 at least
// V::kLanes + 2 columns wide; false, the frame untouched, for any other, which the next narrower form
// takes.
template <class V, template <class, bool> class Lanes>
VEXFX_LANE_INLINE bool threeRowPassOnLanes(const FrameView& frame, const FilterPassParams& params, uint16_t* scratch) {
  if (frame.width < V::kLanes + 2) return false;
  if (isFormat(params.format, kFormat565)) {
    threeRowPass<V>(frame, Lanes<V, false>(params), scratch);
  } else if (isFormat(params.format, kFormat555)) {
    threeRowPass<V>(frame, Lanes<V, true>(params), scratch);
  } else {
    return false;
  }
  return true;
}

}  // namespace vexfx
