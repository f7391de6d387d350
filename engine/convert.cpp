// Frame checks, fitting, and the row-by-row drive of the conversion and scaling kernels.
#include "engine/convert.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/convert_kernels.h"

namespace vexfx::engine {

namespace {

// An enum field of a caller's struct may hold any int; read it as one (a load of an out-of-range enum
// value is undefined).
template <typename Enum>
int32_t rawValue(const Enum& value) {
  static_assert(sizeof(Enum) == sizeof(int32_t));
  int32_t raw;
  std::memcpy(&raw, &value, sizeof raw);
  return raw;
}

bool is16(vexfx_pixel_format f) { return f == VEXFX_FORMAT_RGB565 || f == VEXFX_FORMAT_RGB555; }
bool isBgr(vexfx_pixel_format f) { return f == VEXFX_FORMAT_BGRA8888 || f == VEXFX_FORMAT_BGRX8888; }
bool is555(vexfx_pixel_format f) { return f == VEXFX_FORMAT_RGB555; }

int64_t roundedRatio(int64_t numerator, int64_t denominator) {
  return (2 * numerator + denominator) / (2 * denominator);
}

int32_t clampSide(int64_t value, int32_t most) { return static_cast<int32_t>(std::clamp<int64_t>(value, 1, most)); }

vexfx_status fail(char* message, size_t capacity, const char* format, auto... values) {
  if (message != nullptr && capacity > 0) std::snprintf(message, capacity, format, values...);
  return VEXFX_ERROR_INVALID_ARGUMENT;
}

// A rectangle of a frame: its first row, the distance between rows, its size and format.
struct Rect {
  uint8_t* data;
  size_t stride;
  int32_t width, height;
  vexfx_pixel_format format;
  uint8_t* row(int32_t y) const { return data + static_cast<size_t>(y) * stride; }
};

Rect rectOf(const vexfx_frame& frame, int32_t x, int32_t y, int32_t width, int32_t height) {
  const size_t stride = static_cast<size_t>(frame.stride);
  auto* base = static_cast<uint8_t*>(frame.data) + static_cast<size_t>(y) * stride +
               static_cast<size_t>(x) * static_cast<size_t>(bytesPerPixel(frame.format));
  return Rect{base, stride, width, height, frame.format};
}

// The bytes a frame's rows occupy, from its first byte to the end of its last row.
size_t extentOf(const vexfx_frame& frame) {
  return static_cast<size_t>(frame.height - 1) * static_cast<size_t>(frame.stride) +
         static_cast<size_t>(frame.width) * static_cast<size_t>(bytesPerPixel(frame.format));
}

// Addresses compared as numbers: the two frames may be parts of one buffer or of two.
bool overlap(const vexfx_frame& a, const vexfx_frame& b) {
  const auto a0 = reinterpret_cast<uintptr_t>(a.data), b0 = reinterpret_cast<uintptr_t>(b.data);
  return a0 < b0 + extentOf(b) && b0 < a0 + extentOf(a);
}

void fillBlack(uint8_t* row, size_t pixels, vexfx_pixel_format format) {
  if (is16(format)) {
    std::memset(row, 0, 2 * pixels);
    return;
  }
  static constexpr uint8_t kBlack[4] = {0, 0, 0, 255};
  for (size_t i = 0; i < pixels; ++i) std::memcpy(row + 4 * i, kBlack, 4);
}

// Everything of the frame outside the rectangle [x, x + width) x [y, y + height).
void fillOutside(const vexfx_frame& frame, const FitRect& r) {
  const Rect all = rectOf(frame, 0, 0, frame.width, frame.height);
  const size_t bpp = static_cast<size_t>(bytesPerPixel(frame.format));
  for (int32_t y = 0; y < frame.height; ++y) {
    uint8_t* row = all.row(y);
    if (y < r.frameY || y >= r.frameY + r.frameHeight) {
      fillBlack(row, static_cast<size_t>(frame.width), frame.format);
      continue;
    }
    fillBlack(row, static_cast<size_t>(r.frameX), frame.format);
    const int32_t right = r.frameX + r.frameWidth;
    fillBlack(row + static_cast<size_t>(right) * bpp, static_cast<size_t>(frame.width - right), frame.format);
  }
}

// One row of pixels from one format into another at the same size.
void convertRow(const ConvertKernels& k, uint8_t* out, vexfx_pixel_format to, const uint8_t* in,
                vexfx_pixel_format from, size_t pixels) {
  if (is16(from)) {
    if (is16(to)) {
      k.convert16(out, in, pixels, is555(from), is555(to));
    } else {
      k.expand16(out, in, pixels, is555(from), isBgr(to));
    }
  } else if (is16(to)) {
    k.pack16(out, in, pixels, isBgr(from), is555(to));
  } else {
    k.swizzle32(out, in, pixels, isBgr(from) != isBgr(to));
  }
}

}  // namespace

struct ConvertScratch {
  int32_t plannedIn[2] = {0, 0};  // the sizes the axes were planned for
  int32_t plannedOut[2] = {0, 0};
  ScaleAxis horizontal, vertical;
  std::vector<int16_t> wide;  // one row of the first pass's samples (with slack for the second)
  std::vector<int16_t> ring[2];
  int32_t ringRow[2] = {-1, -1};
  std::vector<uint8_t> sourceRow;  // one source row in 32 bits (with slack)
  std::vector<uint8_t> outputRow;  // one output row in 32 bits before its conversion
  std::vector<const uint8_t*> rows;
  std::vector<uint8_t> sourceCopy;  // the source's rectangle when the frames overlap
};

namespace {

template <typename T>
T* sized(std::vector<T>& buffer, size_t count) {
  if (buffer.size() < count) buffer.resize(count);
  return buffer.data();
}

void planAxes(ConvertScratch& s, int32_t inWidth, int32_t inHeight, int32_t outWidth, int32_t outHeight) {
  if (s.plannedIn[0] != inWidth || s.plannedOut[0] != outWidth) {
    planScaleAxis(inWidth, outWidth, s.horizontal);
    s.plannedIn[0] = inWidth;
    s.plannedOut[0] = outWidth;
  }
  if (s.plannedIn[1] != inHeight || s.plannedOut[1] != outHeight) {
    planScaleAxis(inHeight, outHeight, s.vertical);
    s.plannedIn[1] = inHeight;
    s.plannedOut[1] = outHeight;
  }
}

// Scales the source rectangle into the destination rectangle (sizes differ in at least one axis).
//
// The samples in between are 32-bit pixels in one channel order. Shrinking vertically, the vertical pass
// reads the caller's rows directly: a 32-bit source keeps its own order and its alpha (or x) is scaled
// along and replaced at the end; a 16-bit one is widened on the fly. Otherwise each source row is first
// converted into the destination's order with alpha 255. When the samples are in the destination's order
// with alpha 255 the last pass writes into the destination; otherwise into a row that is converted.
void scaleRect(const ConvertKernels& k, const Rect& in, const Rect& out, ConvertScratch& s) {
  planAxes(s, in.width, in.height, out.width, out.height);
  const AxisTaps horizontal = s.horizontal.view();
  const ScaleAxis& vertical = s.vertical;
  const auto inPixels = static_cast<size_t>(in.width), outPixels = static_cast<size_t>(out.width);
  const bool verticalFirst = out.height < in.height;
  const bool ownOrder = verticalFirst && !is16(in.format);
  const bool bgr = ownOrder ? isBgr(in.format) : !is16(out.format) ? isBgr(out.format) : isBgr(in.format);
  const bool direct = !ownOrder && !is16(out.format);
  const vexfx_pixel_format samples = bgr ? VEXFX_FORMAT_BGRA8888 : VEXFX_FORMAT_RGBA8888;
  uint8_t* converted = direct ? nullptr : sized(s.outputRow, 4 * outPixels);
  auto outputRow = [&](int32_t y) { return direct ? out.row(y) : converted; };
  auto finishRow = [&](int32_t y) {
    if (!direct) convertRow(k, out.row(y), out.format, converted, samples, outPixels);
  };

  if (verticalFirst) {
    int16_t* wide = sized(s.wide, 4 * (inPixels + kSlackPixels));
    const uint8_t** rows = sized(s.rows, vertical.taps);
    for (int32_t y = 0; y < out.height; ++y) {
      const size_t first = static_cast<size_t>(vertical.first[static_cast<size_t>(y)]);
      for (size_t t = 0; t < vertical.taps; ++t) {
        rows[t] = in.row(static_cast<int32_t>(std::min(first + t, static_cast<size_t>(in.height - 1))));
      }
      const int16_t* weights = vertical.weights.data() + static_cast<size_t>(y) * vertical.taps;
      if (is16(in.format)) {
        k.verticalPass16(wide, rows, weights, vertical.taps, inPixels, is555(in.format), bgr);
      } else {
        k.verticalPass32(wide, rows, weights, vertical.taps, 4 * inPixels);
      }
      k.horizontalPass16(outputRow(y), wide, horizontal);
      finishRow(y);
    }
    return;
  }

  uint8_t* sourceRow = sized(s.sourceRow, 4 * (inPixels + kSlackPixels));
  sized(s.ring[0], 4 * outPixels);
  sized(s.ring[1], 4 * outPixels);
  s.ringRow[0] = s.ringRow[1] = -1;
  // The first pass of source row r, kept in one of two slots; `keep` is a row that must stay.
  auto passed = [&](int32_t r, int32_t keep) -> const int16_t* {
    for (int slot = 0; slot < 2; ++slot) {
      if (s.ringRow[slot] == r) return s.ring[slot].data();
    }
    const int slot = s.ringRow[0] == keep ? 1 : s.ringRow[1] == keep ? 0 : (s.ringRow[0] < s.ringRow[1] ? 0 : 1);
    convertRow(k, sourceRow, samples, in.row(r), in.format, inPixels);
    k.horizontalPass8(s.ring[slot].data(), sourceRow, horizontal);
    s.ringRow[slot] = r;
    return s.ring[slot].data();
  };
  // Not shrinking vertically, the vertical taps are bilinear: rows y0 and y0 + 1, weight 1 - f and f.
  for (int32_t y = 0; y < out.height; ++y) {
    const int32_t y0 = vertical.first[static_cast<size_t>(y)];
    const int32_t fraction = vertical.weights[2 * static_cast<size_t>(y) + 1];
    const int16_t* a = passed(y0, -1);
    const int16_t* b = fraction != 0 ? passed(std::min(y0 + 1, in.height - 1), y0) : a;
    k.blendRows(outputRow(y), a, b, fraction, 4 * outPixels);
    finishRow(y);
  }
}

}  // namespace

FitRect fitRect(int32_t sourceWidth, int32_t sourceHeight, int32_t frameWidth, int32_t frameHeight, vexfx_fit fit,
                PixelAspect sourceAspect, PixelAspect frameAspect) {
  if (sourceWidth < 1 || sourceHeight < 1 || frameWidth < 1 || frameHeight < 1) return FitRect{};
  FitRect r{0, 0, frameWidth, frameHeight, 0, 0, sourceWidth, sourceHeight};
  const auto term = [](int32_t value) { return static_cast<int64_t>(std::clamp(value, 1, kMaxAspectTerm)); };
  const int64_t sn = term(sourceAspect.numerator), sd = term(sourceAspect.denominator);
  const int64_t fn = term(frameAspect.numerator), fd = term(frameAspect.denominator);
  // Widths in shown units, both times sd x fd: sws = sw x sn x fd, fws = fw x fn x sd. With square pixels
  // these are sw and fw. The picture is wider than the frame when sws / sh > fws / fh. Sides up to 2^14 and
  // terms up to 10^4 keep every product below 2^56.
  const int64_t sh = sourceHeight, fh = frameHeight;
  const int64_t sws = int64_t{sourceWidth} * sn * fd, fws = int64_t{frameWidth} * fn * sd;
  const int64_t sourceAcross = sws * fh, frameAcross = sh * fws;
  switch (static_cast<int32_t>(fit)) {
    case VEXFX_FIT_PAD:
      if (sourceAcross >= frameAcross) {
        r.frameHeight = clampSide(roundedRatio(sh * fws, sws), frameHeight);
      } else {
        // The frame's pixels across: the picture's shown width at the frame's height, in frame pixels.
        r.frameWidth = clampSide(roundedRatio(sws * fh, sh * fn * sd), frameWidth);
      }
      r.frameX = (frameWidth - r.frameWidth) / 2;
      r.frameY = (frameHeight - r.frameHeight) / 2;
      break;
    case VEXFX_FIT_CROP:
      if (sourceAcross > frameAcross) {
        r.sourceWidth = clampSide(roundedRatio(sh * fws, fh * sn * fd), sourceWidth);
      } else {
        r.sourceHeight = clampSide(roundedRatio(sws * fh, fws), sourceHeight);
      }
      r.sourceX = (sourceWidth - r.sourceWidth) / 2;
      r.sourceY = (sourceHeight - r.sourceHeight) / 2;
      break;
    default:
      break;
  }
  return r;
}

vexfx_fit inverseFit(vexfx_fit fit) {
  switch (static_cast<int32_t>(fit)) {
    case VEXFX_FIT_PAD:
      return VEXFX_FIT_CROP;
    case VEXFX_FIT_CROP:
      return VEXFX_FIT_PAD;
    default:
      return VEXFX_FIT_STRETCH;
  }
}

const char* formatName(vexfx_pixel_format format) {
  switch (static_cast<int32_t>(format)) {
    case VEXFX_FORMAT_RGB565:
      return "RGB565";
    case VEXFX_FORMAT_RGB555:
      return "RGB555";
    case VEXFX_FORMAT_RGBA8888:
      return "RGBA8888";
    case VEXFX_FORMAT_BGRA8888:
      return "BGRA8888";
    case VEXFX_FORMAT_RGBX8888:
      return "RGBX8888";
    case VEXFX_FORMAT_BGRX8888:
      return "BGRX8888";
    default:
      return "unknown";
  }
}

int32_t bytesPerPixel(vexfx_pixel_format format) {
  const int32_t raw = static_cast<int32_t>(format);
  if (raw == VEXFX_FORMAT_RGB565 || raw == VEXFX_FORMAT_RGB555) return 2;
  return raw >= VEXFX_FORMAT_RGBA8888 && raw <= VEXFX_FORMAT_BGRX8888 ? 4 : 0;
}

vexfx_status checkFrame(const vexfx_frame* frame, const char* what, char* message, size_t capacity) {
  if (what == nullptr) what = "frame";
  if (frame == nullptr) return fail(message, capacity, "%s frame is null", what);
  if (frame->data == nullptr) return fail(message, capacity, "%s frame has no pixels (data is null)", what);
  if (frame->width < 1 || frame->width > VEXFX_MAX_SIDE) {
    return fail(message, capacity, "%s width %d is outside 1..%d", what, frame->width, VEXFX_MAX_SIDE);
  }
  if (frame->height < 1 || frame->height > VEXFX_MAX_SIDE) {
    return fail(message, capacity, "%s height %d is outside 1..%d", what, frame->height, VEXFX_MAX_SIDE);
  }
  const int32_t format = rawValue(frame->format);
  const int32_t bpp = bytesPerPixel(static_cast<vexfx_pixel_format>(format));
  if (bpp == 0) {
    return fail(message, capacity,
                "%s format %d is not RGB565 (0), RGB555 (1), RGBA8888 (2), BGRA8888 (3), RGBX8888 (4) or BGRX8888 (5)",
                what, format);
  }
  const int64_t rowBytes = static_cast<int64_t>(frame->width) * bpp;
  if (frame->stride < rowBytes) {
    return fail(message, capacity, "%s stride %d is smaller than a row of %d %s pixels (%lld bytes)", what,
                frame->stride, frame->width, formatName(frame->format), static_cast<long long>(rowBytes));
  }
  if (message != nullptr && capacity > 0) message[0] = '\0';
  return VEXFX_OK;
}

vexfx_status checkFit(vexfx_fit fit, char* message, size_t capacity) {
  const int32_t raw = rawValue(fit);
  if (raw == VEXFX_FIT_STRETCH || raw == VEXFX_FIT_PAD || raw == VEXFX_FIT_CROP) {
    if (message != nullptr && capacity > 0) message[0] = '\0';
    return VEXFX_OK;
  }
  return fail(message, capacity, "fit %d is not stretch (0), pad (1) or crop (2)", raw);
}

ConvertScratch* newConvertScratch() { return new ConvertScratch; }

void deleteConvertScratch(ConvertScratch* scratch) { delete scratch; }

vexfx_status convertFrame(const vexfx_frame& source, const vexfx_frame& destination, vexfx_fit fit,
                          ConvertScratch* scratch, PixelAspect sourceAspect, PixelAspect destinationAspect) {
  if (checkFit(fit, nullptr, 0) != VEXFX_OK) return VEXFX_ERROR_INVALID_ARGUMENT;
  std::unique_ptr<ConvertScratch> temporary;
  if (scratch == nullptr) {
    temporary = std::make_unique<ConvertScratch>();
    scratch = temporary.get();
  }
  const ConvertKernels& k = convertKernels();
  const FitRect r =
      fitRect(source.width, source.height, destination.width, destination.height, fit, sourceAspect, destinationAspect);
  Rect in = rectOf(source, r.sourceX, r.sourceY, r.sourceWidth, r.sourceHeight);
  if (overlap(source, destination)) {
    // Work from a copy of the part that is read, so that nothing written is read again.
    const size_t rowBytes = static_cast<size_t>(r.sourceWidth) * static_cast<size_t>(bytesPerPixel(source.format));
    uint8_t* copy = sized(scratch->sourceCopy, rowBytes * static_cast<size_t>(r.sourceHeight));
    for (int32_t y = 0; y < r.sourceHeight; ++y)
      std::memcpy(copy + static_cast<size_t>(y) * rowBytes, in.row(y), rowBytes);
    in.data = copy;
    in.stride = rowBytes;
  }
  fillOutside(destination, r);
  const Rect out = rectOf(destination, r.frameX, r.frameY, r.frameWidth, r.frameHeight);
  if (in.width == out.width && in.height == out.height) {
    for (int32_t y = 0; y < out.height; ++y) {
      convertRow(k, out.row(y), out.format, in.row(y), in.format, static_cast<size_t>(out.width));
    }
    return VEXFX_OK;
  }
  scaleRect(k, in, out, *scratch);
  return VEXFX_OK;
}

}  // namespace vexfx::engine
