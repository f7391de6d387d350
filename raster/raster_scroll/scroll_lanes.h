// A Raster Scroll row on 16-bit lanes: shifted into the work surface and blended back over the frame in
// one pass. Include only from vector files (see raster/lanes.h).
//
// Each step of V::kLanes columns loads the shifted values once and stores them twice: into the work row
// and, blended with the frame's own values, into the frame row, both at whole steps from column 0. The
// frame row is the source of the shift too, so the steps run where they read only what is still
// unwritten: right to left for a shift s to the right (column x takes x - s), left to right for one to
// the left (x takes x + m - 1, m = -s). Only the steps that hold mirrored columns read the other way;
// the columns they read are copied aside first, and those steps take the shifted values from the copy
// and the mirrored ones reversed (one vector load and a lane reversal for V::kLanes of them), chosen
// lane by lane. For s = 40 on sixteen lanes that is three steps and three vectors copied a row.
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster/lanes.h"
#include "raster/screen_blend_lanes.h"

namespace vexfx {

// Shifts at most kScrollMaxShift either way, rows of a whole number of steps and at least kScrollMinWidth.
constexpr int32_t kScrollMaxShift = 64;
constexpr size_t kScrollMinWidth = 2 * kScrollMaxShift + 32;

template <class V, class Blend>
VEXFX_LANE_INLINE void scrollStep(const Blend& blend, uint16_t* frame, uint16_t* work, size_t x, V shifted,
                                  V original) {
  shifted.store(work + x);
  blend(original, shifted).store(frame + x);
}

template <class V, bool kIs555>
VEXFX_LANE_INLINE void scrollRowLanes(uint16_t* frame, uint16_t* work, size_t width, int32_t shift) {
  constexpr size_t n = V::kLanes;
  constexpr size_t pad = kScrollMaxShift + n;
  const ScreenBlendLanes<V, kIs555> blend;
  // The copied columns, with room before and after them: a step reads whole vectors whatever lanes it
  // keeps, and those lanes always come from the copy.
  alignas(32) uint16_t copy[pad + kScrollMaxShift + n + pad];
  if (shift >= 0) {
    const auto s = static_cast<size_t>(shift);
    const size_t mirrorSteps = (s + n - 1) / n * n;  // columns 0 .. s - 1 mirror s .. 1
    // Column s too: with s a whole number of steps it is a plain step's, written before it is mirrored.
    for (size_t i = 0; i <= s; i += n) V::load(frame + i).store(copy + pad + i);
    // Two steps at a time, so that the two chains of blend arithmetic overlap.
    size_t x = width;
    for (; x >= mirrorSteps + 2 * n; x -= 2 * n) {
      const V shifted1 = V::load(frame + x - n - s), shifted0 = V::load(frame + x - 2 * n - s);
      const V original1 = V::load(frame + x - n), original0 = V::load(frame + x - 2 * n);
      scrollStep(blend, frame, work, x - n, shifted1, original1);
      scrollStep(blend, frame, work, x - 2 * n, shifted0, original0);
    }
    if (x > mirrorSteps) scrollStep(blend, frame, work, x - n, V::load(frame + x - n - s), V::load(frame + x - n));
    const V mirrorEnd = V::splat(static_cast<uint16_t>(s));
    for (x = mirrorSteps; x > 0;) {
      x -= n;
      const V forward = V::load(copy + pad + x - s);
      const V mirrored = reverse(V::load(copy + pad + s - x - (n - 1)));
      const V inMirror = greaterSigned(mirrorEnd, V::iota() + V::splat(static_cast<uint16_t>(x)));
      scrollStep(blend, frame, work, x, select(inMirror, mirrored, forward), V::load(copy + pad + x));
    }
  } else {
    const auto m = static_cast<size_t>(-shift);
    const size_t tail = (width - m) / n * n;  // columns width - m .. width - 1 mirror width - 1 down
    for (size_t i = tail; i < width; i += n) V::load(frame + i).store(copy + pad + i - tail);
    size_t x = 0;
    for (; x + 2 * n <= tail; x += 2 * n) {
      const V shifted0 = V::load(frame + x + m - 1), shifted1 = V::load(frame + x + n + m - 1);
      const V original0 = V::load(frame + x), original1 = V::load(frame + x + n);
      scrollStep(blend, frame, work, x, shifted0, original0);
      scrollStep(blend, frame, work, x + n, shifted1, original1);
    }
    if (x < tail) scrollStep(blend, frame, work, x, V::load(frame + x + m - 1), V::load(frame + x));
    // Column x takes 2 width - m - 1 - x; in the copy, which starts at column `tail`, lane i of the step
    // at x reads copy[pad + 2 width - m - 1 - x - i - tail].
    const V mirrorStart = V::splat(static_cast<uint16_t>(width - m - 1));
    for (x = tail; x < width; x += n) {
      const size_t at = x - tail;
      const V forward = V::load(copy + pad + at + m - 1);
      const V mirrored = reverse(V::load(copy + pad + 2 * width - m - 1 - x - tail - (n - 1)));
      const V inMirror = greaterSigned(V::iota() + V::splat(static_cast<uint16_t>(x)), mirrorStart);
      scrollStep(blend, frame, work, x, select(inMirror, mirrored, forward), V::load(copy + pad + at));
    }
  }
}

}  // namespace vexfx
