// The filter object of the four frame filters (edge, emboss, smooth, glass) and the entry points that
// drive it, written once. No pixel arithmetic here: each filter's kernels live in its own files, the
// vector forms in files of their own compiled with their own flags (see raster/filter_pass.h).
//
// A filter module defines its filter class (derived from Filter, with Apply and kMaxLevel) and
//   const ModuleDescriptor moduleDescriptor = FilterModule<EdgeFilter>::descriptor("Edge Effect");
#pragma once

#include <cstdint>
#include <new>

#include "core/host_binding.h"
#include "core/module.h"
#include "core/module_state.h"
#include "core/surface_lock.h"
#include "raster/frame_view.h"
#include "raster/pixel_format.h"

namespace vexfx {

// Every filter class has this shape: the layout read at the last frame and the one parameter the arrow
// keys step. The destructor is the only virtual operation; the object owns nothing.
class Filter {
 public:
  virtual ~Filter() = default;

  PixelFormat16 format{};
  int32_t level = 0;
};

// The entry points of a filter module, written once. FilterClass supplies:
//   FilterClass()                         sets the initial level
//   static constexpr int32_t kMaxLevel;   the up arrow stops there (0: the keys change nothing)
//   void Apply(const DDSURFACEDESC&);     rewrites the locked frame in place
template <class FilterClass>
class FilterModule {
 public:
  static int32_t ceateDll() {
    readHostBinding();
    if (settleSurfaceDirectDraw() == nullptr) return 0;
    // A second CeateDll keeps the object and its level. A failed allocation still answers 1; the frame
    // entries then find no object and leave the frame alone.
    if (!filter) filter.make();
    return 1;
  }

  static void releaseDll() { filter.reset(); }

  static int32_t effectOut(IDirectDrawSurface* frame) {
    if (!filter) return 1;
    SurfaceLock lock(frame);  // no wait flag: a busy surface fails at once and the frame passes as it came
    if (lock) filter->Apply(lock.desc());
    return 1;
  }

  static void arrowKey(ArrowKey key) {
    if (!filter) return;
    if (key == ArrowKey::Up && filter->level < FilterClass::kMaxLevel) ++filter->level;
    if (key == ArrowKey::Down && filter->level > 0) --filter->level;
  }

  static constexpr ModuleDescriptor descriptor(const char* displayName) {
    return ModuleDescriptor{.displayName = displayName,
                            .type = PluginType::Effect,
                            .capabilitySurfaceSize = 3,
                            .checkDll = CheckDllVariant::AlwaysOne,
                            .streamOutPlayResult = 1,  // and playback changes nothing
                            .ceateDll = ceateDll,
                            .releaseDll = releaseDll,
                            .frameOut = effectOut,
                            .arrowKey = arrowKey,
                            .streamOutPlay = nullptr,
                            .streamOutStop = nullptr};
  }

 private:
  // The module's one filter object, from CeateDll to ReleaseDll (or the library's unload).
  static inline ModuleState<FilterClass> filter;
};

}  // namespace vexfx
