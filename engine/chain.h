// One chain of loaded modules driven through their lifecycle: the host's DirectDraw object and frame
// surface, the binding published for them, the modules' environment (clock, calendar, files), and the
// calls of the seventeen entry points in the order the modules expect.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/environment.h"
#include "engine/module_loader.h"
#include "vexplatform/ddraw.h"

namespace vexfx::engine {

// What a module answers before it is created.
struct ModuleAnswers {
  std::string displayName;
  int32_t nameResult = 0;
  int32_t type = 0;
  int32_t version = 0;
  int32_t capability = 0;
  int32_t checkDll = 0;
};

// The queries, without CheckDll (which reads the binding).
ModuleAnswers askModule(const ModuleLibrary& module);

class Chain {
 public:
  // Makes the DirectDraw object and a 320 x 240 frame surface in `layout`. Throws EngineError.
  explicit Chain(VexPixelLayout layout);
  ~Chain();  // ends the lifecycle if finish() was not called, then unloads the modules
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;

  // Whether a module of the chain may draw with OpenGL (a GL module, or one the engine does not know).
  // Only then is the machine's GL probed for the published WindowScreen: the probe loads the whole GL
  // driver (tens of megabytes of a software rasteriser) into the process. Without one, WindowScreen is
  // published as 0: there is no GL screen for these modules, and none of them reads it. Default true.
  void setGlPossible(bool possible) { glPossible_ = possible; }

  // Appends a module to the chain (loaded, not yet started).
  void add(std::unique_ptr<ModuleLibrary> module);
  const std::vector<std::unique_ptr<ModuleLibrary>>& modules() const { return modules_; }
  ModuleEnvironment& environment() { return environment_; }

  // Publishes the binding under the registry lock and asks every module its queries and CheckDll,
  // without creating anything.
  std::vector<ModuleAnswers> query();

  // The queries and CheckDll of every module, then, holding the registry lock, the published binding and
  // every CeateDll; then StreamOutPlay. Throws EngineError (after releasing what was created) when a
  // CheckDll (VEXFX_ERROR_CANNOT_RUN) or CeateDll (VEXFX_ERROR_CREATE_FAILED) answers 0, or the registry
  // cannot be used. `created(i)` is told of every CeateDll that answered 1.
  void start(const std::function<void(size_t)>& created = {});
  bool started() const { return playing_; }

  // OnKeyTrigered to one module, or to every module in chain order; only created modules get keys.
  void deliverKey(size_t index, int32_t code);
  void deliverKeyToAll(int32_t code);
  // EffectOut or GenerateOut of every created module in chain order on the frame surface.
  void runModules();
  // One frame as the vexfx program runs it: the clock reads kClockStartMs + timestampMs, the keys go to
  // every module in chain order, then the modules run.
  void renderFrame(int64_t timestampMs, const int32_t* keys, size_t keyCount);

  // StreamOutStop, then StreamOutPlay, of every created module: the animations start again.
  void restartPlayback();
  // StreamOutStop, then ReleaseDll, of every started module, in chain order. Safe to call twice.
  void finish();

  // Makes the frame surface width x height (the same DirectDraw object, so what the modules settled on
  // stays); its pixels are undefined afterwards.
  void resizeFrame(uint32_t width, uint32_t height);

  IDirectDraw* directDraw() const { return directDraw_; }
  IDirectDrawSurface* frame() const { return frame_; }
  uint16_t* framePixels() const { return pixels_; }
  uint32_t frameWidth() const { return width_; }
  uint32_t frameHeight() const { return height_; }
  VexPixelLayout layout() const { return layout_; }
  bool isGenerator(size_t index) const { return generator_[index]; }

 private:
  void makeFrame(uint32_t width, uint32_t height);
  void publish() const;

  VexPixelLayout layout_;
  ModuleEnvironment environment_;
  IDirectDraw* directDraw_ = nullptr;
  IDirectDrawSurface* frame_ = nullptr;
  uint16_t* pixels_ = nullptr;
  uint32_t width_ = 0, height_ = 0;
  std::vector<std::unique_ptr<ModuleLibrary>> modules_;
  std::vector<bool> generator_;
  size_t created_ = 0;  // modules [0, created_) hold a successful CeateDll
  bool playing_ = false;
  bool glPossible_ = true;
};

}  // namespace vexfx::engine
