// Helpers for the tests of libvexfx through its C API.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/test_host.h"
#include "vexfx/vexfx.h"

namespace vexfx::test {

// A picture in a caller's format: rows of `stride` bytes, with guard bytes before and after it and
// between rows (the stride's slack), all set to kGuard, so that a write outside the picture shows.
class CallerPicture {
 public:
  static constexpr uint8_t kGuard = 0xA5;
  static constexpr size_t kGuardBytes = 64;
  CallerPicture(int32_t width, int32_t height, vexfx_pixel_format format, int32_t extraStride = 0);
  const vexfx_frame& frame() const { return frame_; }
  vexfx_frame& frame() { return frame_; }
  uint8_t* row(int32_t y) { return static_cast<uint8_t*>(frame_.data) + static_cast<size_t>(y) * frame_.stride; }
  const uint8_t* row(int32_t y) const {
    return static_cast<const uint8_t*>(frame_.data) + static_cast<size_t>(y) * frame_.stride;
  }
  // The pixel bytes only, row by row, without the slack.
  std::vector<uint8_t> pixels() const;
  // Whether every guard byte (outside the rows' pixel bytes) still holds kGuard.
  bool guardsIntact() const;
  int32_t bytesPerPixel() const { return bytesPerPixel_; }

 private:
  std::vector<uint8_t> storage_;
  vexfx_frame frame_;
  int32_t bytesPerPixel_;
};

// 8-bit RGBA whose channels are replicated 5- and 6-bit values, so that it survives 16-bit frames.
void fillRepresentable(CallerPicture& picture, uint32_t seed);

// The instance's 16-bit frame as it is now.
std::vector<uint16_t> framePixelsOf(vexfx_instance instance);

// Opens `modules` with `options` (null: defaults) and fails the test with the engine's message otherwise.
vexfx_instance openOrFail(const std::vector<std::string>& modules, const vexfx_options* options = nullptr);

}  // namespace vexfx::test
