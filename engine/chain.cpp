#include "engine/chain.h"

#include <cstring>

#include "engine/binding.h"
#include "engine/error.h"
#include "vexplatform/objects.h"

namespace vexfx::engine {

ModuleAnswers askModule(const ModuleLibrary& module) {
  ModuleAnswers answers;
  char* name = nullptr;
  uint32_t length = 0;
  answers.nameResult = module.GetPluginName(&name, &length);
  // The length counts the terminating zero; nothing past it is read, whatever the module says.
  if (name != nullptr && length > 0) answers.displayName.assign(name, strnlen(name, length));
  answers.type = module.call(abi::kGetPluginType);
  answers.version = module.call(abi::kGetPluginVersion);
  answers.capability = module.call(abi::kGetCapabilitySurfaceSize);
  return answers;
}

Chain::Chain(VexPixelLayout layout) : layout_(layout) {
  if (vexCreateDirectDraw(layout, &directDraw_) != DD_OK) {
    throw EngineError(VEXFX_ERROR_NO_MEMORY, "cannot create the DirectDraw object");
  }
  try {
    makeFrame(abi::kFrameWidth, abi::kFrameHeight);
  } catch (...) {
    directDraw_->Release();
    throw;
  }
}

Chain::~Chain() {
  finish();
  {
    ModuleCall call(environment_);
    modules_.clear();  // unloaded before the objects they were bound to go
  }
  frame_->Release();
  directDraw_->Release();
}

void Chain::makeFrame(uint32_t width, uint32_t height) {
  DDSURFACEDESC desc = vexSystemMemorySurfaceDesc(width, height);
  IDirectDrawSurface* made = nullptr;
  if (directDraw_->CreateSurface(&desc, &made, nullptr) != DD_OK) {
    throw EngineError(VEXFX_ERROR_NO_MEMORY,
                      "cannot create a " + std::to_string(width) + " x " + std::to_string(height) + " frame surface");
  }
  if (frame_ != nullptr) frame_->Release();
  frame_ = made;
  pixels_ = vexSurfacePixels(frame_, nullptr, nullptr);
  width_ = width;
  height_ = height;
}

void Chain::resizeFrame(uint32_t width, uint32_t height) {
  if (width != width_ || height != height_) makeFrame(width, height);
}

void Chain::add(std::unique_ptr<ModuleLibrary> module) {
  modules_.push_back(std::move(module));
  generator_.push_back(false);
}

void Chain::publish() const {
  publishBinding(vexHandleOf(directDraw_), vexHandleOf(frame_),
                 glPossible_ ? static_cast<uint32_t>(offscreenGlAvailable()) : 0u);
}

std::vector<ModuleAnswers> Chain::query() {
  ModuleCall call(environment_);
  std::vector<ModuleAnswers> all;
  if (modules_.empty()) return all;
  for (const auto& module : modules_) all.push_back(askModule(*module));
  // A GL module's CheckDll reads the binding, so it comes after the binding is published.
  RegistryLock lock;
  publish();
  for (size_t i = 0; i < modules_.size(); ++i) all[i].checkDll = modules_[i]->call(abi::kCheckDll);
  return all;
}

void Chain::start(const std::function<void(size_t)>& created) {
  finish();
  ModuleCall call(environment_);
  for (size_t i = 0; i < modules_.size(); ++i) generator_[i] = askModule(*modules_[i]).type == abi::kTypeGenerator;
  // A chain of no modules only converts frames: nothing reads the binding, so the store is not touched.
  if (!modules_.empty()) {
    // Another host of this user publishes its own objects in the same values: nobody may overwrite them
    // between our publishing and the last CeateDll reading them.
    RegistryLock lock;
    publish();
    for (const auto& module : modules_) {
      if (module->call(abi::kCheckDll) == 0) {
        throw EngineError(VEXFX_ERROR_CANNOT_RUN,
                          "module " + module->name() + ": CheckDll answered 0: it cannot run on this host" +
                              (offscreenGlAvailable() == 0 ? " (no offscreen OpenGL here)" : ""));
      }
    }
    for (size_t i = 0; i < modules_.size(); ++i) {
      if (modules_[i]->call(abi::kCeateDll) != 1) {
        // A failed CeateDll is still paired with a ReleaseDll, which frees whatever it made before failing.
        modules_[i]->call(abi::kReleaseDll);
        finish();
        throw EngineError(VEXFX_ERROR_CREATE_FAILED,
                          "module " + modules_[i]->name() + ": CeateDll answered 0: the module could not be created");
      }
      ++created_;
      if (created) created(i);
    }
  }
  playing_ = true;
  for (const auto& module : modules_) module->call(abi::kStreamOutPlay);
}

void Chain::deliverKey(size_t index, int32_t code) {
  if (index >= created_) return;
  ModuleCall call(environment_);
  modules_[index]->OnKeyTrigered(code);
}

void Chain::deliverKeyToAll(int32_t code) {
  ModuleCall call(environment_);
  for (size_t i = 0; i < created_; ++i) modules_[i]->OnKeyTrigered(code);
}

void Chain::runModules() {
  ModuleCall call(environment_);
  for (size_t i = 0; i < created_; ++i) {
    if (generator_[i]) {
      modules_[i]->GenerateOut(frame_);
    } else {
      modules_[i]->EffectOut(frame_);
    }
  }
}

void Chain::renderFrame(int64_t timestampMs, const int32_t* keys, size_t keyCount) {
  environment_.setTimestamp(timestampMs);
  for (size_t k = 0; k < keyCount; ++k) deliverKeyToAll(keys[k]);
  runModules();
}

void Chain::restartPlayback() {
  if (!playing_) return;
  ModuleCall call(environment_);
  for (size_t i = 0; i < created_; ++i) modules_[i]->call(abi::kStreamOutStop);
  for (size_t i = 0; i < created_; ++i) modules_[i]->call(abi::kStreamOutPlay);
}

void Chain::finish() {
  if (created_ == 0 && !playing_) return;
  ModuleCall call(environment_);
  if (playing_) {
    for (size_t i = 0; i < created_; ++i) modules_[i]->call(abi::kStreamOutStop);
    playing_ = false;
  }
  for (size_t i = 0; i < created_; ++i) modules_[i]->call(abi::kReleaseDll);
  created_ = 0;
}

}  // namespace vexfx::engine
