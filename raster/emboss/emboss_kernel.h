// The emboss kernel: a bias plus the rise of the grey picture towards the right and downwards, limited to
// 0 .. 31 and written back as a grey pixel. The centre value takes no part.
//
// This is the plain reference's arithmetic (raster/reference_pass.h); emboss_lanes.h is the same on lanes.
#pragma once

#include <cstdint>

namespace vexfx {

struct EmbossKernel {
  uint16_t bias;      // 4 x level: 0 .. 28
  uint16_t redShift;  // of the frame's layout
  uint16_t greenShift;

  uint16_t Kernel(uint16_t above, uint16_t left, uint16_t /*centre*/, uint16_t right, uint16_t below) const {
    const auto p = static_cast<uint16_t>(bias + below + right);
    const auto q = static_cast<uint16_t>(above + left);
    const uint16_t v = p > q ? static_cast<uint16_t>(p - q) : uint16_t{0};
    return v >= 31 ? uint16_t{31} : v;
  }
  // All three channels hold v; in RGB565 the six-bit green field holds 2 x v, so v = 8 is 0x4208 there
  // and 0x2108 in RGB555.
  uint16_t WriteBack(uint16_t v) const { return static_cast<uint16_t>((v << greenShift) | (v << redShift) | v); }
};

}  // namespace vexfx
