// Frame conversion and fitting between a caller's picture and the modules' 16-bit frame.
// A plain reference beside every vector kernel, chosen once at start-up by the SIMD level (vexSimdLevel).
#pragma once

#include <cstddef>
#include <cstdint>

#include "vexfx/vexfx.h"

namespace vexfx::engine {

// Where a picture of sourceWidth x sourceHeight lands inside a frame of frameWidth x frameHeight under
// `fit`: the destination rectangle in the frame, and the part of the source it shows.
struct FitRect {
  int32_t frameX, frameY, frameWidth, frameHeight;      // destination rectangle, inside the frame
  int32_t sourceX, sourceY, sourceWidth, sourceHeight;  // source rectangle, inside the source
};
// How wide a picture's pixels are shown against their height: numerator / denominator, each 1 to
// kMaxAspectTerm (1 / 1: square).
struct PixelAspect {
  int32_t numerator = 1;
  int32_t denominator = 1;
};
inline constexpr int32_t kMaxAspectTerm = VEXFX_MAX_ASPECT_TERM;
// Sizes are 1..VEXFX_MAX_SIDE; an unknown fit is taken as stretch. Pad keeps the whole picture, centred,
// at least 1 pixel thick; crop shows the centre of the picture, at least 1 source pixel of it. Pad and crop
// compare the shapes the two are shown at, their pixel aspects applied. Integer arithmetic throughout,
// rounding half up.
FitRect fitRect(int32_t sourceWidth, int32_t sourceHeight, int32_t frameWidth, int32_t frameHeight, vexfx_fit fit,
                PixelAspect sourceAspect = {}, PixelAspect frameAspect = {});

// The fit that takes a frame fitted with `fit` back to the caller's picture: the part of the frame the
// picture went into fills the picture again. Pad <-> crop, stretch <-> stretch.
vexfx_fit inverseFit(vexfx_fit fit);

// "RGBA8888" ..., or "unknown"; 2 or 4, or 0 for an unknown format.
const char* formatName(vexfx_pixel_format format);
int32_t bytesPerPixel(vexfx_pixel_format format);

// Checks a caller's frame: non-null data, 1..VEXFX_MAX_SIDE sides, a known format, a stride of at least
// one row. Returns VEXFX_OK or VEXFX_ERROR_INVALID_ARGUMENT with `message` naming what is wrong
// (`what` is "input" or "output").
vexfx_status checkFrame(const vexfx_frame* frame, const char* what, char* message, size_t capacity);
// VEXFX_OK for stretch, pad or crop; otherwise VEXFX_ERROR_INVALID_ARGUMENT and a message naming the value.
vexfx_status checkFit(vexfx_fit fit, char* message, size_t capacity);

// Converts and scales `source` into `destination` (both already checked) under `fit`; the area outside
// the fitted rectangle is black (alpha 255). Same size is a conversion row by row (the same 16-bit
// format a copy; 32-bit formats get alpha 255); 16-bit <-> 32-bit uses bit
// replication upwards (5 bits abcde -> abcdeabc) and truncation downwards, so a picture whose 8-bit
// channels are replicated 5/6-bit values comes back unchanged. Down-scaling averages areas, up-scaling
// is bilinear. Never reads or writes outside the two frames' rows (the bytes between a row's end and the
// next row are left alone); the two frames may overlap. Scratch memory is the caller's `ConvertScratch`,
// reused between calls so that frames of unchanged sizes allocate nothing (null: a temporary one).
// An unknown fit is VEXFX_ERROR_INVALID_ARGUMENT.
struct ConvertScratch;
ConvertScratch* newConvertScratch();
void deleteConvertScratch(ConvertScratch* scratch);
vexfx_status convertFrame(const vexfx_frame& source, const vexfx_frame& destination, vexfx_fit fit,
                          ConvertScratch* scratch, PixelAspect sourceAspect = {}, PixelAspect destinationAspect = {});

}  // namespace vexfx::engine
