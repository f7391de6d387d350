// The glass tile rotation: square tiles of side 2 << level, each turned by half a turn about its centre.
// The tile counts are those of the host's 320 x 240 frame, whatever the frame's size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster/frame_view.h"

namespace vexfx {

constexpr int32_t kGlassMaxLevel = 5;
constexpr size_t kGlassColumns = 320;  // columns covered by tile columns at every level (320 = 5 x 64)
constexpr size_t kGlassRows = 240;

constexpr size_t glassTileSide(int32_t level) { return size_t{2} << level; }
// Rows covered by whole tile rows: 240 up to level 3, 224 at level 4, 192 at level 5.
constexpr size_t glassCoveredRows(int32_t level) { return kGlassRows / glassTileSide(level) * glassTileSide(level); }

// Whether the rotation can run on this frame at this level: it needs the 320 columns and the covered rows.
inline bool glassFits(const FrameView& frame, int32_t level) {
  return frame.values != nullptr && frame.width >= kGlassColumns && frame.height >= glassCoveredRows(level);
}

// In place; level 0 .. 5; the frame must fit. The vector form gives the same frame as the reference.
using GlassRotateFn = void (*)(const FrameView& frame, int32_t level);

void glassRotate_c(const FrameView& frame, int32_t level);
void glassRotate_sse2(const FrameView& frame, int32_t level);

// The vector form, or the reference at SIMD level c (vexSimdLevel).
GlassRotateFn glassRotateKernel();

}  // namespace vexfx
