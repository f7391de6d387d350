// testsrc: a built-in moving colour pattern. Colour bars across the top, a rainbow that drifts diagonally,
// a grey ramp, a ball that bounces around and the frame number, so that every effect has edges, smooth
// gradients, saturated colours and motion to work on.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "host/frame_io.h"
#include "host/label.h"

namespace vexfx::host {

namespace {

uint16_t pack(VexPixelLayout layout, uint32_t r8, uint32_t g8, uint32_t b8) {
  return layout == VEX_RGB555 ? static_cast<uint16_t>(((r8 >> 3) << 10) | ((g8 >> 3) << 5) | (b8 >> 3))
                              : static_cast<uint16_t>(((r8 >> 3) << 11) | ((g8 >> 2) << 5) | (b8 >> 3));
}

class TestPattern final : public FrameSource {
 public:
  TestPattern(VexPixelLayout layout, Rational rate, int64_t first) : layout_(layout), rate_(rate), index_(first) {
    // One trip round the colour wheel in 256 steps.
    for (int i = 0; i < 256; ++i) {
      const int sector = i * 6 / 256, within = (i * 6 % 256);
      const uint32_t rise = static_cast<uint32_t>(within), fall = 255 - rise;
      const uint32_t rgb[6][3] = {{255, rise, 0}, {fall, 255, 0}, {0, 255, rise},
                                  {0, fall, 255}, {rise, 0, 255}, {255, 0, fall}};
      hue_[i] = pack(layout, rgb[sector][0], rgb[sector][1], rgb[sector][2]);
    }
  }

  bool read(uint16_t* pixels, FrameTime& time) override {
    time = constantRateTime(index_, rate_);
    const uint32_t ms = time.clockMs;
    const int drift = static_cast<int>(ms * 64 / 1000);  // the rainbow moves 64 steps a second
    static constexpr uint32_t kBars[7][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                                             {235, 16, 235},  {235, 16, 16},  {16, 16, 235}};
    for (int y = 0; y < static_cast<int>(kFrameHeight); ++y) {
      uint16_t* row = pixels + static_cast<size_t>(y) * kFrameWidth;
      for (int x = 0; x < static_cast<int>(kFrameWidth); ++x) {
        if (y < 64) {
          const auto& bar = kBars[x * 7 / static_cast<int>(kFrameWidth)];
          row[x] = pack(layout_, bar[0], bar[1], bar[2]);
        } else if (y < 208) {
          row[x] = hue_[(x + y + drift) & 255];
        } else {
          const auto grey = static_cast<uint32_t>(x * 255 / (static_cast<int>(kFrameWidth) - 1));
          row[x] = pack(layout_, grey, grey, grey);
        }
      }
    }
    // A ball bouncing between the walls of the rainbow band.
    const double seconds = ms / 1000.0;
    const int radius = 18;
    const double spanX = kFrameWidth - 2 * radius, spanY = 208 - 64 - 2 * radius;
    const double bx = std::fabs(std::fmod(seconds * 110.0, 2 * spanX) - spanX);
    const double by = std::fabs(std::fmod(seconds * 70.0, 2 * spanY) - spanY);
    const int cx = radius + static_cast<int>(bx), cy = 64 + radius + static_cast<int>(by);
    const uint16_t white = pack(layout_, 255, 255, 255), black = pack(layout_, 0, 0, 0);
    for (int y = cy - radius; y <= cy + radius; ++y) {
      for (int x = cx - radius; x <= cx + radius; ++x) {
        const int dx = x - cx, dy = y - cy;
        if (dx * dx + dy * dy > radius * radius) continue;
        pixels[static_cast<size_t>(y) * kFrameWidth + x] =
            ((dx * dx + dy * dy) * 3 > radius * radius * 2) ? black : white;
      }
    }
    // The frame number, white on a black box over the grey ramp.
    char number[32];
    std::snprintf(number, sizeof number, "%06lld", static_cast<long long>(index_));
    const uint16_t* box = counter_.draw(number, kCounterMargin, kCounterMargin);
    const auto boxWidth = std::min<uint32_t>(counter_.width(), counter_.textWidth(number) + 2 * kCounterMargin);
    for (uint32_t y = 0; y < counter_.height(); ++y) {
      std::copy_n(box + static_cast<size_t>(y) * counter_.width(), boxWidth,
                  pixels + static_cast<size_t>(kCounterTop + y) * kFrameWidth + kCounterLeft);
    }
    ++index_;
    return true;
  }

  Rational rate() const override { return rate_; }

 private:
  static constexpr int kCounterLeft = 2, kCounterTop = 212, kCounterMargin = 2;

  VexPixelLayout layout_;
  Rational rate_;
  int64_t index_ = 0;
  std::array<uint16_t, 256> hue_{};
  // "Courier New" is drawn in Liberation Mono: every digit is one width, so the box keeps its size.
  Label counter_{layout_, 120, 22, 18, FW_BOLD, "Courier New"};
};

}  // namespace

std::unique_ptr<FrameSource> openTestPattern(VexPixelLayout layout, Rational rate, int64_t first) {
  return std::make_unique<TestPattern>(layout, rate, first);
}

}  // namespace vexfx::host
