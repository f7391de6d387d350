// The edge kernel: the positive part of the four-neighbour Laplacian of the grey levels, limited to 31,
// written back as white where it exceeds the threshold and black elsewhere. Only pixels darker than the
// mean of their neighbours can turn white, so a step's white line lies on its dark side.
//
// This is the plain reference's arithmetic (raster/reference_pass.h); edge_lanes.h is the same on lanes.
#pragma once

#include <cstdint>

namespace vexfx {

struct EdgeKernel {
  uint16_t threshold;  // 2 x level: 0 .. 14

  // Grey levels are at most 30, so neither sum nor 4 x centre exceeds 120; the 16-bit wrap matters only
  // for the one to three values at the frame's end that the grey pass leaves as pixels.
  uint16_t Kernel(uint16_t above, uint16_t left, uint16_t centre, uint16_t right, uint16_t below) const {
    const auto sum = static_cast<uint16_t>(above + left + right + below);
    const auto c4 = static_cast<uint16_t>(4 * centre);
    const uint16_t v = sum > c4 ? static_cast<uint16_t>(sum - c4) : uint16_t{0};
    return v >= 31 ? uint16_t{31} : v;
  }
  uint16_t WriteBack(uint16_t v) const { return v > threshold ? uint16_t{0xFFFF} : uint16_t{0}; }
};

}  // namespace vexfx
