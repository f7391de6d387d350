// Raster Scroll: each line of the frame shifted sideways along a sine wave into the work surface, with
// mirrored edges, then screen-blended back over the frame.
#include <algorithm>

#include "core/host_binding.h"
#include "core/module.h"
#include "core/module_state.h"
#include "core/surface_lock.h"
#include "raster/raster_scroll/raster_scroll.h"
#include "raster/raster_scroll/scroll_kernels.h"
#include "vexplatform/timer.h"

namespace vexfx {

namespace {

constexpr int32_t kMinSpeed = 2;
constexpr int32_t kMaxSpeed = 7;
constexpr int32_t kPhaseSteps = 24000;
constexpr uint32_t kElapsedCycleMs = 3000;

// Lives for the whole load once made: speed, phase and lastTime survive ReleaseDll. It is freed only when
// the library itself is unloaded.
ModuleState<RasterScroll> effect;

}  // namespace

void RasterScroll::ScrollLines(const DDSURFACEDESC& frame, const DDSURFACEDESC& work, const PixelFormat16* blend) {
  const uint32_t now = timeGetTime();
  const uint32_t elapsedMs = lastTime != 0 ? now - lastTime : 0;
  lastTime = now;
  phase = static_cast<int32_t>((phase + static_cast<int64_t>(elapsedMs % kElapsedCycleMs) * speed / 4) % kPhaseSteps);

  static const WaveShiftsFn waveShifts = waveShiftsKernel();
  static const ScrollRowsFn scrollRows = scrollRowsKernel();
  const int32_t amplitude = waveAmplitude(phase);
  // The copy covers what fits in the work surface; rows step by the copy's width in it, which is the
  // frame's own width for every frame the host hands (320 x 240).
  const auto width = static_cast<int32_t>(std::min(frame.dwWidth, work.dwWidth));
  const auto height = static_cast<int32_t>(std::min(frame.dwHeight, work.dwHeight));
  auto* src = static_cast<uint16_t*>(frame.lpSurface);
  auto* dst = static_cast<uint16_t*>(work.lpSurface);
  if (width <= 0 || height <= 0) return;
  // Blending a line as it is shifted gives the same frame as shifting every line first: the shift of line
  // y reads only frame line y, as it stood. The shifts come a block of rows at a time.
  const size_t blendSpanPixels = std::min<size_t>(static_cast<size_t>(width), kWorkSurfaceWidth) & ~size_t{3};
  constexpr int32_t kBlock = 256;
  int32_t shifts[kBlock];
  for (int32_t first = 0; first < height; first += kBlock) {
    const int32_t rows = std::min(kBlock, height - first);
    waveShifts(phase, amplitude, first, rows, shifts);
    // Rows from kWorkSurfaceHeight on are only copied.
    const int32_t blended =
        blend != nullptr ? std::clamp(static_cast<int32_t>(kWorkSurfaceHeight) - first, 0, rows) : 0;
    uint16_t* frameRows = src + static_cast<size_t>(first) * frame.dwWidth;
    uint16_t* workRows = dst + static_cast<size_t>(first) * width;
    scrollRows(frameRows, frame.dwWidth, workRows, static_cast<size_t>(width), width, blended, shifts, blend,
               blendSpanPixels);
    scrollRows(frameRows + static_cast<size_t>(blended) * frame.dwWidth, frame.dwWidth,
               workRows + static_cast<size_t>(blended) * width, static_cast<size_t>(width), width, rows - blended,
               shifts + blended, nullptr, 0);
  }
}

namespace {

int32_t ceateDll() {
  if (bindWithWorkSurface() == 0) return 0;
  // A failed allocation still answers 1; the frame entries then find no object and do nothing.
  if (!effect) effect.make();
  return 1;
}

void releaseDll() { releaseWorkSurface(); }

int32_t effectOut(IDirectDrawSurface* frame) {
  if (!effect || !WorkSurface || frame == nullptr) return 0;
  SurfaceLock frameLock(frame);
  if (!frameLock) return 0;
  SurfaceLock workLock(WorkSurface.get());
  if (!workLock) return 0;

  // The copy is blended back only when the frame and the work surface have the same size; otherwise the
  // frame stays as it came (the work surface still gets the new copy and the animation advances).
  const bool sameSize = frameLock.width() == workLock.width() && frameLock.height() == workLock.height();
  const PixelFormat16 format = recognizeFormat(frameLock.desc());
  effect->ScrollLines(frameLock.desc(), workLock.desc(), sameSize ? &format : nullptr);
  return 0;
}

void arrowKey(ArrowKey key) {
  if (!effect) return;
  if (key == ArrowKey::Up && effect->speed < kMaxSpeed) ++effect->speed;
  if (key == ArrowKey::Down && effect->speed > kMinSpeed) --effect->speed;
}

void streamOutPlay() {
  if (effect) effect->phase = 0;
}

}  // namespace

const ModuleDescriptor moduleDescriptor{.displayName = "RasterScroll Effect",
                                        .type = PluginType::Effect,
                                        .capabilitySurfaceSize = 3,
                                        .checkDll = CheckDllVariant::AlwaysOne,
                                        .streamOutPlayResult = 1,
                                        .ceateDll = ceateDll,
                                        .releaseDll = releaseDll,
                                        .frameOut = effectOut,
                                        .arrowKey = arrowKey,
                                        .streamOutPlay = streamOutPlay};

}  // namespace vexfx
