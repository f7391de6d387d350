// A whole-surface lock taken without waiting, released when the object goes out of scope. Declaring two
// in order unlocks them in the reverse order, as every module does.
#pragma once

#include <cstdint>

#include "vexplatform/ddraw.h"

namespace vexfx {

class SurfaceLock {
 public:
  explicit SurfaceLock(IDirectDrawSurface* surface) : surface_(surface) {
    desc_.dwSize = kDDSurfaceDescVersionTag;
    if (surface_ != nullptr && surface_->Lock(nullptr, &desc_, 0, nullptr) == DD_OK) {
      // A lock without pixels is no use to anyone: give it back at once and skip the pixel work.
      if (desc_.lpSurface != nullptr) {
        locked_ = true;
      } else {
        surface_->Unlock(nullptr);
      }
    }
  }
  ~SurfaceLock() {
    if (locked_) surface_->Unlock(nullptr);
  }
  SurfaceLock(const SurfaceLock&) = delete;
  SurfaceLock& operator=(const SurfaceLock&) = delete;

  explicit operator bool() const { return locked_; }
  const DDSURFACEDESC& desc() const { return desc_; }
  uint16_t* pixels() const { return static_cast<uint16_t*>(desc_.lpSurface); }
  DWORD width() const { return desc_.dwWidth; }
  DWORD height() const { return desc_.dwHeight; }

 private:
  IDirectDrawSurface* surface_;
  DDSURFACEDESC desc_{};
  bool locked_ = false;
};

}  // namespace vexfx
