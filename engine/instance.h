// One instance of the C API: a chain of private module copies with its own frame, environment, key
// queue and parameter states, run on the caller's thread or, when the chain has a GL module or a module
// the parameter table does not know, on a worker thread of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/chain.h"
#include "engine/convert.h"
#include "engine/parameters.h"
#include "engine/worker.h"
#include "vexfx/vexfx.h"

namespace vexfx::engine {

class Instance {
 public:
  // Resolves and loads the modules (each a private copy); nothing is created. Throws EngineError.
  Instance(const std::vector<std::string>& modules, const vexfx_options& options);
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // Ends the lifecycle and unloads the modules; every later call throws VEXFX_ERROR_CLOSED. Waits for a
  // call in progress on another thread.
  void close();

  void start();
  void stop();
  void restart();
  void process(int64_t timestampMs, const vexfx_frame* input, const vexfx_frame* output);
  void framePixels(const uint16_t** pixels, int32_t* width, int32_t* height);

  // Queued under a lock of their own, so they never wait for a frame in progress.
  void key(int32_t moduleIndex, int32_t keyCode);
  int32_t parameter(int32_t moduleIndex, const std::string& name);
  void setParameter(int32_t moduleIndex, const std::string& name, int32_t value);

  void setFit(vexfx_fit fit) { fit_.store(fit, std::memory_order_relaxed); }
  void setNativeSize(bool native) { native_.store(native, std::memory_order_relaxed); }
  // The caller's pixels are numerator / denominator as wide as high (each 1..kMaxAspectTerm).
  void setPixelAspect(int32_t numerator, int32_t denominator);

  size_t moduleCount() const { return modules_.size(); }
  bool runsOnWorker() const { return needsWorker_; }

 private:
  struct Module {
    std::string name;  // as the caller gave it
    std::string path;
    const ModuleModel* model;
    KeyState delivered;  // the module's key state as the keys delivered so far left it
  };
  struct PendingKey {
    int32_t module;  // -1: every module
    int32_t code;
  };

  void checkOpen() const;
  PixelAspect callerAspect() const {
    const uint64_t packed = pixelAspect_.load(std::memory_order_relaxed);
    return PixelAspect{static_cast<int32_t>(packed >> 32), static_cast<int32_t>(packed & 0xFFFFFFFFu)};
  }
  void onModuleThread(const std::function<void()>& task);
  void startChain();
  void stopChain();
  void deliverKeys();
  void convertInput(const vexfx_frame& input, vexfx_fit fit);
  void convertOutput(const vexfx_frame& output);
  // The state a module will have once the keys queued so far are delivered (keyMutex_ held).
  KeyState expectedState(size_t index) const;
  const ModuleModel& parameterOf(int32_t moduleIndex, const std::string& name, int& parameterIndex) const;

  std::mutex frameMutex_;  // one call at a time reaches the modules
  bool closed_ = false;
  bool restartPending_ = false;  // StreamOutStop and StreamOutPlay before the next frame (frameMutex_)
  std::vector<Module> modules_;
  bool needsWorker_ = false;
  bool allNative_ = false;
  VexPixelLayout layout_;
  vexfx_pixel_format frameFormat_;
  std::unique_ptr<Worker> worker_;
  std::unique_ptr<Chain> chain_;
  ConvertScratch* scratch_ = nullptr;
  std::atomic<int> fit_;
  std::atomic<bool> native_;
  // The caller's pixel aspect, numerator in the high 32 bits, so that it changes between frames at once.
  std::atomic<uint64_t> pixelAspect_{(uint64_t{1} << 32) | 1};
  PixelAspect frameAspect_;  // the modules' frame: square, or the caller's at native size (frameMutex_)
  // How the frame goes back out: with the fit's inverse while it holds a caller's picture fitted in (pad
  // in, crop out: the bars go and the picture lands where it came from), with the fit itself while it
  // holds a picture of the modules' own (a generator's).
  vexfx_fit outputFit_;

  mutable std::mutex keyMutex_;
  std::vector<PendingKey> pending_;
  bool created_ = false;  // the chain holds its CeateDlls (keyMutex_)
};

}  // namespace vexfx::engine
