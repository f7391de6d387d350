// Raster Scroll: each line of the frame shifted sideways along a sine wave into the work surface, with
// mirrored edges, then screen-blended back over the frame.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/host_binding.h"
#include "core/module.h"
#include "core/module_state.h"
#include "core/surface_lock.h"
#include "raster/raster_scroll/raster_scroll.h"
#include "raster/screen_blend.h"
#include "vexplatform/timer.h"

namespace vexfx {

namespace {

// Single-precision constants, evaluated in double precision as the effect always has been.
constexpr float K1 = 0.00026179917f;  // 3.14159 / 12000
constexpr float K2 = 0.00016666666f;  // 1 / 6000
constexpr float K3 = 0.010471967f;    // 3.14159 / 300
constexpr double kAmplitudeScale = 60.0;

constexpr int32_t kMinSpeed = 2;
constexpr int32_t kMaxSpeed = 7;
constexpr int32_t kPhaseSteps = 24000;
constexpr uint32_t kElapsedCycleMs = 3000;

// Lives for the whole load once made: speed, phase and lastTime survive ReleaseDll. It is freed only when
// the library itself is unloaded.
ModuleState<RasterScroll> effect;

}  // namespace

int32_t lineShift(int32_t phase, int32_t amplitude, int32_t y) {
  const double angle = ((phase * static_cast<double>(K2) + 1.0) * y + phase) * static_cast<double>(K3);
  return static_cast<int32_t>(amplitude * std::sin(angle));  // truncates toward zero
}

int32_t waveAmplitude(int32_t phase) {
  return static_cast<int32_t>(kAmplitudeScale * std::sin(phase * static_cast<double>(K1)));
}

void shiftLine(const uint16_t* src, uint16_t* dst, int32_t width, int32_t shift) {
  // Shifts that would reach past the line exist only for lines narrower than the host's 320.
  shift = std::clamp(shift, -(width - 1), width - 1);
  if (shift >= 0) {
    // Moves right by s; the s pixels on the left mirror src[1 .. s] (src[0] is not repeated).
    for (int32_t x = 0; x < shift; ++x) dst[x] = src[shift - x];
    std::memcpy(dst + shift, src, static_cast<size_t>(width - shift) * sizeof(uint16_t));
  } else {
    // With n = -s the line moves left by n - 1, not n, and the n pixels on the right run back from the
    // last pixel: for W = 320, s = -3 the line ends ..., 318, 319, 318, 317.
    const int32_t n = -shift;
    std::memcpy(dst, src + n - 1, static_cast<size_t>(width - n) * sizeof(uint16_t));
    for (int32_t k = 0; k < n; ++k) dst[width - n + k] = src[width - 1 - k];
  }
}

void RasterScroll::ScrollLines(const DDSURFACEDESC& frame, const DDSURFACEDESC& work, const PixelFormat16* blend) {
  const uint32_t now = timeGetTime();
  const uint32_t elapsedMs = lastTime != 0 ? now - lastTime : 0;
  lastTime = now;
  phase = static_cast<int32_t>((phase + static_cast<int64_t>(elapsedMs % kElapsedCycleMs) * speed / 4) % kPhaseSteps);

  const int32_t amplitude = waveAmplitude(phase);
  // The copy covers what fits in the work surface; rows step by the copy's width in it, which is the
  // frame's own width for every frame the host hands (320 x 240).
  const auto width = static_cast<int32_t>(std::min(frame.dwWidth, work.dwWidth));
  const auto height = static_cast<int32_t>(std::min(frame.dwHeight, work.dwHeight));
  const auto* src = static_cast<const uint16_t*>(frame.lpSurface);
  auto* dst = static_cast<uint16_t*>(work.lpSurface);
  if (width <= 0) return;
  // Blending a line right after shifting it, while both rows are still in the first-level cache, gives
  // the same frame as shifting every line first: the shift of line y reads only frame line y.
  const size_t blendSpanPixels = std::min<size_t>(static_cast<size_t>(width), kWorkSurfaceWidth);
  for (int32_t y = 0; y < height; ++y) {
    const uint16_t* srcRow = src + static_cast<size_t>(y) * frame.dwWidth;
    uint16_t* dstRow = dst + static_cast<size_t>(y) * width;
    shiftLine(srcRow, dstRow, width, lineShift(phase, amplitude, y));
    if (blend != nullptr && static_cast<DWORD>(y) < kWorkSurfaceHeight) {
      screenBlendSpan(const_cast<uint16_t*>(srcRow), dstRow, blendSpanPixels, *blend);
    }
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
