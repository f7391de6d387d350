#include "host/session.h"

#include <cstring>

#include "core/host_binding.h"
#include "host/error.h"
#include "vexplatform/objects.h"
#include "vexplatform/registry.h"
#include "vexplatform/timer.h"
#include "vexplatform/wgl.h"

namespace vexfx::host {

namespace {

constexpr int32_t kGeneratorType = 3;

// The exclusive lock over the registry store for as long as this lives.
class RegistryLock {
 public:
  RegistryLock() : token_(vexRegistryLock()) {
    if (token_ < 0) throw HostError(std::string("cannot lock the registry store in ") + vexRegistryRoot());
  }
  ~RegistryLock() { vexRegistryUnlock(token_); }
  RegistryLock(const RegistryLock&) = delete;
  RegistryLock& operator=(const RegistryLock&) = delete;

 private:
  int token_;
};

void setValue32(const char* keyPath, const char* valueName, uint32_t value) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                      &disposition) != ERROR_SUCCESS) {
    throw HostError(std::string("cannot open registry key ") + keyPath + " in " + vexRegistryRoot());
  }
  const LONG written = RegSetValueExA(key, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
  RegCloseKey(key);
  if (written != ERROR_SUCCESS) {
    throw HostError(std::string("cannot write registry value ") + keyPath + "\\" + valueName + " in " +
                    vexRegistryRoot());
  }
}

}  // namespace

Session::Session(VexPixelLayout layout) : layout_(layout) {
  if (vexCreateDirectDraw(layout, &directDraw_) != DD_OK) throw HostError("cannot create the DirectDraw object");
  DDSURFACEDESC desc{};
  desc.dwSize = kDDSurfaceDescVersionTag;
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  desc.dwWidth = kFrameWidth;
  desc.dwHeight = kFrameHeight;
  desc.ddsCaps.dwCaps = DDSCAPS_SYSTEMMEMORY;
  if (directDraw_->CreateSurface(&desc, &frame_, nullptr) != DD_OK) {
    directDraw_->Release();
    throw HostError("cannot create the frame surface");
  }
  pixels_ = vexSurfacePixels(frame_, nullptr, nullptr);
  windowScreen_ = vexOffscreenGlAvailable() != 0 ? 1 : 0;
  vexSetClockSource(&Session::readClock, this);
}

Session::~Session() {
  finish();
  chain_.clear();  // unload before the objects they were bound to go
  vexSetClockSource(nullptr, nullptr);
  frame_->Release();
  directDraw_->Release();
}

DWORD Session::readClock(void* self) { return static_cast<Session*>(self)->nowMs_; }

void Session::add(std::unique_ptr<ModuleLibrary> module) { chain_.push_back(std::move(module)); }

void Session::publishBinding() const {
  // The DirectDraw object in the four DD values, the frame surface in the two surface values, in the
  // order the modules read them.
  const uint32_t directDraw = vexHandleOf(directDraw_);
  const uint32_t surface = vexHandleOf(frame_);
  const uint32_t values[6] = {directDraw, directDraw, directDraw, directDraw, surface, surface};
  for (int i = 0; i < 6; ++i) setValue32(kDirectDrawKeyPath, kDirectDrawValueNames[i], values[i]);
  setValue32(kScreen2KeyPath, kWindowScreenValueName, static_cast<uint32_t>(windowScreen_));
}

ModuleAnswers Session::ask(const ModuleLibrary& module) const {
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

std::vector<ModuleAnswers> Session::query() {
  std::vector<ModuleAnswers> all;
  for (const auto& module : chain_) all.push_back(ask(*module));
  // A GL module's CheckDll reads the binding, so it comes after the binding is published.
  RegistryLock lock;
  publishBinding();
  for (size_t i = 0; i < chain_.size(); ++i) all[i].checkDll = chain_[i]->call(abi::kCheckDll);
  return all;
}

void Session::start() {
  generator_.clear();
  for (const auto& module : chain_) generator_.push_back(ask(*module).type == kGeneratorType);
  {
    // Another host of this user publishes its own objects in the same values: nobody may overwrite them
    // between our publishing and the last CeateDll reading them.
    RegistryLock lock;
    publishBinding();
    for (const auto& module : chain_) {
      if (module->call(abi::kCheckDll) == 0) {
        throw HostError("module " + module->name() + ": CheckDll answered 0: it cannot run on this host" +
                        (windowScreen_ == 0 ? " (no offscreen OpenGL here)" : ""));
      }
    }
    for (const auto& module : chain_) {
      if (module->call(abi::kCeateDll) != 1) {
        // A failed CeateDll is still paired with a ReleaseDll, which frees whatever it made before failing.
        module->call(abi::kReleaseDll);
        finish();
        throw HostError("module " + module->name() + ": CeateDll answered 0: the module could not be created");
      }
      ++created_;
    }
  }
  playing_ = true;
  for (const auto& module : chain_) module->call(abi::kStreamOutPlay);
}

void Session::renderFrame(uint32_t timestampMs, const ScriptedKey* keys, size_t keyCount) {
  nowMs_ = kClockStartMs + timestampMs;
  for (size_t k = 0; k < keyCount; ++k) {
    for (size_t i = 0; i < created_; ++i) chain_[i]->OnKeyTrigered(keys[k].code);
  }
  for (size_t i = 0; i < created_; ++i) {
    if (generator_[i]) {
      chain_[i]->GenerateOut(frame_);
    } else {
      chain_[i]->EffectOut(frame_);
    }
  }
}

void Session::finish() {
  if (playing_) {
    for (size_t i = 0; i < created_; ++i) chain_[i]->call(abi::kStreamOutStop);
    playing_ = false;
  }
  for (size_t i = 0; i < created_; ++i) chain_[i]->call(abi::kReleaseDll);
  created_ = 0;
}

}  // namespace vexfx::host
