// Frame conversion as a caller sees it: checks and messages, the fitted rectangles, round trips, scaling
// against an independent floating-point model of area averaging and bilinear interpolation, flat blocks
// that must come out exact, black bars, the centre of a crop, and nothing written outside the rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/convert.h"

using namespace vexfx::engine;

namespace {

// Frames are filled with this value before a conversion, pixels included, so it also marks pixels
// that were never written.
constexpr uint8_t kGuard = 0xC3;
constexpr size_t kGuardBytes = 64;

using Rgb = std::array<uint8_t, 3>;

// An 8-bit RGB picture, the model every frame is made from and compared with.
struct Picture {
  // Pixels lie row by row without gaps, so the vector must hold width * height entries.
  int32_t width = 0, height = 0;
  std::vector<Rgb> pixels;
  // Does no range check. The casts come before the multiplication so that it is done in size_t; in
  // a picture 320 wide, x = 2, y = 1 is entry 322.
  Rgb& at(int32_t x, int32_t y) {
    return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
  const Rgb& at(int32_t x, int32_t y) const {
    return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
};

Picture noisePicture(int32_t width, int32_t height, uint32_t seed) {
  std::mt19937 random(seed);
  Picture p{width, height, std::vector<Rgb>(static_cast<size_t>(width) * static_cast<size_t>(height))};
  // The values in a braced list are evaluated from left to right, so a seed gives the same
  // channels with any compiler.
  for (Rgb& c : p.pixels)
    c = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), static_cast<uint8_t>(random())};
  return p;
}

// Flat blocks of blockWidth x blockHeight in random colours.
Picture blockPicture(int32_t width, int32_t height, int32_t blockWidth, int32_t blockHeight, uint32_t seed) {
  std::mt19937 random(seed);
  // Rounds up, so a part block at the right or lower edge gets a colour of its own: a width of 10
  // in blocks of 4 makes 3 blocks across.
  const int32_t across = (width + blockWidth - 1) / blockWidth, down = (height + blockHeight - 1) / blockHeight;
  std::vector<Rgb> colours(static_cast<size_t>(across * down));
  for (Rgb& c : colours)
    c = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), static_cast<uint8_t>(random())};
  Picture p{width, height, std::vector<Rgb>(static_cast<size_t>(width) * static_cast<size_t>(height))};
  for (int32_t y = 0; y < height; ++y) {
    // Integer division finds the block: in blocks of 48 x 36 with 40 across, pixel (100, 40) lies
    // in block 1 * 40 + 2 = 42.
    for (int32_t x = 0; x < width; ++x)
      p.at(x, y) = colours[static_cast<size_t>(y / blockHeight * across + x / blockWidth)];
  }
  return p;
}

bool is16(vexfx_pixel_format f) { return f == VEXFX_FORMAT_RGB565 || f == VEXFX_FORMAT_RGB555; }
// True for the formats that store blue in byte 0. The 16-bit formats are not among them, as their
// order is fixed by the shifts in put and get.
bool isBgr(vexfx_pixel_format f) { return f == VEXFX_FORMAT_BGRA8888 || f == VEXFX_FORMAT_BGRX8888; }
// The expected widening is worked out here, apart from the kernels, with the top bits repeated: 25
// becomes 200 | 6 = 206.
uint8_t widen5(uint32_t v) { return static_cast<uint8_t>(v << 3 | v >> 2); }
uint8_t widen6(uint32_t v) { return static_cast<uint8_t>(v << 2 | v >> 4); }

// The picture each 16-bit frame stands for: every channel cut to its bits and widened back.
Picture representable(Picture p, vexfx_pixel_format format) {
  // A 32-bit format holds the picture as it is. The picture comes by value, so the caller's copy
  // stays untouched.
  if (!is16(format)) return p;
  for (Rgb& c : p.pixels) {
    const bool is555 = format == VEXFX_FORMAT_RGB555;
    // For RGB565 the colour {200, 100, 50} becomes {206, 101, 49}: red 25 and blue 6 widen from
    // five bits, green 25 from six. Doing this twice changes nothing more, since widening keeps
    // the top bits.
    c = {widen5(c[0] >> 3), is555 ? widen5(c[1] >> 3) : widen6(c[1] >> 2), widen5(c[2] >> 3)};
  }
  return p;
}

// A caller's frame in a buffer with guard bytes before, after and between its rows.
struct Frame {
  Frame(int32_t frameWidth, int32_t frameHeight, vexfx_pixel_format frameFormat, int32_t extraStride = 0)
      : width(frameWidth), height(frameHeight), format(frameFormat) {
    // bpp and stride must be set before the storage is sized from them.
    bpp = is16(format) ? 2 : 4;
    stride = width * bpp + extraStride;
    // The last row has its gap as well, so the rows take stride * height bytes between the two
    // guards.
    storage.assign(2 * kGuardBytes + static_cast<size_t>(stride) * static_cast<size_t>(height), kGuard);
  }
  // With 320 RGB565 pixels and 3 extra bytes the stride is 643, so pixel (2, 1) starts at 64 + 643
  // + 4 = 711. Rows may thus start at odd addresses, which is why put and get work byte by byte.
  uint8_t* pixel(int32_t x, int32_t y) {
    return storage.data() + kGuardBytes + static_cast<size_t>(y) * static_cast<size_t>(stride) +
           static_cast<size_t>(x) * static_cast<size_t>(bpp);
  }
  // The cast lets both forms share one address calculation; nothing is written through it.
  const uint8_t* pixel(int32_t x, int32_t y) const { return const_cast<Frame*>(this)->pixel(x, y); }
  // The result points into storage and is good only while this Frame lives and its storage is not
  // resized.
  vexfx_frame frame() { return vexfx_frame{pixel(0, 0), width, height, stride, format}; }

  // Cuts channels to 16-bit formats by dropping low bits, as the conversion is expected to, and
  // ignores alpha there.
  void put(int32_t x, int32_t y, const Rgb& c, uint8_t alpha = 255) {
    uint8_t* p = pixel(x, y);
    if (format == VEXFX_FORMAT_RGB565 || format == VEXFX_FORMAT_RGB555) {
      // {200, 100, 50} gives 25 << 11 | 25 << 5 | 6 = 0xCB26 in RGB565, stored as 0x26, 0xCB.
      const uint32_t v = format == VEXFX_FORMAT_RGB565 ? (c[0] >> 3) << 11 | (c[1] >> 2) << 5 | c[2] >> 3
                                                       : (c[0] >> 3) << 10 | (c[1] >> 3) << 5 | c[2] >> 3;
      p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8);
      return;
    }
    p[0] = isBgr(format) ? c[2] : c[0], p[1] = c[1], p[2] = isBgr(format) ? c[0] : c[2], p[3] = alpha;
  }
  // Returns 8-bit channels whatever the format, so frames of different formats can be compared.
  // After put of {200, 100, 50} an RGB565 frame returns {206, 101, 49}.
  Rgb get(int32_t x, int32_t y) const {
    const uint8_t* p = pixel(x, y);
    if (is16(format)) {
      const uint32_t v = p[0] | p[1] << 8;
      if (format == VEXFX_FORMAT_RGB565) return {widen5(v >> 11), widen6(v >> 5 & 63), widen5(v & 31)};
      return {widen5(v >> 10 & 31), widen5(v >> 5 & 31), widen5(v & 31)};
    }
    return isBgr(format) ? Rgb{p[2], p[1], p[0]} : Rgb{p[0], p[1], p[2]};
  }
  // The 16-bit formats store no alpha; answering 255 lets callers check alpha without asking for
  // the format.
  uint8_t alpha(int32_t x, int32_t y) const { return is16(format) ? 255 : pixel(x, y)[3]; }

  // Guards before and after and the bytes between the end of each row and the next row.
  std::string outsideProblem() const {
    // Walks the front guard forwards and the rear guard backwards from the last byte. The first
    // damage found is reported, and an empty string means there is none.
    for (size_t i = 0; i < kGuardBytes; ++i) {
      if (storage[i] != kGuard) return "guard before the frame written";
      if (storage[storage.size() - 1 - i] != kGuard) return "guard after the frame written";
    }
    for (int32_t y = 0; y < height; ++y) {
      // Starts right after the last pixel of the row. Without extra stride the range is empty.
      for (int32_t b = width * bpp; b < stride; ++b) {
        if (pixel(0, y)[b] != kGuard) return "gap after row " + std::to_string(y) + " written";
      }
    }
    return "";
  }

  int32_t width, height, bpp = 0, stride = 0;
  vexfx_pixel_format format;
  std::vector<uint8_t> storage;
};

// An alphaSeed of 0 means opaque pixels; another seed fills alpha with random values, so a
// conversion that carried alpha over would be caught by the checks for 255.
Frame frameOf(const Picture& p, vexfx_pixel_format format, int32_t extraStride = 0, uint32_t alphaSeed = 0) {
  Frame f(p.width, p.height, format, extraStride);
  std::mt19937 random(alphaSeed);
  for (int32_t y = 0; y < p.height; ++y) {
    for (int32_t x = 0; x < p.width; ++x) f.put(x, y, p.at(x, y), alphaSeed ? static_cast<uint8_t>(random()) : 255);
  }
  return f;
}

// The frames are not const because frame() hands out a writable pointer. Without a scratch
// argument, convertFrame gets a null one.
vexfx_status convert(Frame& in, Frame& out, vexfx_fit fit, ConvertScratch* scratch = nullptr) {
  const vexfx_frame a = in.frame(), b = out.frame();
  return convertFrame(a, b, fit, scratch);
}

// The model of one axis: (source index, weight) pairs for output i of `outputs` from `inputs`.
std::vector<std::pair<int32_t, double>> modelTaps(int32_t inputs, int32_t outputs, int32_t i) {
  std::vector<std::pair<int32_t, double>> taps;
  // Fewer outputs than inputs means area averaging; equal or more means interpolation between two
  // neighbours.
  if (outputs < inputs) {
    // Output i covers lo to hi of the input. For 3 -> 2, output 1 covers 1.5 to 3, so input 1
    // weighs 0.5 / 1.5 = 1/3 and input 2 weighs 2/3.
    const double scale = static_cast<double>(inputs) / outputs, lo = i * scale, hi = (i + 1) * scale;
    // The test against inputs matters at the last output, where rounding in the multiplication may
    // put hi a little past the end.
    for (auto j = static_cast<int32_t>(std::floor(lo)); j < hi && j < inputs; ++j) {
      const double overlap = std::min(hi, j + 1.0) - std::max(lo, static_cast<double>(j));
      if (overlap > 0) taps.emplace_back(j, overlap / scale);
    }
    return taps;
  }
  // Pixel centres are matched, not corners. For 320 -> 1920, output 3 lies at 3.5 / 6 - 0.5 =
  // 0.083, while output 0 would lie at -0.417 and is clamped to the first pixel. At equal sizes
  // the position is i itself and the fraction 0.
  const double position = std::clamp((i + 0.5) * inputs / outputs - 0.5, 0.0, inputs - 1.0);
  const auto x0 = static_cast<int32_t>(std::floor(position));
  const double f = position - x0;
  taps.emplace_back(x0, 1 - f);
  // At the last input there is no right neighbour, but the clamp has made f zero there, so the
  // single weight is 1 and the sum stays 1.
  if (x0 + 1 < inputs) taps.emplace_back(x0 + 1, f);
  return taps;
}

struct Region {
  int32_t x, y, width, height;
};

// The model's value of every pixel of `into` (a region of the output) from `from` (a region of the
// picture), channel by channel.
std::vector<std::array<double, 3>> modelScale(const Picture& picture, Region from, Region into) {
  std::vector<std::array<double, 3>> out(static_cast<size_t>(into.width) * static_cast<size_t>(into.height));
  // The taps of the columns are the same in each row, so they are worked out once, ahead of the
  // loop over rows.
  std::vector<std::vector<std::pair<int32_t, double>>> columns;
  for (int32_t x = 0; x < into.width; ++x) columns.push_back(modelTaps(from.width, into.width, x));
  for (int32_t y = 0; y < into.height; ++y) {
    const auto rows = modelTaps(from.height, into.height, y);
    for (int32_t x = 0; x < into.width; ++x) {
      std::array<double, 3> sum{};
      for (const auto& [r, wr] : rows) {
        for (const auto& [c, wc] : columns[static_cast<size_t>(x)]) {
          // Tap indices count from the corner of the region. Clamping therefore happens at the
          // edge of a crop, and pixels outside it have no influence even if the picture has them.
          const Rgb& p = picture.at(from.x + c, from.y + r);
          // Both directions are summed in one step in double, with no rounding in between; this is
          // what makes the model independent of the order and precision of the passes.
          for (int k = 0; k < 3; ++k) sum[static_cast<size_t>(k)] += wr * wc * p[static_cast<size_t>(k)];
        }
      }
      out[static_cast<size_t>(y) * static_cast<size_t>(into.width) + static_cast<size_t>(x)] = sum;
    }
  }
  return out;
}

// A channel of `format` holding `value` may be any truncation of a value within `tolerance` of the model.
bool within(uint8_t actual, double model, double tolerance, int bits) {
  const int drop = 8 - bits;
  // The whole values within the tolerance are found first and cut to the channel's bits
  // afterwards. For model 103.5, tolerance 1 and 5 bits, 103 to 104 becomes 12 to 13, so both
  // neighbouring steps pass; for model 100.4 it is 100 to 101 and only step 12 passes.
  const int lo = static_cast<int>(std::clamp(std::ceil(model - tolerance), 0.0, 255.0)) >> drop;
  const int hi = static_cast<int>(std::clamp(std::floor(model + tolerance), 0.0, 255.0)) >> drop;
  // Actual values come from get, already widened; the shift takes them back to the stored bits.
  const int got = actual >> drop;
  return got >= lo && got <= hi;
}

int channelBits(vexfx_pixel_format format, int channel) {
  if (format == VEXFX_FORMAT_RGB565) return channel == 1 ? 6 : 5;
  return format == VEXFX_FORMAT_RGB555 ? 5 : 8;
}

// Every pixel of the output's region against the model, and black outside it.
::testing::AssertionResult matchesModel(const Picture& picture, Region from, const Frame& out, Region into,
                                        double tolerance) {
  // The model covers the region alone, so the loop below shifts output coordinates by into.x and
  // into.y before looking a pixel up.
  const auto model = modelScale(picture, from, into);
  for (int32_t y = 0; y < out.height; ++y) {
    for (int32_t x = 0; x < out.width; ++x) {
      const Rgb got = out.get(x, y);
      // Comes before the test for the region, so the bars must be opaque too.
      if (out.alpha(x, y) != 255) return ::testing::AssertionFailure() << "alpha not 255 at " << x << "," << y;
      // The right and lower edges are exclusive: a region at x = 40 of width 240 ends with column
      // 279.
      const bool inside = x >= into.x && x < into.x + into.width && y >= into.y && y < into.y + into.height;
      if (!inside) {
        // The bars are compared exactly; the tolerance applies to picture pixels.
        if (got != Rgb{0, 0, 0}) return ::testing::AssertionFailure() << "bar not black at " << x << "," << y;
        continue;
      }
      const auto& want =
          model[static_cast<size_t>(y - into.y) * static_cast<size_t>(into.width) + static_cast<size_t>(x - into.x)];
      for (int c = 0; c < 3; ++c) {
        if (!within(got[static_cast<size_t>(c)], want[static_cast<size_t>(c)], tolerance, channelBits(out.format, c))) {
          return ::testing::AssertionFailure()
                 << "pixel " << x << "," << y << " channel " << c << " is " << int{got[static_cast<size_t>(c)]}
                 << ", the model " << want[static_cast<size_t>(c)];
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

const char* name(vexfx_pixel_format f) { return formatName(f); }

}  // namespace

TEST(ConvertChecks, BadFramesAreNamedInOneLine) {
  // The frames below claim far more than these 64 bytes, so checkFrame has to judge by the fields
  // and must not read pixels.
  uint8_t pixels[64] = {};
  struct Case {
    vexfx_frame frame;
    const char* message;
  };
  // Each frame breaks one rule and keeps the others, so the message shows which check fired: the
  // width of 16385 comes with a matching stride of 16385 * 4 = 65540.
  const Case cases[] = {
      {{nullptr, 320, 240, 1280, VEXFX_FORMAT_RGBA8888}, "input frame has no pixels (data is null)"},
      {{pixels, 0, 240, 1280, VEXFX_FORMAT_RGBA8888}, "input width 0 is outside 1..16384"},
      {{pixels, 16385, 240, 65540, VEXFX_FORMAT_RGBA8888}, "input width 16385 is outside 1..16384"},
      {{pixels, 320, -3, 1280, VEXFX_FORMAT_RGBA8888}, "input height -3 is outside 1..16384"},
      {{pixels, 320, 240, 600, VEXFX_FORMAT_RGBA8888},
       "input stride 600 is smaller than a row of 320 RGBA8888 pixels (1280 bytes)"},
      {{pixels, 320, 240, 639, VEXFX_FORMAT_RGB565},
       "input stride 639 is smaller than a row of 320 RGB565 pixels (640 bytes)"},
      {{pixels, 16384, 1, -1, VEXFX_FORMAT_BGRX8888},
       "input stride -1 is smaller than a row of 16384 BGRX8888 pixels (65536 bytes)"},
  };
  char message[200];
  for (const Case& c : cases) {
    EXPECT_EQ(checkFrame(&c.frame, "input", message, sizeof message), VEXFX_ERROR_INVALID_ARGUMENT);
    EXPECT_STREQ(message, c.message);
  }
  // A null frame pointer is an error of its own, with a message different from that for null data.
  EXPECT_EQ(checkFrame(nullptr, "output", message, sizeof message), VEXFX_ERROR_INVALID_ARGUMENT);
  EXPECT_STREQ(message, "output frame is null");

  // An enum field holding a value no enumerator has, as a C caller may pass.
  vexfx_frame unknown{pixels, 4, 4, 16, VEXFX_FORMAT_RGBA8888};
  const int32_t seven = 7;
  // Copying four bytes sets the field without a cast; it relies on the enum being stored in 32
  // bits.
  std::memcpy(&unknown.format, &seven, sizeof seven);
  EXPECT_EQ(checkFrame(&unknown, "output", message, sizeof message), VEXFX_ERROR_INVALID_ARGUMENT);
  EXPECT_STREQ(
      message,
      "output format 7 is not RGB565 (0), RGB555 (1), RGBA8888 (2), BGRA8888 (3), RGBX8888 (4) or BGRX8888 (5)");

  // 16 pixels of RGB555 need 32 bytes, so a stride of 33 passes: it need not be a multiple of the
  // pixel size.
  const vexfx_frame good{pixels, 16, 1, 33, VEXFX_FORMAT_RGB555};
  EXPECT_EQ(checkFrame(&good, "input", message, sizeof message), VEXFX_OK);
  // Success must also clear the message, which still held the text of the previous failure.
  EXPECT_STREQ(message, "");
  // A caller who wants no text may pass a null buffer with capacity 0.
  EXPECT_EQ(checkFrame(&good, "input", nullptr, 0), VEXFX_OK);

  // A message cut to the capacity stays terminated.
  char small[12];
  // Entry 4 is the frame with stride 600. Twelve bytes hold eleven characters and the terminating
  // zero.
  EXPECT_EQ(checkFrame(&cases[4].frame, "input", small, sizeof small), VEXFX_ERROR_INVALID_ARGUMENT);
  EXPECT_STREQ(small, "input strid");
}

TEST(ConvertChecks, UnknownFitIsRefused) {
  char message[100];
  // The first value after the three fits named in the message.
  int32_t raw = 3;
  vexfx_fit fit;
  std::memcpy(&fit, &raw, sizeof raw);
  EXPECT_EQ(checkFit(fit, message, sizeof message), VEXFX_ERROR_INVALID_ARGUMENT);
  EXPECT_STREQ(message, "fit 3 is not stretch (0), pad (1) or crop (2)");
  EXPECT_EQ(checkFit(VEXFX_FIT_CROP, message, sizeof message), VEXFX_OK);
  Frame a(2, 2, VEXFX_FORMAT_RGBA8888), b(2, 2, VEXFX_FORMAT_RGBA8888);
  const auto before = b.storage;
  // convertFrame has to refuse the fit itself, without a checkFit call by its caller, and before
  // it touches the output.
  EXPECT_EQ(convert(a, b, fit), VEXFX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(b.storage, before) << "nothing written";
}

TEST(ConvertFit, RectanglesOfEveryFit) {
  struct Case {
    int32_t sw, sh, fw, fh;
    vexfx_fit fit;
    FitRect expected;
  };
  // Expected values are the rectangle in the frame, then the one in the source, each as x, y,
  // width, height. Padding 1920 x 1080 into 320 x 240 gives a height of 1080 * 320 / 1920 = 180
  // and a margin of (240 - 180) / 2 = 30; cropping takes a width of 1080 * 320 / 240 = 1440 from x
  // = (1920 - 1440) / 2 = 240. Sizes round to nearest and odd margins round down: (240 - 1) / 2 is
  // 119.
  const Case cases[] = {
      {1920, 1080, 320, 240, VEXFX_FIT_STRETCH, {0, 0, 320, 240, 0, 0, 1920, 1080}},
      {1920, 1080, 320, 240, VEXFX_FIT_PAD, {0, 30, 320, 180, 0, 0, 1920, 1080}},
      {1920, 1080, 320, 240, VEXFX_FIT_CROP, {0, 0, 320, 240, 240, 0, 1440, 1080}},
      {320, 240, 1920, 1080, VEXFX_FIT_PAD, {240, 0, 1440, 1080, 0, 0, 320, 240}},
      {320, 240, 1920, 1080, VEXFX_FIT_CROP, {0, 0, 1920, 1080, 0, 30, 320, 180}},
      {333, 241, 320, 240, VEXFX_FIT_PAD, {0, 4, 320, 232, 0, 0, 333, 241}},   // 241 * 320 / 333 = 231.6
      {333, 241, 320, 240, VEXFX_FIT_CROP, {0, 0, 320, 240, 6, 0, 321, 241}},  // 241 * 320 / 240 = 321.3
      {320, 240, 320, 240, VEXFX_FIT_PAD, {0, 0, 320, 240, 0, 0, 320, 240}},
      {640, 480, 320, 240, VEXFX_FIT_CROP, {0, 0, 320, 240, 0, 0, 640, 480}},
      {16384, 1, 320, 240, VEXFX_FIT_PAD, {0, 119, 320, 1, 0, 0, 16384, 1}},  // never thinner than a pixel
      {1, 16384, 320, 240, VEXFX_FIT_PAD, {159, 0, 1, 240, 0, 0, 1, 16384}},
      {16384, 1, 320, 240, VEXFX_FIT_CROP, {0, 0, 320, 240, 8191, 0, 1, 1}},  // 1 * 320 / 240 rounds to 1
      {1, 16384, 320, 240, VEXFX_FIT_CROP, {0, 0, 320, 240, 0, 8191, 1, 1}},
      {1, 1, 320, 240, VEXFX_FIT_PAD, {40, 0, 240, 240, 0, 0, 1, 1}},
      {1, 1, 320, 240, VEXFX_FIT_CROP, {0, 0, 320, 240, 0, 0, 1, 1}},
      {320, 240, 1, 1, VEXFX_FIT_PAD, {0, 0, 1, 1, 0, 0, 320, 240}},
      {320, 240, 1, 1, VEXFX_FIT_CROP, {0, 0, 1, 1, 40, 0, 240, 240}},
      {16384, 16384, 1, 16384, VEXFX_FIT_PAD, {0, 8191, 1, 1, 0, 0, 16384, 16384}},
  };
  for (const Case& c : cases) {
    const FitRect r = fitRect(c.sw, c.sh, c.fw, c.fh, c.fit);
    const FitRect& e = c.expected;
    // Compared field by field, with the whole result printed on failure, so a wrong rectangle can
    // be read from the log.
    EXPECT_TRUE(r.frameX == e.frameX && r.frameY == e.frameY && r.frameWidth == e.frameWidth &&
                r.frameHeight == e.frameHeight && r.sourceX == e.sourceX && r.sourceY == e.sourceY &&
                r.sourceWidth == e.sourceWidth && r.sourceHeight == e.sourceHeight)
        << c.sw << "x" << c.sh << " into " << c.fw << "x" << c.fh << " fit " << c.fit << ": frame " << r.frameX << ","
        << r.frameY << " " << r.frameWidth << "x" << r.frameHeight << " source " << r.sourceX << "," << r.sourceY << " "
        << r.sourceWidth << "x" << r.sourceHeight;
  }
}

// Pixels that are not square: pad and crop fit the shape the picture is shown at. 640 x 240 of pixels half
// as wide as high is shown at 4:3; HDV's 1440 x 1080 at 4/3 is 16:9; DV's 720 x 480 at 8/9 and 720 x 576 at
// 16/15 are 4:3.
TEST(ConvertFit, PixelAspectsFitTheShapeThePictureIsShownAt) {
  struct Case {
    int32_t sw, sh;
    PixelAspect source;
    int32_t fw, fh;
    PixelAspect frame;
    vexfx_fit fit;
    FitRect expected;
  };
  // An empty aspect acts as square pixels. 1440 x 1080 at 4/3 is shown 1920 wide, so padding gives
  // 180 rows, and cropping to 4:3 keeps 1440 shown columns, which are 1440 * 3 / 4 = 1080 stored
  // ones from x = 180.
  const Case cases[] = {
      {640, 240, {1, 2}, 320, 240, {}, VEXFX_FIT_PAD, {0, 0, 320, 240, 0, 0, 640, 240}},
      {640, 240, {1, 1}, 320, 240, {}, VEXFX_FIT_PAD, {0, 60, 320, 120, 0, 0, 640, 240}},
      {1440, 1080, {4, 3}, 320, 240, {}, VEXFX_FIT_PAD, {0, 30, 320, 180, 0, 0, 1440, 1080}},
      {1440, 1080, {4, 3}, 320, 240, {}, VEXFX_FIT_CROP, {0, 0, 320, 240, 180, 0, 1080, 1080}},
      {720, 480, {8, 9}, 320, 240, {}, VEXFX_FIT_PAD, {0, 0, 320, 240, 0, 0, 720, 480}},
      {720, 576, {16, 15}, 320, 240, {}, VEXFX_FIT_CROP, {0, 0, 320, 240, 0, 0, 720, 576}},
      {720, 480, {1, 1}, 320, 240, {}, VEXFX_FIT_PAD, {0, 13, 320, 213, 0, 0, 720, 480}},  // 480 * 320 / 720
      // Back out into the caller's picture: the frame's square pixels into pixels half as wide.
      {320, 240, {}, 640, 240, {1, 2}, VEXFX_FIT_PAD, {0, 0, 640, 240, 0, 0, 320, 240}},
      {320, 240, {}, 1440, 1080, {4, 3}, VEXFX_FIT_CROP, {0, 0, 1440, 1080, 0, 30, 320, 180}},
      {320, 240, {}, 1440, 1080, {4, 3}, VEXFX_FIT_PAD, {180, 0, 1080, 1080, 0, 0, 320, 240}},
      // The largest terms on the largest sides stay inside 64 bits.
      {16384, 16384, {10000, 1}, 16384, 16384, {1, 10000}, VEXFX_FIT_PAD, {0, 8191, 16384, 1, 0, 0, 16384, 16384}},
  };
  for (const Case& c : cases) {
    // The source aspect comes before the frame aspect, both after the fit.
    const FitRect r = fitRect(c.sw, c.sh, c.fw, c.fh, c.fit, c.source, c.frame);
    const FitRect& e = c.expected;
    EXPECT_TRUE(r.frameX == e.frameX && r.frameY == e.frameY && r.frameWidth == e.frameWidth &&
                r.frameHeight == e.frameHeight && r.sourceX == e.sourceX && r.sourceY == e.sourceY &&
                r.sourceWidth == e.sourceWidth && r.sourceHeight == e.sourceHeight)
        << c.sw << "x" << c.sh << " (" << c.source.numerator << "/" << c.source.denominator << ") into " << c.fw << "x"
        << c.fh << " (" << c.frame.numerator << "/" << c.frame.denominator << ") fit " << c.fit << ": frame "
        << r.frameX << "," << r.frameY << " " << r.frameWidth << "x" << r.frameHeight << " source " << r.sourceX << ","
        << r.sourceY << " " << r.sourceWidth << "x" << r.sourceHeight;
  }
}

TEST(ConvertFit, TheInverseFitTakesTheFrameBackToThePicture) {
  // Whatever the picture's size, the part of the 320 x 240 frame it was fitted into is the part the
  // inverse fit takes back out of the frame to fill the picture.
  std::mt19937 random(5);
  for (int trial = 0; trial < 2000; ++trial) {
    // Odd trials keep the width within 4000 and trials not divisible by 3 keep the height within
    // 3000, so ordinary sizes mix with extreme ones. With the seven aspects taken in turn, 42
    // trials meet each combination of these choices.
    const int32_t w = 1 + static_cast<int32_t>(random() % (trial % 2 ? 4000 : 16384));
    const int32_t h = 1 + static_cast<int32_t>(random() % (trial % 3 ? 3000 : 16384));
    const PixelAspect aspects[] = {{1, 1}, {1, 2}, {4, 3}, {8, 9}, {16, 15}, {10000, 1}, {1, 10000}};
    const PixelAspect aspect = aspects[trial % std::size(aspects)];
    for (vexfx_fit fit : {VEXFX_FIT_STRETCH, VEXFX_FIT_PAD, VEXFX_FIT_CROP}) {
      const FitRect in = fitRect(w, h, 320, 240, fit, aspect, {});
      // Sizes and aspects change places along with the fit. A picture padded into the frame must
      // be taken back out without its bars.
      const FitRect back = fitRect(320, 240, w, h, inverseFit(fit), {}, aspect);
      // Equality is exact, so both directions must round sizes and margins alike; a difference of
      // one pixel would bring in a bar or lose an edge on the way back.
      ASSERT_TRUE(in.frameX == back.sourceX && in.frameY == back.sourceY && in.frameWidth == back.sourceWidth &&
                  in.frameHeight == back.sourceHeight)
          << w << "x" << h << " fit " << fit;
      ASSERT_TRUE(in.sourceX == back.frameX && in.sourceY == back.frameY && in.sourceWidth == back.frameWidth &&
                  in.sourceHeight == back.frameHeight)
          << w << "x" << h << " fit " << fit;
      // However extreme the shape, at least one pixel must remain, and no rectangle may reach past
      // its frame or its picture.
      ASSERT_GE(in.frameWidth, 1);
      ASSERT_GE(in.frameHeight, 1);
      ASSERT_LE(in.frameX + in.frameWidth, 320);
      ASSERT_LE(in.frameY + in.frameHeight, 240);
      ASSERT_LE(in.sourceX + in.sourceWidth, w);
      ASSERT_LE(in.sourceY + in.sourceHeight, h);
    }
  }
}

TEST(ConvertRoundTrip, SixteenBitPicturesComeBackUnchanged) {
  for (vexfx_pixel_format layout : {VEXFX_FORMAT_RGB565, VEXFX_FORMAT_RGB555}) {
    // Bits that the 16-bit layout cannot hold are cut beforehand, otherwise the loss in the first
    // conversion would look like a failed round trip.
    const Picture picture = representable(noisePicture(320, 240, 21), layout);
    for (vexfx_pixel_format format :
         {VEXFX_FORMAT_RGBA8888, VEXFX_FORMAT_BGRA8888, VEXFX_FORMAT_RGBX8888, VEXFX_FORMAT_BGRX8888}) {
      Frame in = frameOf(picture, format, 0, 77);  // alpha random: it is not carried
      Frame frame(320, 240, layout);
      Frame out(320, 240, format);
      // Both sizes are 320 x 240, so pad and crop alike cover the whole frame, and the two calls
      // are plain format conversions without scaling.
      ASSERT_EQ(convert(in, frame, VEXFX_FIT_PAD), VEXFX_OK);
      ASSERT_EQ(convert(frame, out, VEXFX_FIT_CROP), VEXFX_OK);
      for (int32_t y = 0; y < 240; ++y) {
        for (int32_t x = 0; x < 320; ++x) {
          ASSERT_EQ(out.get(x, y), picture.at(x, y)) << name(format) << " via " << name(layout) << " " << x << "," << y;
          ASSERT_EQ(out.alpha(x, y), 255);
        }
      }
    }
  }
}

TEST(ConvertRoundTrip, EverySixteenBitValueThroughThirtyTwoBits) {
  for (vexfx_pixel_format layout : {VEXFX_FORMAT_RGB565, VEXFX_FORMAT_RGB555}) {
    // 256 x 256 pixels hold the 65536 possible values, one each.
    Frame words(256, 256, layout, 6);
    for (int32_t i = 0; i < 65536; ++i) {
      // Bit 15 is cleared for RGB555 because the way back does not restore it; each 15-bit value
      // then occurs twice.
      const uint32_t v = layout == VEXFX_FORMAT_RGB555 ? static_cast<uint32_t>(i) & 0x7FFF : static_cast<uint32_t>(i);
      words.pixel(i % 256, i / 256)[0] = static_cast<uint8_t>(v),
                               words.pixel(i % 256, i / 256)[1] = static_cast<uint8_t>(v >> 8);
    }
    for (vexfx_pixel_format format : {VEXFX_FORMAT_RGBA8888, VEXFX_FORMAT_BGRX8888}) {
      // The three frames have different gaps after their rows, 6, 3 and 2 bytes, so mixing up the
      // two strides would shift the rows.
      Frame wide(256, 256, format, 3), back(256, 256, layout, 2);
      ASSERT_EQ(convert(words, wide, VEXFX_FIT_STRETCH), VEXFX_OK);
      ASSERT_EQ(convert(wide, back, VEXFX_FIT_STRETCH), VEXFX_OK);
      for (int32_t y = 0; y < 256; ++y) {
        // 512 bytes are the 256 pixels of a row; the gap is left out, as it holds guard bytes in
        // one frame and must not be compared.
        ASSERT_EQ(std::memcmp(back.pixel(0, y), words.pixel(0, y), 512), 0) << name(layout) << " row " << y;
      }
      EXPECT_EQ(wide.outsideProblem(), "");
    }
    // And into the other layout and back.
    const vexfx_pixel_format other = layout == VEXFX_FORMAT_RGB565 ? VEXFX_FORMAT_RGB555 : VEXFX_FORMAT_RGB565;
    Frame converted(256, 256, other), back(256, 256, layout);
    ASSERT_EQ(convert(words, converted, VEXFX_FIT_STRETCH), VEXFX_OK);
    for (int32_t y = 0; y < 256; ++y) {
      // The value is widened to 8 bits and cut to the other layout: green 33 in RGB565 reads as
      // 134, becomes 16 in RGB555 and reads as 132 there.
      for (int32_t x = 0; x < 256; ++x)
        ASSERT_EQ(converted.get(x, y), representable(Picture{1, 1, {words.get(x, y)}}, other).pixels[0]);
    }
  }
}

TEST(ConvertScale, AlignedFlatBlocksComeOutExact) {
  // Blocks that map onto whole output pixels: every output pixel is the colour of its block, exactly,
  // in every format (16-bit ones truncated).
  struct Case {
    // The blocks have to satisfy blockW / outBlockW = sw / into.width, and likewise for the
    // heights, or an output pixel would mix two colours.
    int32_t sw, sh, blockW, blockH, dw, dh;
    vexfx_fit fit;
    Region into;
    int32_t outBlockW, outBlockH;
  };
  // In the first case 48 / 8 = 1920 / 320 = 6 across and 36 / 8 = 1080 / 240 = 4.5 down. The 4.5
  // makes output rows share an input row, yet always within one block, so the result must still be
  // exact.
  const Case cases[] = {
      {1920, 1080, 48, 36, 320, 240, VEXFX_FIT_STRETCH, {0, 0, 320, 240}, 8, 8},
      {1920, 1080, 48, 48, 320, 240, VEXFX_FIT_PAD, {0, 30, 320, 180}, 8, 8},
      {640, 480, 4, 4, 320, 240, VEXFX_FIT_STRETCH, {0, 0, 320, 240}, 2, 2},
      {3840, 2160, 72, 72, 320, 240, VEXFX_FIT_PAD, {0, 30, 320, 180}, 6, 6},
  };
  for (const Case& c : cases) {
    const Picture picture = blockPicture(c.sw, c.sh, c.blockW, c.blockH, 3);
    for (vexfx_pixel_format inFormat : {VEXFX_FORMAT_RGBA8888, VEXFX_FORMAT_BGRX8888}) {
      Frame in = frameOf(picture, inFormat, 0, 9);
      for (vexfx_pixel_format outFormat : {VEXFX_FORMAT_RGB565, VEXFX_FORMAT_RGB555, VEXFX_FORMAT_RGBA8888}) {
        Frame out(c.dw, c.dh, outFormat);
        ASSERT_EQ(convert(in, out, c.fit), VEXFX_OK);
        for (int32_t y = 0; y < c.into.height; ++y) {
          for (int32_t x = 0; x < c.into.width; ++x) {
            // Looks up the top left pixel of the block that the output pixel came from: with
            // output blocks of 8 and input blocks of 48, x = 17 leads to 17 / 8 * 48 = 96.
            const Rgb want =
                representable(Picture{1, 1, {picture.at(x / c.outBlockW * c.blockW, y / c.outBlockH * c.blockH)}},
                              outFormat)
                    .pixels[0];
            ASSERT_EQ(out.get(c.into.x + x, c.into.y + y), want)
                << c.sw << "x" << c.sh << " " << name(inFormat) << " -> " << name(outFormat) << " at " << x << "," << y;
          }
        }
      }
    }
  }
}

TEST(ConvertScale, FlatBlocksEnlargedKeepTheirInsides) {
  // 320 x 240 in 16 x 16 blocks to 1920 x 1080: every output pixel whose interpolation reads only one
  // block has that block's colour exactly; the rest stay between their neighbours (the model).
  const Picture picture = representable(blockPicture(320, 240, 16, 16, 4), VEXFX_FORMAT_RGB565);
  // The picture was cut to RGB565 first, so the values get returns for the input equal those in
  // the picture.
  Frame in = frameOf(picture, VEXFX_FORMAT_RGB565);
  Frame out(1920, 1080, VEXFX_FORMAT_BGRA8888, 4);
  ASSERT_EQ(convert(in, out, VEXFX_FIT_STRETCH), VEXFX_OK);
  size_t exact = 0;
  for (int32_t y = 0; y < 1080; ++y) {
    const auto rows = modelTaps(240, 1080, y);
    for (int32_t x = 0; x < 1920; ++x) {
      const auto columns = modelTaps(320, 1920, x);
      const int32_t blockX = columns.front().first / 16, blockY = rows.front().first / 16;
      // The first and last tap of each axis tell whether the pixel reads across a block border. A
      // second tap of weight 0 counts as well, so some pixels are skipped that would also be
      // exact.
      if (columns.back().first / 16 != blockX || rows.back().first / 16 != blockY) continue;
      ASSERT_EQ(out.get(x, y), picture.at(columns.front().first, rows.front().first)) << x << "," << y;
      ++exact;
    }
  }
  // Of 2073600 output pixels most must take part in the exact comparison, otherwise the loop could
  // pass by skipping them.
  EXPECT_GT(exact, 1500000u);
  // Covers the pixels at the borders that the loop skipped, with a tolerance of 1.
  EXPECT_TRUE(matchesModel(picture, {0, 0, 320, 240}, out, {0, 0, 1920, 1080}, 1.0));
  EXPECT_EQ(out.outsideProblem(), "");
}

TEST(ConvertScale, EveryPixelFollowsTheModel) {
  // Random pictures through every kind of axis (area, bilinear, identity, and the two mixed orders),
  // every fit, 16- and 32-bit on either side: each channel within 1 of the floating-point model.
  struct Case {
    int32_t sw, sh, dw, dh;
    vexfx_fit fit;
    vexfx_pixel_format from, to;
  };
  // The fit decides the axes too: 100 x 1000 stretched to 320 x 240 enlarges the width and shrinks
  // the height, while 1920 x 240 shrinks the width and leaves the height at identity. The
  // one-pixel sides reach the ends of the tap plans, where no neighbour exists.
  const Case cases[] = {
      {1920, 1080, 320, 240, VEXFX_FIT_STRETCH, VEXFX_FORMAT_RGBA8888, VEXFX_FORMAT_RGBA8888},
      {1920, 1080, 320, 240, VEXFX_FIT_PAD, VEXFX_FORMAT_BGRA8888, VEXFX_FORMAT_RGBX8888},
      {1920, 1080, 320, 240, VEXFX_FIT_CROP, VEXFX_FORMAT_RGBX8888, VEXFX_FORMAT_BGRA8888},
      {320, 240, 1920, 1080, VEXFX_FIT_STRETCH, VEXFX_FORMAT_RGBA8888, VEXFX_FORMAT_RGBA8888},
      {320, 240, 1920, 1080, VEXFX_FIT_CROP, VEXFX_FORMAT_RGB565, VEXFX_FORMAT_BGRA8888},
      {320, 240, 1920, 1080, VEXFX_FIT_PAD, VEXFX_FORMAT_RGB555, VEXFX_FORMAT_RGBA8888},
      {333, 241, 320, 240, VEXFX_FIT_PAD, VEXFX_FORMAT_RGBA8888, VEXFX_FORMAT_BGRX8888},
      {333, 241, 320, 240, VEXFX_FIT_STRETCH, VEXFX_FORMAT_BGRA8888, VEXFX_FORMAT_RGB565},
      {320, 240, 333, 241, VEXFX_FIT_CROP, VEXFX_FORMAT_RGB565, VEXFX_FORMAT_RGBA8888},
      {320, 240, 333, 241, VEXFX_FIT_STRETCH, VEXFX_FORMAT_RGBA8888, VEXFX_FORMAT_RGBA8888},
      {100, 1000, 320, 240, VEXFX_FIT_STRETCH, VEXFX_FORMAT_RGBA8888, VEXFX_FORMAT_RGBA8888},  // wider, shorter
      {1000, 100, 320, 240, VEXFX_FIT_STRETCH, VEXFX_FORMAT_BGRA8888, VEXFX_FORMAT_RGBA8888},  // narrower, taller
      {1000, 100, 320, 240, VEXFX_FIT_STRETCH, VEXFX_FORMAT_RGB565, VEXFX_FORMAT_RGBA8888},
      {640, 480, 320, 240, VEXFX_FIT_STRETCH, VEXFX_FORMAT_RGB565, VEXFX_FORMAT_BGRX8888},  // 16-bit shrunk
      {641, 479, 320, 240, VEXFX_FIT_STRETCH, VEXFX_FORMAT_RGB555, VEXFX_FORMAT_RGB565},
      {320, 1080, 320, 240, VEXFX_FIT_STRETCH, VEXFX_FORMAT_RGBA8888, VEXFX_FORMAT_RGBA8888},  // one axis only
      {1920, 240, 320, 240, VEXFX_FIT_STRETCH, VEXFX_FORMAT_RGBA8888, VEXFX_FORMAT_RGBA8888},
      {16384, 1, 320, 240, VEXFX_FIT_STRETCH, VEXFX_FORMAT_RGBA8888, VEXFX_FORMAT_RGBA8888},
      {16384, 1, 320, 240, VEXFX_FIT_PAD, VEXFX_FORMAT_BGRA8888, VEXFX_FORMAT_RGB565},
      {1, 16384, 320, 240, VEXFX_FIT_PAD, VEXFX_FORMAT_RGBA8888, VEXFX_FORMAT_RGBA8888},
      {1, 1, 320, 240, VEXFX_FIT_STRETCH, VEXFX_FORMAT_RGBA8888, VEXFX_FORMAT_RGBA8888},
      {1, 1, 320, 240, VEXFX_FIT_PAD, VEXFX_FORMAT_RGB565, VEXFX_FORMAT_RGB565},
      {320, 240, 1, 1, VEXFX_FIT_STRETCH, VEXFX_FORMAT_RGBA8888, VEXFX_FORMAT_RGBA8888},
      {320, 240, 1, 1, VEXFX_FIT_CROP, VEXFX_FORMAT_RGB565, VEXFX_FORMAT_BGRA8888},
      {7, 5, 3, 2, VEXFX_FIT_STRETCH, VEXFX_FORMAT_RGBA8888, VEXFX_FORMAT_RGBA8888},
      {3, 2, 7, 5, VEXFX_FIT_STRETCH, VEXFX_FORMAT_RGBA8888, VEXFX_FORMAT_RGB555},
  };
  ConvertScratch* scratch = newConvertScratch();  // one scratch for all: plans must follow the sizes
  for (const Case& c : cases) {
    // The model must start from the values that the input frame really holds, so the noise is cut
    // to its format first.
    const Picture picture = representable(noisePicture(c.sw, c.sh, static_cast<uint32_t>(c.sw * 7 + c.sh)), c.from);
    // Three extra bytes in each row give odd strides, and the random alpha must not reach the
    // output.
    Frame in = frameOf(picture, c.from, 3, 5);
    const auto inBefore = in.storage;
    Frame out(c.dw, c.dh, c.to, 5);
    ASSERT_EQ(convert(in, out, c.fit, scratch), VEXFX_OK);
    // The regions come from fitRect itself, so this test judges the pixels; the rectangles are
    // pinned by the ConvertFit tests.
    const FitRect r = fitRect(c.sw, c.sh, c.dw, c.dh, c.fit);
    EXPECT_TRUE(matchesModel(picture, {r.sourceX, r.sourceY, r.sourceWidth, r.sourceHeight}, out,
                             {r.frameX, r.frameY, r.frameWidth, r.frameHeight}, 1.0))
        << c.sw << "x" << c.sh << " " << name(c.from) << " -> " << c.dw << "x" << c.dh << " " << name(c.to) << " fit "
        << c.fit;
    EXPECT_EQ(out.outsideProblem(), "") << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
    // The whole storage is compared, guards and gaps included.
    EXPECT_EQ(in.storage, inBefore) << "the input is left as it was";
  }
  deleteConvertScratch(scratch);
}

TEST(ConvertScale, CropShowsTheCentreAndPadLeavesBlackBars) {
  // Left and right quarters red and blue, the middle green: cropped into 4:3 only green is left.
  Picture picture{1920, 1080, std::vector<Rgb>(1920 * 1080)};
  // The colour borders at 240 and 1680 are the edges of the crop: 1080 * 320 / 240 = 1440 columns
  // starting at 240.
  for (int32_t y = 0; y < 1080; ++y) {
    for (int32_t x = 0; x < 1920; ++x) {
      picture.at(x, y) = x < 240 ? Rgb{255, 0, 0} : x >= 1680 ? Rgb{0, 0, 255} : Rgb{0, 255, 0};
    }
  }
  Frame in = frameOf(picture, VEXFX_FORMAT_RGBA8888);
  Frame frame(320, 240, VEXFX_FORMAT_RGB565);
  // Exact green at the outer columns shows that averaging stops at the edge of the crop and takes
  // in no red or blue.
  ASSERT_EQ(convert(in, frame, VEXFX_FIT_CROP), VEXFX_OK);
  for (int32_t y = 0; y < 240; ++y) {
    for (int32_t x = 0; x < 320; ++x) ASSERT_EQ(frame.get(x, y), (Rgb{0, 255, 0})) << x << "," << y;
  }
  // Padded: 30 black rows above and below, the picture between, the quarters in their places.
  ASSERT_EQ(convert(in, frame, VEXFX_FIT_PAD), VEXFX_OK);
  for (int32_t y = 0; y < 240; ++y) {
    for (int32_t x = 0; x < 320; ++x) {
      // Padding shrinks by 6, so the borders move to 240 / 6 = 40 and 1680 / 6 = 280. They fall
      // between output pixels, which is why even the columns beside them are pure.
      const Rgb want = y < 30 || y >= 210 ? Rgb{0, 0, 0}
                       : x < 40           ? Rgb{255, 0, 0}
                       : x >= 280         ? Rgb{0, 0, 255}
                                          : Rgb{0, 255, 0};
      ASSERT_EQ(frame.get(x, y), want) << x << "," << y;
    }
  }
  // And the frame padded into 1920 x 1080 RGBA: 240 black columns each side, alpha 255 everywhere.
  Frame wide(1920, 1080, VEXFX_FORMAT_RGBX8888, 1);
  // 320 x 240 at the full height of 1080 is 1440 wide, leaving (1920 - 1440) / 2 = 240 columns on
  // each side.
  ASSERT_EQ(convert(frame, wide, VEXFX_FIT_PAD), VEXFX_OK);
  // Reads one row in seven, 155 of the 1080; the columns are read without gaps so that both bar
  // edges are met.
  for (int32_t y = 0; y < 1080; y += 7) {
    for (int32_t x = 0; x < 1920; ++x) {
      if (x < 240 || x >= 1680) {
        ASSERT_EQ(wide.get(x, y), (Rgb{0, 0, 0})) << x << "," << y;
      }
      // Holds for the bars as well as for the picture.
      ASSERT_EQ(wide.alpha(x, y), 255);
    }
  }
  EXPECT_EQ(wide.outsideProblem(), "");
}

TEST(ConvertScale, OneByOneBothWays) {
  const Picture dot{1, 1, {Rgb{200, 100, 50}}};
  Frame in = frameOf(dot, VEXFX_FORMAT_RGBA8888);
  // With one input pixel each output position clamps to it, so stretch and crop must both fill the
  // frame with its exact colour.
  for (vexfx_fit fit : {VEXFX_FIT_STRETCH, VEXFX_FIT_CROP}) {
    Frame out(320, 240, VEXFX_FORMAT_RGBA8888, 2);
    ASSERT_EQ(convert(in, out, fit), VEXFX_OK);
    for (int32_t y = 0; y < 240; ++y) {
      for (int32_t x = 0; x < 320; ++x) ASSERT_EQ(out.get(x, y), (Rgb{200, 100, 50}));
    }
  }
  Frame padded(320, 240, VEXFX_FORMAT_RGB565);
  ASSERT_EQ(convert(in, padded, VEXFX_FIT_PAD), VEXFX_OK);
  // The padded picture is a 240 x 240 square from column 40 to 279. The four probes stand on both
  // sides of its left and right edges, two of them in its opposite corners.
  EXPECT_EQ(padded.get(39, 120), (Rgb{0, 0, 0}));
  EXPECT_EQ(padded.get(40, 0), representable(dot, VEXFX_FORMAT_RGB565).pixels[0]);
  EXPECT_EQ(padded.get(279, 239), representable(dot, VEXFX_FORMAT_RGB565).pixels[0]);
  EXPECT_EQ(padded.get(280, 239), (Rgb{0, 0, 0}));

  // 320 x 240 of one colour with one odd pixel into 1 x 1: the mean, exactly rounded here.
  Picture flat{320, 240, std::vector<Rgb>(320 * 240, Rgb{10, 20, 30})};
  // The odd pixel adds 245 to the red sum of 76800 pixels, so the mean is 10.003 and rounds to 10.
  // The weights of so many taps must still add up to one, or the flat colour would drift.
  flat.at(100, 100) = {255, 20, 30};
  Frame big = frameOf(flat, VEXFX_FORMAT_BGRA8888);
  Frame one(1, 1, VEXFX_FORMAT_RGBA8888);
  ASSERT_EQ(convert(big, one, VEXFX_FIT_STRETCH), VEXFX_OK);
  EXPECT_EQ(one.get(0, 0), (Rgb{10, 20, 30})) << "one pixel in 76800 moves the mean by 0.003";
  EXPECT_EQ(one.outsideProblem(), "");
}

TEST(ConvertScale, NothingIsWrittenOutsideTheRows) {
  // Odd strides on both sides, every format pair, a few shapes: the gaps between rows and the guards
  // around the frame stay as they were.
  const int32_t shapes[][4] = {{320, 240, 961, 541}, {963, 539, 320, 240}, {333, 241, 320, 240},
                               {1, 1, 320, 240},     {320, 240, 1, 1},     {5, 3, 2, 7}};
  const vexfx_pixel_format formats[] = {VEXFX_FORMAT_RGB565, VEXFX_FORMAT_RGB555, VEXFX_FORMAT_RGBA8888,
                                        VEXFX_FORMAT_BGRX8888};
  // One scratch serves the 288 conversions of this test, so its contents must be made anew
  // whenever sizes, formats or fit change.
  ConvertScratch* scratch = newConvertScratch();
  for (const auto& s : shapes) {
    const Picture picture = noisePicture(s[0], s[1], 8);
    for (vexfx_pixel_format from : formats) {
      // One extra byte in the input rows and three in the output rows make both strides odd, so
      // successive rows start at different alignments.
      Frame in = frameOf(picture, from, 1, 3);
      const auto inBefore = in.storage;
      for (vexfx_pixel_format to : formats) {
        for (vexfx_fit fit : {VEXFX_FIT_STRETCH, VEXFX_FIT_PAD, VEXFX_FIT_CROP}) {
          Frame out(s[2], s[3], to, 3);
          ASSERT_EQ(convert(in, out, fit, scratch), VEXFX_OK);
          ASSERT_EQ(out.outsideProblem(), "") << s[0] << "x" << s[1] << " " << name(from) << " -> " << s[2] << "x"
                                              << s[3] << " " << name(to) << " fit " << fit;
          // Checked after each conversion, as the same input frame feeds the next one.
          ASSERT_EQ(in.storage, inBefore);
        }
      }
    }
  }
  deleteConvertScratch(scratch);
}

TEST(ConvertScale, OverlappingFramesConvertAsSeparateOnes) {
  // The same buffer as source and destination: in place at the same size, and scaled into a larger
  // frame laid over it.
  const Picture picture = noisePicture(64, 48, 31);
  // The cases are equal size, two larger frames, one of them 16-bit, and a smaller one.
  for (const auto& [w, h, format] :
       {std::tuple{64, 48, VEXFX_FORMAT_BGRA8888}, std::tuple{150, 110, VEXFX_FORMAT_RGBA8888},
        std::tuple{150, 110, VEXFX_FORMAT_RGB565}, std::tuple{20, 10, VEXFX_FORMAT_RGBX8888}}) {
    Frame in = frameOf(picture, VEXFX_FORMAT_RGBA8888);
    Frame separate(w, h, format);
    // The result written to a separate buffer is the reference for the overlapping call below.
    ASSERT_EQ(convert(in, separate, VEXFX_FIT_PAD), VEXFX_OK);

    // Room for the output at four bytes a pixel plus the source, so either fits whichever is
    // larger.
    std::vector<uint8_t> buffer(static_cast<size_t>(w) * static_cast<size_t>(h) * 4 + 64 * 48 * 4);
    // A source row is 64 * 4 = 256 bytes, copied without the guards of the Frame.
    for (int32_t y = 0; y < 48; ++y) std::memcpy(buffer.data() + 256 * y, in.pixel(0, y), 256);
    const vexfx_frame source{buffer.data(), 64, 48, 256, VEXFX_FORMAT_RGBA8888};
    const int32_t stride = w * (format == VEXFX_FORMAT_RGB565 ? 2 : 4);
    const vexfx_frame destination{buffer.data(), w, h, stride, format};
    // Both frames start at the same address. With a 600-byte output stride, output row 1 covers
    // bytes 600 to 1199, which hold source rows 2 to 4, so writing straight from the source would
    // destroy rows still to be read.
    ASSERT_EQ(convertFrame(source, destination, VEXFX_FIT_PAD, nullptr), VEXFX_OK);
    for (int32_t y = 0; y < h; ++y) {
      // Neither output has gaps, so the stride is exactly one row of pixels, bars included.
      ASSERT_EQ(std::memcmp(buffer.data() + static_cast<size_t>(y) * static_cast<size_t>(stride), separate.pixel(0, y),
                            static_cast<size_t>(stride)),
                0)
          << w << "x" << h << " row " << y;
    }
  }
}
