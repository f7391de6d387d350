// One playback: the host's DirectDraw object and frame surface, the published binding, a chain of
// modules driven through their lifecycle, and the frame-locked clock the modules read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/module_abi.h"
#include "host/keys.h"
#include "host/module_library.h"
#include "vexplatform/ddraw.h"

namespace vexfx::host {

constexpr DWORD kFrameWidth = abi::kFrameWidth;
constexpr DWORD kFrameHeight = abi::kFrameHeight;
constexpr size_t kFramePixels = size_t{kFrameWidth} * kFrameHeight;
constexpr size_t kFrameBytes = kFramePixels * sizeof(uint16_t);

// timeGetTime during frame i reads this plus the frame's timestamp in whole milliseconds.
constexpr uint32_t kClockStartMs = 1000;

// What a module answers before it is created.
struct ModuleAnswers {
  std::string displayName;
  int32_t nameResult = 0;
  int32_t type = 0;
  int32_t version = 0;
  int32_t capability = 0;
  int32_t checkDll = 0;
};

class Session {
 public:
  // Makes the DirectDraw object and the frame surface in `layout` and installs the session's clock.
  explicit Session(VexPixelLayout layout);
  ~Session();  // ends the lifecycle if finish() was not called, then unloads the modules
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Appends a module to the chain (loaded, not yet started).
  void add(std::unique_ptr<ModuleLibrary> module);
  const std::vector<std::unique_ptr<ModuleLibrary>>& chain() const { return chain_; }

  // Publishes the binding under the registry lock and asks every module its queries and CheckDll,
  // without creating anything (what `vexfx list` shows).
  std::vector<ModuleAnswers> query();

  // The queries and CheckDll of every module, then, holding the registry lock, the published binding and
  // every CeateDll; then StreamOutPlay. Throws HostError (after releasing what was created) when a
  // CheckDll or CeateDll answers 0.
  void start();

  // One frame: the clock reads kClockStartMs + timestampMs, the keys of this frame go to every module in
  // chain order, then EffectOut or GenerateOut of every module in chain order on the frame surface.
  void renderFrame(uint32_t timestampMs, const ScriptedKey* keys, size_t keyCount);

  // StreamOutStop, then ReleaseDll, of every started module, in chain order. Safe to call twice.
  void finish();

  IDirectDrawSurface* frame() const { return frame_; }
  uint16_t* framePixels() const { return pixels_; }
  VexPixelLayout layout() const { return layout_; }
  uint32_t nowMs() const { return nowMs_; }

 private:
  static DWORD readClock(void* self);
  ModuleAnswers ask(const ModuleLibrary& module) const;
  void publishBinding() const;

  VexPixelLayout layout_;
  IDirectDraw* directDraw_ = nullptr;
  IDirectDrawSurface* frame_ = nullptr;
  uint16_t* pixels_ = nullptr;
  std::vector<std::unique_ptr<ModuleLibrary>> chain_;
  std::vector<bool> generator_;
  size_t created_ = 0;  // modules [0, created_) hold a successful CeateDll
  bool playing_ = false;
  uint32_t nowMs_ = kClockStartMs;
  int32_t windowScreen_ = 0;
};

}  // namespace vexfx::host
