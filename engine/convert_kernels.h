// The row loops of frame conversion and scaling, each a plain reference (_c) with vector forms (_sse2,
// _avx2) that give the same bits, gathered in one table per instruction set and chosen once.
//
// Pixels of 32 bits are four bytes c0 c1 c2 c3: R G B A in RGB order, B G R A in BGR order; c3 is alpha
// or x and is written as 255. 16-bit pixels are little-endian words, RGB565 or RGB555. Rows are passed as
// bytes: a caller's stride may be odd, so no kernel assumes any alignment.
//
// Scaling is separable and runs in two passes over 4-byte pixels, channel by channel. The weights of one
// output sample are integers that sum to kWeightOne (2^14). The first pass reads 8-bit samples and leaves
// 8.7 fixed point (value x 128, 0 .. 32640) in int16; the second reads those and rounds to 8 bits:
//   first pass   s = sum w * p8         (<= 255 * 2^14)   out15 = (s + 64) >> 7
//   second pass  s = sum w * p15        (<= 32640 * 2^14) out8  = (s + 2^20) >> 21
// so a flat colour comes out exactly as it went in (c * 2^14 -> c * 128 -> c * 2^21 -> c). With the
// vertical axis shrinking, the vertical pass comes first (it reads every source row once, the horizontal
// pass then runs on the few output rows); otherwise the horizontal pass comes first, on each source row
// once, and the vertical pass is the two-row blend of bilinear enlarging:
//   t = a + (((b - a) * 2f + 2^14) >> 15)   out8 = (t + 64) >> 7      (f = 0 .. 2^14 - 1)
// which is what the pmulhrsw instruction computes on (b - a) and 2f.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexfx::engine {

constexpr int32_t kWeightBits = 14;
constexpr int32_t kWeightOne = 1 << kWeightBits;
// Pixels past the end of every row a horizontal pass reads, kept zero: taps padded to an even count and
// the vector loads of a tap pair may reach this far beyond the input's last pixel, always with weight 0.
constexpr size_t kSlackPixels = 8;

// The taps of one axis. Output i reads inputs first[i] .. first[i] + taps - 1 with weights
// weights[i * taps + k] (>= 0, summing to kWeightOne); `taps` is even. A horizontal pass may read up to
// kSlackPixels beyond the input's length. `pairs` holds the same weights as the vector forms load them:
// for output i and tap pair p, eight int16 [w0 w1 w0 w1 w0 w1 w0 w1] at (i * taps / 2 + p) * 8.
struct AxisTaps {
  size_t outputs = 0;
  size_t taps = 0;
  const int32_t* first = nullptr;
  const int16_t* weights = nullptr;
  const int16_t* pairs = nullptr;
};

// The taps of scaling `inputs` samples to `outputs` along one axis, pixel centres on pixel centres.
//  - Fewer outputs: area averaging. In units of 1/outputs' of a source pixel (the lengths divided by
//    their greatest common divisor) output i covers [i * inputs', (i + 1) * inputs') and source pixel j
//    covers [j * outputs', (j + 1) * outputs'); a tap's weight is the length of their overlap, rescaled
//    so that the weights sum to kWeightOne by rounding the running sum (each within 1 of exact).
//  - More outputs (or as many): bilinear. Output i sits at source position (2i + 1) * inputs / (2 outputs)
//    - 1/2, clamped to the first and last pixel centre; taps x0 and x0 + 1 with weights
//    kWeightOne - f and f, f the position's fraction in 1/2^14 (truncated). As many outputs as inputs
//    gives weights kWeightOne and 0: the identity.
// Taps are padded to an even count with weight 0; first[i] is moved back so that the taps end inside the
// input when the input is long enough.
struct ScaleAxis {
  size_t outputs = 0;
  size_t taps = 0;
  std::vector<int32_t> first;
  std::vector<int16_t> weights;
  std::vector<int16_t> pairs;
  AxisTaps view() const { return AxisTaps{outputs, taps, first.data(), weights.data(), pairs.data()}; }
};
void planScaleAxis(int32_t inputs, int32_t outputs, ScaleAxis& axis);
// Fills axis.pairs from axis.weights (planScaleAxis does it; for taps made by hand).
void expandWeightPairs(ScaleAxis& axis);

struct ConvertKernels {
  const char* name;
  // 16-bit -> 32-bit: 5 bits abcde -> abcdeabc, 6 bits abcdef -> abcdefab; c3 = 255.
  void (*expand16)(uint8_t* out, const uint8_t* in, size_t pixels, bool in555, bool outBgr);
  // 32-bit -> 16-bit: the top 5 (RGB565 green: 6) bits of each channel; RGB555 bit 15 is 0.
  void (*pack16)(uint8_t* out, const uint8_t* in, size_t pixels, bool inBgr, bool out555);
  // 32-bit -> 32-bit, c0 and c2 exchanged when `swap`; c3 = 255. `out` may be `in`.
  void (*swizzle32)(uint8_t* out, const uint8_t* in, size_t pixels, bool swap);
  // RGB565 <-> RGB555 as through 32 bits: green6 = (green5 << 1) | (green5 >> 4), green5 = green6 >> 1.
  // The same layout is a copy.
  void (*convert16)(uint8_t* out, const uint8_t* in, size_t pixels, bool in555, bool out555);
  // First pass, vertical, over rows of 32-bit pixels: out[c] for the `bytes` bytes c of a row, from
  // rows[0 .. taps - 1] and weights[0 .. taps - 1] (taps even).
  void (*verticalPass32)(int16_t* out, const uint8_t* const* rows, const int16_t* weights, size_t taps, size_t bytes);
  // The same over rows of 16-bit pixels, each widened as by expand16 first: out has 4 * pixels samples.
  void (*verticalPass16)(int16_t* out, const uint8_t* const* rows, const int16_t* weights, size_t taps, size_t pixels,
                         bool in555, bool outBgr);
  // First pass, horizontal: out[4i + c] from in[4 (first[i] + k) + c], 8-bit samples.
  void (*horizontalPass8)(int16_t* out, const uint8_t* in, const AxisTaps& taps);
  // Second pass, horizontal: out[4i + c] from in[4 (first[i] + k) + c], 8.7 samples.
  void (*horizontalPass16)(uint8_t* out, const int16_t* in, const AxisTaps& taps);
  // Second pass, vertical: the blend of rows a and b at `fraction` (0 .. kWeightOne - 1) over `samples`
  // samples; with fraction 0, b is not read.
  void (*blendRows)(uint8_t* out, const int16_t* a, const int16_t* b, int32_t fraction, size_t samples);
};

const ConvertKernels& convertKernels_c();
const ConvertKernels& convertKernels_sse2();
const ConvertKernels& convertKernels_avx2();
// The widest table the SIMD level allows (the references at level c); chosen once per process.
const ConvertKernels& convertKernels();

// The references over part of their range, for the tails of the vector forms.
void verticalPass32Columns_c(int16_t* out, const uint8_t* const* rows, const int16_t* weights, size_t taps,
                             size_t begin, size_t end);
void verticalPass16Pixels_c(int16_t* out, const uint8_t* const* rows, const int16_t* weights, size_t taps, size_t begin,
                            size_t end, bool in555, bool outBgr);
void horizontalPass8Outputs_c(int16_t* out, const uint8_t* in, const AxisTaps& taps, size_t begin, size_t end);
void horizontalPass16Outputs_c(uint8_t* out, const int16_t* in, const AxisTaps& taps, size_t begin, size_t end);

}  // namespace vexfx::engine
