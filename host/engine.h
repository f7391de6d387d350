// The host's hold on libvexfx: its C API with failures turned into HostError, and an instance that is
// closed when it goes out of scope.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vexfx/vexfx.h"

namespace vexfx::host {

// Throws HostError with the engine's one-line message unless `status` is VEXFX_OK.
void check(vexfx_status status);

// A module's file path: a name is looked up in the engine's search folders, a path is kept as it is.
std::string resolveModule(const std::string& nameOrPath);
// The folders the engine looks for modules in, in its order.
std::vector<std::string> moduleFolders();
// The name a module file stands for: its file name without ".so".
std::string moduleNameOf(const std::string& path);

class EngineInstance {
 public:
  // Loads the chain (nothing is created yet). Throws HostError.
  EngineInstance(const std::vector<std::string>& modules, const vexfx_options& options);
  ~EngineInstance();  // ends the lifecycle if it was started
  EngineInstance(const EngineInstance&) = delete;
  EngineInstance& operator=(const EngineInstance&) = delete;

  // Every CheckDll and CeateDll, then StreamOutPlay.
  void start() { check(vexfx_start(handle_)); }
  // StreamOutStop and ReleaseDll of every module.
  void stop() { check(vexfx_stop(handle_)); }
  // A key press for every module of the chain before the next frame.
  void key(int32_t code) { check(vexfx_key(handle_, -1, code)); }
  void process(int64_t timestampMs, const vexfx_frame* input, const vexfx_frame* output) {
    check(vexfx_process(handle_, timestampMs, input, output));
  }
  // The modules' frame after the last process(): 320 x 240 (or the native size) 16-bit pixels.
  const uint16_t* framePixels(int32_t& width, int32_t& height);

  vexfx_instance handle() const { return handle_; }

 private:
  vexfx_instance handle_ = 0;
};

}  // namespace vexfx::host
