// A stand-in for the conversion kernels until they land: plain scalar code, nearest-pixel scaling. Same
// interface, same fit rule and the same 16 <-> 32-bit rules (bit replication up, truncation down), so the
// engine and its tests run on it; the real kernels replace this file.
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/convert.h"
#include "engine/error.h"

namespace vexfx::engine {

// Fills a destination frame pixel by pixel, fetching one source pixel for each and passing it
// through an 8-bit RGB triple between layouts. fitRect first settles which source rectangle lands
// on which frame rectangle; convertFrame then maps each destination position back through those
// two rectangles and paints black outside the frame one. convertFrame does no validation of its
// own, so frames have to satisfy checkFrame beforehand. The scratch object holds no state and
// convertFrame ignores it.
struct ConvertScratch {};

// Returns null when allocation fails instead of throwing; the caller owns the result and releases
// it through deleteConvertScratch.
ConvertScratch* newConvertScratch() { return new (std::nothrow) ConvertScratch(); }
void deleteConvertScratch(ConvertScratch* scratch) { delete scratch; }

namespace {

int bytesPerPixel(vexfx_pixel_format format) {
  return format == VEXFX_FORMAT_RGB565 || format == VEXFX_FORMAT_RGB555 ? 2 : 4;
}

struct Rgb {
  uint8_t r, g, b;
};

Rgb readPixel(const uint8_t* at, vexfx_pixel_format format) {
  // Copying the top bits into the low ones makes full scale reach 255 (31 gives 248 + 7) and keeps
  // 0 at 0. writePixel's shift undoes it exactly: 16 widens to 132, and 132 >> 3 is 16 again.
  auto widen5 = [](unsigned v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); };
  auto widen6 = [](unsigned v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); };
  switch (format) {
    case VEXFX_FORMAT_RGB565: {
      // Assembled from single bytes, so the pixel may sit at an odd address and the result doesn't
      // depend on host byte order.
      const unsigned p = at[0] | (at[1] << 8);
      return {widen5(p >> 11), widen6((p >> 5) & 63), widen5(p & 31)};
    }
    case VEXFX_FORMAT_RGB555: {
      const unsigned p = at[0] | (at[1] << 8);
      return {widen5((p >> 10) & 31), widen5((p >> 5) & 31), widen5(p & 31)};
    }
    case VEXFX_FORMAT_RGBA8888:
    case VEXFX_FORMAT_RGBX8888:
      return {at[0], at[1], at[2]};
    default:
      return {at[2], at[1], at[0]};
  }
}

void writePixel(uint8_t* at, vexfx_pixel_format format, Rgb c) {
  switch (format) {
    case VEXFX_FORMAT_RGB565: {
      const unsigned p = ((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3);
      at[0] = static_cast<uint8_t>(p);
      at[1] = static_cast<uint8_t>(p >> 8);
      return;
    }
    case VEXFX_FORMAT_RGB555: {
      const unsigned p = ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3);
      at[0] = static_cast<uint8_t>(p);
      at[1] = static_cast<uint8_t>(p >> 8);
      return;
    }
    case VEXFX_FORMAT_RGBA8888:
    case VEXFX_FORMAT_RGBX8888:
      at[0] = c.r, at[1] = c.g, at[2] = c.b, at[3] = 255;
      return;
    default:
      at[0] = c.b, at[1] = c.g, at[2] = c.r, at[3] = 255;
      return;
  }
}

}  // namespace

// Compares aspect ratios by cross-multiplying in 64 bits, which avoids fractions. For 1920x1080
// into 640x640, across is 1228800 and down is 691200, so the source is the wider one: padding
// gives a 640x360 picture at frameY 140, cropping takes 1080 source columns from sourceX 420.
// Equal ratios, or any other fit value, keep both full rectangles, which stretches. Sides must be
// at least 1.
FitRect fitRect(int32_t sourceWidth, int32_t sourceHeight, int32_t frameWidth, int32_t frameHeight, vexfx_fit fit) {
  FitRect r{0, 0, frameWidth, frameHeight, 0, 0, sourceWidth, sourceHeight};
  const int64_t across = int64_t{sourceWidth} * frameHeight, down = int64_t{sourceHeight} * frameWidth;
  if (fit == VEXFX_FIT_PAD) {
    if (across > down) {
      r.frameHeight = static_cast<int32_t>((down + sourceWidth / 2) / sourceWidth);
      // Extreme ratios round to zero: 4000x10 into 100x100 gives (1000 + 2000) / 4000 = 0. One row
      // is kept, as convertFrame divides by this height.
      if (r.frameHeight < 1) r.frameHeight = 1;
      r.frameY = (frameHeight - r.frameHeight) / 2;
    } else if (across < down) {
      r.frameWidth = static_cast<int32_t>((across + sourceHeight / 2) / sourceHeight);
      if (r.frameWidth < 1) r.frameWidth = 1;
      r.frameX = (frameWidth - r.frameWidth) / 2;
    }
  } else if (fit == VEXFX_FIT_CROP) {
    if (across > down) {
      r.sourceWidth = static_cast<int32_t>((int64_t{sourceHeight} * frameWidth + frameHeight / 2) / frameHeight);
      if (r.sourceWidth < 1) r.sourceWidth = 1;
      r.sourceX = (sourceWidth - r.sourceWidth) / 2;
    } else if (across < down) {
      r.sourceHeight = static_cast<int32_t>((int64_t{sourceWidth} * frameHeight + frameWidth / 2) / frameWidth);
      if (r.sourceHeight < 1) r.sourceHeight = 1;
      r.sourceY = (sourceHeight - r.sourceHeight) / 2;
    }
  }
  return r;
}

vexfx_status checkFrame(const vexfx_frame* frame, const char* what, char* message, size_t capacity) {
  auto fail = [&](const char* format, long long value) {
    if (message != nullptr && capacity > 0) {
      char text[160];
      std::snprintf(text, sizeof text, format, value);
      std::snprintf(message, capacity, "%s frame: %s", what, text);
    }
    return VEXFX_ERROR_INVALID_ARGUMENT;
  };
  // "%.0lld" prints nothing for the value 0, so messages without a number can share the helper's
  // one-argument format.
  if (frame == nullptr) return fail("null frame%.0lld", 0);
  if (frame->data == nullptr) return fail("null pixel data%.0lld", 0);
  const int32_t format = enumValue(frame->format);
  if (format < VEXFX_FORMAT_RGB565 || format > VEXFX_FORMAT_BGRX8888) return fail("unknown pixel format %lld", format);
  if (frame->width < 1 || frame->width > VEXFX_MAX_SIDE) return fail("width %lld is out of range", frame->width);
  if (frame->height < 1 || frame->height > VEXFX_MAX_SIDE) return fail("height %lld is out of range", frame->height);
  // Widened to 64 bits so that the product can't overflow; a negative stride fails here too.
  if (int64_t{frame->stride} < int64_t{frame->width} * bytesPerPixel(frame->format)) {
    return fail("stride %lld is smaller than a row", frame->stride);
  }
  return VEXFX_OK;
}

vexfx_status convertFrame(const vexfx_frame& source, const vexfx_frame& destination, vexfx_fit fit,
                          ConvertScratch* /*scratch*/) {
  const FitRect r = fitRect(source.width, source.height, destination.width, destination.height, fit);
  const int inBytes = bytesPerPixel(source.format), outBytes = bytesPerPixel(destination.format);
  for (int32_t y = 0; y < destination.height; ++y) {
    uint8_t* out = static_cast<uint8_t*>(destination.data) + static_cast<size_t>(y) * destination.stride;
    const bool rowInside = y >= r.frameY && y < r.frameY + r.frameHeight;
    // Samples at the centre of the destination row: shrinking 4 rows to 2 picks rows 1 and 3, and
    // equal heights map each row to itself. Rows outside the picture use 0 merely to form a valid
    // pointer, since their pixels are all painted black without reading it.
    const int32_t sy =
        rowInside ? r.sourceY + static_cast<int32_t>((int64_t{y - r.frameY} * r.sourceHeight + r.sourceHeight / 2) /
                                                     r.frameHeight)
                  : 0;
    const uint8_t* in = static_cast<const uint8_t*>(source.data) +
                        static_cast<size_t>(sy < source.height ? sy : source.height - 1) * source.stride;
    for (int32_t x = 0; x < destination.width; ++x, out += outBytes) {
      if (!rowInside || x < r.frameX || x >= r.frameX + r.frameWidth) {
        writePixel(out, destination.format, Rgb{0, 0, 0});
        continue;
      }
      int32_t sx =
          r.sourceX + static_cast<int32_t>((int64_t{x - r.frameX} * r.sourceWidth + r.sourceWidth / 2) / r.frameWidth);
      if (sx >= source.width) sx = source.width - 1;
      const uint8_t* pixel = in + static_cast<size_t>(sx) * inBytes;
      // Equal 16-bit layouts are copied verbatim, which preserves bit 15 of RGB555; writePixel
      // would clear it. Equal 32-bit layouts still take the other branch, so their fourth byte
      // becomes 255.
      if (source.format == destination.format && inBytes == 2) {
        std::memcpy(out, pixel, 2);
      } else {
        writePixel(out, destination.format, readPixel(pixel, source.format));
      }
    }
  }
  return VEXFX_OK;
}

}  // namespace vexfx::engine
