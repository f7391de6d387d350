// The bare EGL frame the GL benchmarks compare with: an offscreen context of its own, straight on EGL and
// GL with nothing of ours in between, on the same device the platform's contexts use.
#pragma once

#include <cstdint>
#include <vector>

namespace vexfx::bench {

class BareEglFrame {
 public:
  // A 320 x 240 RGBA framebuffer and a texture to upload into; ok() is false when EGL has no context.
  BareEglFrame();
  ~BareEglFrame();
  BareEglFrame(const BareEglFrame&) = delete;
  BareEglFrame& operator=(const BareEglFrame&) = delete;

  bool ok() const { return ok_; }
  // One frame: rgba (320 x 240 x 4 bytes) uploaded into the texture, nothing drawn, the framebuffer read
  // back into `picture`.
  void run(const uint8_t* rgba, uint8_t* picture);

 private:
  bool ok_ = false;
  void* display_ = nullptr;
  void* context_ = nullptr;
  uint32_t framebuffer_ = 0, renderbuffer_ = 0, texture_ = 0;
};

}  // namespace vexfx::bench
