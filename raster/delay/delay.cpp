// Delay: a 3 x 3 mosaic of the picture at its last nine steps, the latest in the centre, the older ones
// round it. Surface copies only; the mosaic lives in the work surface between frames.
#include "raster/delay/delay.h"

#include "core/host_binding.h"
#include "core/module.h"
#include "vexplatform/timer.h"

namespace vexfx::delay {

namespace {

// Both live for the whole load; no entry point resets them.
uint32_t stepTick = 0;     // timeGetTime of the last step; 0: the timer has not started
int32_t reachedTiles = 0;  // how many outer tiles the delay line has reached, 0 .. 8

void copyTile(int from, int to) {
  RECT source = kTileRects[from];
  RECT destination = kTileRects[to];
  WorkSurface->Blt(&destination, WorkSurface.get(), &source, DDBLT_WAIT, nullptr);
}

void takeStep(IDirectDrawSurface* frame) {
  stepTick = timeGetTime();
  if (reachedTiles < kTiles - 1) ++reachedTiles;
  // From the end of the line back to the centre, so each tile takes what its predecessor held before.
  for (int k = reachedTiles; k >= 1; --k) copyTile(k - 1, k);
  RECT centre = kTileRects[0];
  WorkSurface->Blt(&centre, frame, nullptr, DDBLT_WAIT, nullptr);
}

void releaseDll() { releaseWorkSurface(); }

int32_t effectOut(IDirectDrawSurface* frame) {
  if (!WorkSurface || frame == nullptr) return 1;
  const uint32_t now = timeGetTime();
  if (stepTick == 0) {
    stepTick = now;  // the first frame only starts the timer
  } else if (static_cast<int32_t>(now - stepTick) >= static_cast<int32_t>(kStepIntervalMs)) {
    takeStep(frame);
  }
  frame->Blt(nullptr, WorkSurface.get(), nullptr, DDBLT_WAIT, nullptr);
  return 1;
}

void streamOutPlay() {
  if (WorkSurface) fillBlack(WorkSurface.get());
}

}  // namespace

}  // namespace vexfx::delay

namespace vexfx {

const ModuleDescriptor moduleDescriptor{.displayName = "Delay Effect",
                                        .type = PluginType::Effect,
                                        .capabilitySurfaceSize = 3,
                                        .checkDll = CheckDllVariant::AlwaysOne,
                                        .streamOutPlayResult = 1,
                                        .ceateDll = bindWithWorkSurface,
                                        .releaseDll = delay::releaseDll,
                                        .frameOut = delay::effectOut,
                                        .arrowKey = nullptr,  // no key changes the effect
                                        .streamOutPlay = delay::streamOutPlay};

}  // namespace vexfx
