/*
 * Gives engine tests pictures laid out like a caller's, contents to fill them with, and short ways
 * to open an instance and read its frame. Each picture sits inside one larger buffer filled with a
 * guard value, so a test can check both the pixels and the bytes around them after the engine has
 * written. Failures are reported as non-fatal gtest failures, so the helpers still return and the
 * test goes on.
 */
#include "tests/engine/engine_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace vexfx::test {

CallerPicture::CallerPicture(int32_t width, int32_t height, vexfx_pixel_format format, int32_t extraStride) {
  bytesPerPixel_ = format == VEXFX_FORMAT_RGB565 || format == VEXFX_FORMAT_RGB555 ? 2 : 4;
  const int32_t stride = width * bytesPerPixel_ + extraStride;
  // A 4x2 RGB565 picture with 6 extra bytes has a stride of 14 and takes 128 + 28 = 156 bytes.
  storage_.assign(kGuardBytes * 2 + static_cast<size_t>(stride) * height, kGuard);
  frame_ = vexfx_frame{storage_.data() + kGuardBytes, width, height, stride, format};
  for (int32_t y = 0; y < height; ++y) std::memset(row(y), 0, static_cast<size_t>(width) * bytesPerPixel_);
}

std::vector<uint8_t> CallerPicture::pixels() const {
  std::vector<uint8_t> out;
  const size_t rowBytes = static_cast<size_t>(frame_.width) * bytesPerPixel_;
  for (int32_t y = 0; y < frame_.height; ++y) out.insert(out.end(), row(y), row(y) + rowBytes);
  return out;
}

bool CallerPicture::guardsIntact() const {
  const size_t rowBytes = static_cast<size_t>(frame_.width) * bytesPerPixel_;
  for (size_t i = 0; i < storage_.size(); ++i) {
    // Offset from the first pixel, negative in the leading guard. With a stride of 14 and 8 pixel
    // bytes a row, offset 8 is slack and 14 starts row 1.
    const ptrdiff_t at = static_cast<ptrdiff_t>(i) - static_cast<ptrdiff_t>(kGuardBytes);
    const bool inside = at >= 0 && at < static_cast<ptrdiff_t>(static_cast<size_t>(frame_.stride) * frame_.height) &&
                        static_cast<size_t>(at % frame_.stride) < rowBytes;
    if (!inside && storage_[i] != kGuard) return false;
  }
  return true;
}

void fillRepresentable(CallerPicture& picture, uint32_t seed) {
  std::mt19937 random(seed);
  const vexfx_frame& f = picture.frame();
  for (int32_t y = 0; y < f.height; ++y) {
    uint8_t* p = picture.row(y);
    for (int32_t x = 0; x < f.width; ++x, p += picture.bytesPerPixel()) {
      if (picture.bytesPerPixel() == 2) {
        const auto value = static_cast<uint16_t>(random());
        std::memcpy(p, &value, 2);
        continue;
      }
      const uint32_t r5 = random() & 31, g6 = random() & 63, b5 = random() & 31;
      // The top bits refill the low ones: 17 becomes 136 | 4 = 140, and 31 becomes 255.
      const uint8_t r = static_cast<uint8_t>((r5 << 3) | (r5 >> 2));
      const uint8_t g = static_cast<uint8_t>((g6 << 2) | (g6 >> 4));
      const uint8_t b = static_cast<uint8_t>((b5 << 3) | (b5 >> 2));
      const bool bgr = f.format == VEXFX_FORMAT_BGRA8888 || f.format == VEXFX_FORMAT_BGRX8888;
      p[0] = bgr ? b : r;
      p[1] = g;
      p[2] = bgr ? r : b;
      p[3] = 255;
    }
  }
}

std::vector<uint16_t> framePixelsOf(vexfx_instance instance) {
  const uint16_t* pixels = nullptr;
  int32_t width = 0, height = 0;
  if (vexfx_frame_pixels(instance, &pixels, &width, &height) != VEXFX_OK) {
    ADD_FAILURE() << vexfx_last_error();
    return {};
  }
  // A copy, so it stays valid after the instance is closed.
  return std::vector<uint16_t>(pixels, pixels + static_cast<size_t>(width) * height);
}

vexfx_instance openOrFail(const std::vector<std::string>& modules, const vexfx_options* options) {
  std::vector<const char*> names;
  for (const std::string& m : modules) names.push_back(m.c_str());
  vexfx_instance instance = 0;
  const vexfx_status status = vexfx_open(names.data(), names.size(), options, &instance);
  EXPECT_EQ(status, VEXFX_OK) << vexfx_last_error();
  return instance;
}

}  // namespace vexfx::test
