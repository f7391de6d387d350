// The wave's line shifts on double lanes, a row per lane. Include only from vector files (raster/lanes.h).
//
// lineShift(phase, amplitude, y) is (int)(amplitude * sin(angle)). The lanes compute the same angle with
// the same operations in the same order (no fused multiply-add anywhere), and the sine to about 1e-16:
//   k = nearest(angle * 2 / pi); r = angle - k * pi / 2, with pi / 2 in three parts (Cody and Waite) whose
//       products with k (at most 170 here) are exact; |r| <= pi / 4
//   sin r and cos r by their Taylor series to r^17 and r^16 (the next terms are below 1e-18 at pi / 4),
//       one of them chosen and signed by k % 4
// amplitude x sine is then within 1e-13 of the library's. Whenever it lies farther than 1e-9 from every
// integer, no integer lies between the two, so both truncate alike; rows that come closer (about one in
// a few hundred) are left to the library: the caller redoes them with lineShift. Every shift is the
// reference's.
#pragma once

#include <cstdint>

#include "raster/lanes.h"

namespace vexfx {

template <class D>
struct WaveLanes {
  static constexpr double kTwoOverPi = 0.63661977236758134308;
  // pi / 2 = kHalfPi1 + kHalfPi2 + kHalfPi3; the first two end in zero bits, so k * part is exact.
  static constexpr double kHalfPi1 = 1.57079632673412561417e+00;
  static constexpr double kHalfPi2 = 6.07710050630396597660e-11;
  static constexpr double kHalfPi3 = 2.02226624879595063154e-21;
  // 1.5 x 2^52: adding it rounds a double below 2^51 to an integer, left in the low mantissa bits.
  static constexpr double kRounder = 6755399441055744.0;
  static constexpr double kNearInteger = 1e-9;

  // amplitude * sin(angle) for the lanes' angles.
  VEXFX_LANE_INLINE static D scaledSine(D angle, D amplitude) {
    const D rounded = angle * D::splat(kTwoOverPi) + D::splat(kRounder);
    const D k = rounded - D::splat(kRounder);
    const D r = ((angle - k * D::splat(kHalfPi1)) - k * D::splat(kHalfPi2)) - k * D::splat(kHalfPi3);
    const D r2 = r * r;
    // Horner on r^2 with the coefficients 1 / n!, largest power first.
    D s = D::splat(1.0 / 355687428096000.0);  // 1 / 17!
    s = s * r2 - D::splat(1.0 / 1307674368000.0);
    s = s * r2 + D::splat(1.0 / 6227020800.0);
    s = s * r2 - D::splat(1.0 / 39916800.0);
    s = s * r2 + D::splat(1.0 / 362880.0);
    s = s * r2 - D::splat(1.0 / 5040.0);
    s = s * r2 + D::splat(1.0 / 120.0);
    s = s * r2 - D::splat(1.0 / 6.0);
    const D sine = r + r * (r2 * s);
    D c = D::splat(1.0 / 20922789888000.0);  // 1 / 16!
    c = c * r2 - D::splat(1.0 / 87178291200.0);
    c = c * r2 + D::splat(1.0 / 479001600.0);
    c = c * r2 - D::splat(1.0 / 3628800.0);
    c = c * r2 + D::splat(1.0 / 40320.0);
    c = c * r2 - D::splat(1.0 / 720.0);
    c = c * r2 + D::splat(1.0 / 24.0);
    c = c * r2 - D::splat(0.5);
    const D cosine = D::splat(1.0) + r2 * c;
    // Quarter turns k % 4 = 0, 1, 2, 3: sin r, cos r, -sin r, -cos r. The low bits of `rounded` are k's.
    const D value = select(bitMask<0>(rounded), cosine, sine) ^ bitToSign<1>(rounded);
    return amplitude * value;
  }

  // shifts[i] = lineShift(phase, amplitude, first + i) for the lanes' rows; returns a bit per lane whose
  // value came too near an integer, to be redone with the library's sine.
  VEXFX_LANE_INLINE static int shifts(int32_t phase, int32_t amplitude, int32_t first, int32_t* out) {
    const double k2 = static_cast<double>(0.00016666666f);
    const double k3 = static_cast<double>(0.010471967f);
    const D rows = D::steps(first);
    const D angle = ((D::splat(phase * k2 + 1.0) * rows) + D::splat(static_cast<double>(phase))) * D::splat(k3);
    const D v = scaledSine(angle, D::splat(static_cast<double>(amplitude)));
    v.truncateTo(out);
    const D nearest = (v + D::splat(kRounder)) - D::splat(kRounder);
    return lessMask(absolute(v - nearest), D::splat(kNearInteger));
  }
};

}  // namespace vexfx
