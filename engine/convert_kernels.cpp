// The plain references of the conversion and scaling kernels, and the choice of table.
#include "engine/convert_kernels.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "raster/simd.h"

namespace vexfx::engine {

namespace {

// Builds the value from single bytes, low byte first, so the pointer needs no alignment and the
// result never exceeds 16 bits.
inline uint32_t load16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8; }

// Writes the low byte first, matching load16; bits above 15 are dropped.
inline void store16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// 5 bits abcde -> abcdeabc (31 -> 255, 16 -> 132); 6 bits abcdef -> abcdefab (63 -> 255, 32 -> 130).
inline uint8_t widen5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
inline uint8_t widen6(uint32_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// c0 c1 c2 255 of one 16-bit pixel.
inline void expandPixel(uint8_t* out, uint32_t p, bool in555, bool outBgr) {
  uint8_t r, g, b;
  if (in555) {
    // The masks matter for red too: bit 15 of a 555 pixel carries no colour and must not reach
    // widen5.
    r = widen5((p >> 10) & 31);
    g = widen5((p >> 5) & 31);
  } else {
    // No mask is needed here, since a value from load16 has nothing above bit 15.
    r = widen5(p >> 11);
    g = widen6((p >> 5) & 63);
  }
  b = widen5(p & 31);
  out[0] = outBgr ? b : r;
  out[1] = g;
  out[2] = outBgr ? r : b;
  out[3] = 255;
}

void expand16_c(uint8_t* out, const uint8_t* in, size_t pixels, bool in555, bool outBgr) {
  for (size_t i = 0; i < pixels; ++i) expandPixel(out + 4 * i, load16(in + 2 * i), in555, outBgr);
}

// Narrows by dropping low bits without rounding, which undoes widen5 and widen6 exactly: 16 widens
// to 132, and 132 >> 3 is 16 again. The fourth input byte is ignored.
void pack16_c(uint8_t* out, const uint8_t* in, size_t pixels, bool inBgr, bool out555) {
  for (size_t i = 0; i < pixels; ++i) {
    const uint8_t* p = in + 4 * i;
    const uint32_t r = inBgr ? p[2] : p[0], g = p[1], b = inBgr ? p[0] : p[2];
    store16(out + 2 * i,
            out555 ? ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3) : ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
  }
}

void swizzle32_c(uint8_t* out, const uint8_t* in, size_t pixels, bool swap) {
  for (size_t i = 0; i < pixels; ++i) {
    // All three colours are read before the first write, so the row may be converted in place.
    const uint8_t c0 = in[4 * i], c1 = in[4 * i + 1], c2 = in[4 * i + 2];
    out[4 * i] = swap ? c2 : c0;
    out[4 * i + 1] = c1;
    out[4 * i + 2] = swap ? c0 : c2;
    out[4 * i + 3] = 255;
  }
}

void convert16_c(uint8_t* out, const uint8_t* in, size_t pixels, bool in555, bool out555) {
  // Equal formats are copied bit for bit, so bit 15 of a 555 pixel survives here, whereas the
  // conversion below masks it off. memmove allows the rows to overlap.
  if (in555 == out555) {
    std::memmove(out, in, 2 * pixels);
    return;
  }
  for (size_t i = 0; i < pixels; ++i) {
    const uint32_t p = load16(in + 2 * i);
    if (in555) {
      // Red and green move up one bit; the new lowest green bit repeats the top one (bit 9 -> bit 5).
      store16(out + 2 * i, ((p & 0x7FE0) << 1) | ((p >> 4) & 0x20) | (p & 0x1F));
    } else {
      // Red and green move down one bit, green losing its lowest; the mask also leaves bit 15
      // clear, so 0xFFFF becomes 0x7FFF.
      store16(out + 2 * i, ((p >> 1) & 0x7FE0) | (p & 0x1F));
    }
  }
}

void verticalPass32_c(int16_t* out, const uint8_t* const* rows, const int16_t* weights, size_t taps, size_t bytes) {
  verticalPass32Columns_c(out, rows, weights, taps, 0, bytes);
}

void verticalPass16_c(int16_t* out, const uint8_t* const* rows, const int16_t* weights, size_t taps, size_t pixels,
                      bool in555, bool outBgr) {
  verticalPass16Pixels_c(out, rows, weights, taps, 0, pixels, in555, outBgr);
}

void horizontalPass8_c(int16_t* out, const uint8_t* in, const AxisTaps& taps) {
  horizontalPass8Outputs_c(out, in, taps, 0, taps.outputs);
}

void horizontalPass16_c(uint8_t* out, const int16_t* in, const AxisTaps& taps) {
  horizontalPass16Outputs_c(out, in, taps, 0, taps.outputs);
}

// Blends two rows of samples held at 128 times their 8-bit value; fraction is the share of b in
// 1/16384. The doubled factor and the shift by 15 reproduce the rounding of the mulhrs instruction
// used in the AVX2 form, so both must change together. With a = 0, b = 12800 (100) and fraction
// 8192, t becomes 6400 and the output 50. At fraction 0, b is not read.
void blendRows_c(uint8_t* out, const int16_t* a, const int16_t* b, int32_t fraction, size_t samples) {
  for (size_t c = 0; c < samples; ++c) {
    int32_t t = a[c];
    if (fraction != 0) t += ((b[c] - a[c]) * (2 * fraction) + (1 << 14)) >> 15;
    out[c] = static_cast<uint8_t>((t + 64) >> 7);
  }
}

}  // namespace

// Takes a column range so that a vector kernel can finish its tail here; c indexes the whole row,
// so callers pass unadvanced pointers. With weights summing to 16384, a sample of 255 gives 255 *
// 16384 >> 7 = 32640, which still fits int16_t.
void verticalPass32Columns_c(int16_t* out, const uint8_t* const* rows, const int16_t* weights, size_t taps,
                             size_t begin, size_t end) {
  for (size_t c = begin; c < end; ++c) {
    int32_t sum = 0;
    for (size_t k = 0; k < taps; ++k) sum += weights[k] * rows[k][c];
    out[c] = static_cast<int16_t>((sum + 64) >> 7);
  }
}

void verticalPass16Pixels_c(int16_t* out, const uint8_t* const* rows, const int16_t* weights, size_t taps, size_t begin,
                            size_t end, bool in555, bool outBgr) {
  for (size_t i = begin; i < end; ++i) {
    int32_t sum[4] = {};
    for (size_t k = 0; k < taps; ++k) {
      uint8_t p[4];
      // Widening happens before weighting because packed fields cannot be averaged together. Alpha
      // enters as 255 for each tap, so weights summing to 16384 keep it opaque.
      expandPixel(p, load16(rows[k] + 2 * i), in555, outBgr);
      for (int c = 0; c < 4; ++c) sum[c] += weights[k] * p[c];
    }
    for (int c = 0; c < 4; ++c) out[4 * i + c] = static_cast<int16_t>((sum[c] + 64) >> 7);
  }
}

void horizontalPass8Outputs_c(int16_t* out, const uint8_t* in, const AxisTaps& taps, size_t begin, size_t end) {
  for (size_t i = begin; i < end; ++i) {
    const uint8_t* p = in + 4 * static_cast<size_t>(taps.first[i]);
    const int16_t* w = taps.weights + i * taps.taps;
    for (int c = 0; c < 4; ++c) {
      int32_t sum = 0;
      // Padding taps of weight 0 are still read, so the row must be readable for taps.taps pixels
      // from first[i], even where that runs past the last source pixel.
      for (size_t k = 0; k < taps.taps; ++k) sum += w[k] * p[4 * k + c];
      out[4 * i + c] = static_cast<int16_t>((sum + 64) >> 7);
    }
  }
}

void horizontalPass16Outputs_c(uint8_t* out, const int16_t* in, const AxisTaps& taps, size_t begin, size_t end) {
  for (size_t i = begin; i < end; ++i) {
    const int16_t* p = in + 4 * static_cast<size_t>(taps.first[i]);
    const int16_t* w = taps.weights + i * taps.taps;
    for (int c = 0; c < 4; ++c) {
      int32_t sum = 0;
      for (size_t k = 0; k < taps.taps; ++k) sum += w[k] * p[4 * k + c];
      // The input already carries 7 extra bits and the weights add 14, hence the shift by 21 with
      // half of it added first. Non-negative weights summing to 16384 keep the result within
      // 0..255, so no clamp is needed.
      out[4 * i + c] = static_cast<uint8_t>((sum + (1 << 20)) >> 21);
    }
  }
}

void planScaleAxis(int32_t inputs, int32_t outputs, ScaleAxis& axis) {
  const int64_t S = std::max(inputs, 1), D = std::max(outputs, 1);
  axis.outputs = static_cast<size_t>(D);
  axis.first.assign(axis.outputs, 0);
  if (D < S) {
    // Lengths are measured in units where a source pixel is unitsOut long and an output pixel
    // unitsIn long, which keeps the coverage exact in integers. For 5 to 2, output 0 spans units 0
    // to 5 and source pixel j spans 2j to 2j + 2.
    const int64_t g = std::gcd(S, D), unitsIn = S / g, unitsOut = D / g;
    auto firstOf = [&](int64_t i) { return i * unitsIn / unitsOut; };
    // The end is exclusive, hence the - 1: an output ending exactly on a pixel boundary must not
    // count the next pixel, which it does not cover.
    auto lastOf = [&](int64_t i) { return ((i + 1) * unitsIn - 1) / unitsOut; };
    int64_t most = 0;
    for (int64_t i = 0; i < D; ++i) most = std::max(most, lastOf(i) - firstOf(i) + 1);
    // Rounded up to an even count because the vector kernels consume taps in pairs; unused taps
    // keep weight 0.
    axis.taps = static_cast<size_t>(most + (most & 1));
    axis.weights.assign(axis.outputs * axis.taps, 0);
    const auto taps = static_cast<int64_t>(axis.taps);
    for (int64_t i = 0; i < D; ++i) {
      const int64_t j0 = firstOf(i), j1 = lastOf(i);
      // Near the far edge the window slides back so that its taps stay inside the source, unless
      // the source is shorter than the window. For 5 to 2 with 4 taps, output 1 starts at pixel 1
      // instead of 2, and its weights are 0, 3277, 6553, 6554.
      const int64_t first = std::min(j0, std::max<int64_t>(0, S - taps));
      axis.first[static_cast<size_t>(i)] = static_cast<int32_t>(first);
      int64_t covered = 0, given = 0;
      for (int64_t j = j0; j <= j1; ++j) {
        covered += std::min((i + 1) * unitsIn, (j + 1) * unitsOut) - std::max(i * unitsIn, j * unitsOut);
        // The running sum rounded: weights that sum exactly to kWeightOne, each within 1 of exact.
        const int64_t total = (2 * covered * kWeightOne + unitsIn) / (2 * unitsIn);
        axis.weights[static_cast<size_t>(i * taps + j - first)] = static_cast<int16_t>(total - given);
        given = total;
      }
    }
  } else {
    axis.taps = 2;
    axis.weights.assign(axis.outputs * 2, 0);
    for (int64_t i = 0; i < D; ++i) {
      // The position in 1/(2D) of a source pixel, from the first pixel's centre.
      const int64_t position = (2 * i + 1) * S - D;
      int64_t x0 = 0, fraction = 0;
      // Outputs centred at or before the first source pixel's centre take that pixel alone. For 2
      // to 4 the positions are -2, 2, 6 and 10 eighths, so output 1 mixes pixels 0 and 1 with
      // 12288 and 4096.
      if (position > 0) {
        x0 = position / (2 * D);
        fraction = position % (2 * D) * kWeightOne / (2 * D);
      }
      // The last source pixel has no right neighbour, so the second tap gets weight 0.
      if (x0 >= S - 1) x0 = S - 1, fraction = 0;
      axis.first[static_cast<size_t>(i)] = static_cast<int32_t>(x0);
      axis.weights[static_cast<size_t>(2 * i)] = static_cast<int16_t>(kWeightOne - fraction);
      axis.weights[static_cast<size_t>(2 * i + 1)] = static_cast<int16_t>(fraction);
    }
  }
  expandWeightPairs(axis);
}

// Repeats each weight pair four times, once per channel, so that eight lanes fill a 128-bit
// register and one multiply-add yields four channel sums. It relies on an even tap count and must
// run again whenever the weights change.
void expandWeightPairs(ScaleAxis& axis) {
  axis.pairs.assign(axis.outputs * axis.taps * 4, 0);
  for (size_t i = 0; i < axis.outputs; ++i) {
    for (size_t k = 0; k < axis.taps; k += 2) {
      int16_t* lanes = axis.pairs.data() + (i * axis.taps + k) * 4;
      for (int q = 0; q < 4; ++q) {
        lanes[2 * q] = axis.weights[i * axis.taps + k];
        lanes[2 * q + 1] = axis.weights[i * axis.taps + k + 1];
      }
    }
  }
}

// The entries are positional and must follow the field order of ConvertKernels. The AVX2 kernels
// also call this table directly for the pixels left after their last full block.
const ConvertKernels& convertKernels_c() {
  static const ConvertKernels table{"c",
                                    expand16_c,
                                    pack16_c,
                                    swizzle32_c,
                                    convert16_c,
                                    verticalPass32_c,
                                    verticalPass16_c,
                                    horizontalPass8_c,
                                    horizontalPass16_c,
                                    blendRows_c};
  return table;
}

const ConvertKernels& convertKernels() {
  // Evaluated on the first call and then fixed, so later changes to the SIMD setting have no
  // effect. The disabled test comes first and overrides AVX2.
  static const ConvertKernels& chosen = simdDisabled() ? convertKernels_c()
                                        : cpuHasAvx2() ? convertKernels_avx2()
                                                       : convertKernels_sse2();
  return chosen;
}

}  // namespace vexfx::engine
