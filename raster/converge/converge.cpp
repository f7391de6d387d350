// Converge: three ever smaller copies of the frame (3/4, 1/2, 1/4) nested about the centre and swaying on
// two sine waves, screen-blended over the frame (mode 0) or pasted straight into it (mode 1).
#include "raster/converge/converge.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/host_binding.h"
#include "core/module.h"
#include "core/surface_lock.h"
#include "raster/screen_blend.h"
#include "vexplatform/timer.h"

namespace vexfx::converge {

int32_t speed = 4;
int32_t copyMode = 0;
int32_t phaseX = 0;
int32_t phaseY = 0;
uint32_t lastTime = 0;

namespace {

// Single-precision constants, evaluated in double precision.
constexpr float FX = 0.2f;          // horizontal phase per (ms x speed)
constexpr float FY = 0.11111111f;   // vertical phase per (ms x speed), 1 / 9
constexpr float K = 0.0061359182f;  // 2 x 3.14159 / 1024: one swing per 1024 phase steps
constexpr double kAmplitudeX = 40.0;
constexpr double kAmplitudeY = 30.0;
constexpr int32_t kPhaseCycle = 1024;
constexpr int32_t kMaxSpeed = 8;

// Adds a step and takes one cycle off when the sum passes 1024 (1024 itself stays). A long gap is
// therefore worked off one cycle per frame: after 60 s at speed 4 (+48000) it takes 46 frames to come
// back below 1024. The sum is kept within 32 bits for gaps of days.
int32_t stepPhase(int32_t phase, double step) {
  int64_t sum = phase + static_cast<int64_t>(step);  // step >= 0; the conversion truncates
  if (sum > kPhaseCycle) sum -= kPhaseCycle;
  return static_cast<int32_t>(std::min<int64_t>(sum, std::numeric_limits<int32_t>::max()));
}

}  // namespace

void advancePhases(uint32_t elapsedMs) {
  const double p = static_cast<double>(elapsedMs) * speed;  // exact: at most 2^32 x 8
  phaseX = stepPhase(phaseX, p * static_cast<double>(FX));
  phaseY = stepPhase(phaseY, p * static_cast<double>(FY));
}

Swing swingOf(int32_t phaseXNow, int32_t phaseYNow) {
  // At phaseX 256 the angle is 1.5707951, a hair below a right angle: 39.99999 truncates to 39.
  return Swing{static_cast<int32_t>(kAmplitudeX * std::sin(phaseXNow * static_cast<double>(K))),
               static_cast<int32_t>(kAmplitudeY * std::sin(phaseYNow * static_cast<double>(K)))};
}

RECT copyRectangle(int i, Swing swing) {
  const LONG width = 240 - 80 * i;
  const LONG height = 180 - 60 * i;
  const LONG left = (i + 1) * (40 + swing.x);
  const LONG top = (i + 1) * (30 + swing.y);
  return RECT{left, top, left + width, top + height};
}

namespace {

// frame = screenBlend(frame, work) over one copy's rectangle; both surfaces locked.
void blendRectangle(const SurfaceLock& frame, const SurfaceLock& work, const RECT& rect) {
  if (frame.width() != work.width() || frame.height() != work.height()) return;
  const auto frameWidth = static_cast<int64_t>(frame.width());
  const auto frameHeight = static_cast<int64_t>(frame.height());
  if (rect.left >= frameWidth || rect.top >= frameHeight) return;
  const int64_t left = std::max<LONG>(rect.left, 0);
  const int64_t top = std::max<LONG>(rect.top, 0);
  const int64_t span = std::min<int64_t>(rect.right - rect.left, frameWidth - left);
  const int64_t rows = std::min<int64_t>(rect.bottom - rect.top, frameHeight - top);
  if (span <= 0 || rows <= 0) return;
  const auto at = static_cast<size_t>(top * frameWidth + left);
  screenBlendRows(frame.pixels() + at, work.pixels() + at, static_cast<size_t>(frameWidth), static_cast<size_t>(span),
                  static_cast<size_t>(rows), recognizeFormat(frame.desc()));
}

void releaseDll() { releaseWorkSurface(); }

int32_t effectOut(IDirectDrawSurface* frame) {
  // The clock and the phases move on every call, whether or not anything can be drawn.
  const uint32_t now = timeGetTime();
  const uint32_t elapsedMs = lastTime != 0 ? now - lastTime : 0;
  lastTime = now;
  advancePhases(elapsedMs);

  const bool pasteIntoFrame = copyMode == 1;
  if (frame == nullptr || (!pasteIntoFrame && !WorkSurface)) return 0;
  const Swing swing = swingOf(phaseX, phaseY);
  // Largest copy first; every copy scales the frame as it stands, so the later ones already hold the
  // earlier ones and the nesting is cumulative.
  for (int i = 0; i < kCopies; ++i) {
    RECT rect = copyRectangle(i, swing);
    if (pasteIntoFrame) {
      frame->Blt(&rect, frame, nullptr, DDBLT_WAIT, nullptr);
      continue;
    }
    WorkSurface->Blt(&rect, frame, nullptr, DDBLT_WAIT, nullptr);
    const SurfaceLock frameLock(frame);
    if (!frameLock) continue;
    const SurfaceLock workLock(WorkSurface.get());
    if (!workLock) continue;
    blendRectangle(frameLock, workLock, rect);
  }
  return 0;
}

void arrowKey(ArrowKey key) {
  if (key == ArrowKey::Up) copyMode = copyMode == 0 ? 1 : 0;
  if (key == ArrowKey::Down) speed = speed >= kMaxSpeed ? 1 : speed + 1;  // 4, 5, .. 8, 1, 2, ..
}

void streamOutPlay() {
  if (WorkSurface) fillBlack(WorkSurface.get());
}

}  // namespace

}  // namespace vexfx::converge

namespace vexfx {

const ModuleDescriptor moduleDescriptor{.displayName = "Converge Effect",
                                        .type = PluginType::Effect,
                                        .capabilitySurfaceSize = 3,
                                        .checkDll = CheckDllVariant::AlwaysOne,
                                        .streamOutPlayResult = 1,
                                        .ceateDll = bindWithWorkSurface,
                                        .releaseDll = converge::releaseDll,
                                        .frameOut = converge::effectOut,
                                        .arrowKey = converge::arrowKey,
                                        .streamOutPlay = converge::streamOutPlay};

}  // namespace vexfx
