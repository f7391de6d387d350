// The seventeen exported entry points, written once for every module.
#include <dlfcn.h>

#include <cstring>

#include "core/host_binding.h"
#include "core/module.h"

#define VEX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The module's own instance handle, kept at load as the modules always have; nothing reads it.
[[maybe_unused]] void* instanceHandle = nullptr;

__attribute__((constructor)) void onProcessAttach() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&onProcessAttach), &info) != 0) instanceHandle = info.dli_fbase;
}

constexpr int32_t kPluginVersion = 2;
constexpr uint32_t kMaxNameBytes = 128;

const vexfx::ModuleDescriptor& module() { return vexfx::moduleDescriptor; }

}  // namespace

VEX_EXPORT int32_t GetPluginName(char** name, uint32_t* length) {
  const char* displayName = module().displayName;
  const auto bytes = static_cast<uint32_t>(std::strlen(displayName) + 1);
  if (name != nullptr) *name = const_cast<char*>(displayName);
  if (length != nullptr) *length = bytes;
  return bytes < kMaxNameBytes ? 1 : 0;
}

VEX_EXPORT int32_t GetPluginType() { return static_cast<int32_t>(module().type); }
VEX_EXPORT int32_t GetPluginVersion() { return kPluginVersion; }
VEX_EXPORT int32_t GetCapabilitySurfaceSize() { return module().capabilitySurfaceSize; }

VEX_EXPORT int32_t CheckDll() {
  if (module().checkDll == vexfx::CheckDllVariant::AlwaysOne) return 1;
  const int32_t bound = vexfx::readHostBinding(vexfx::BindingVariant::WithWindowScreen);
  return (bound != 0 && vexfx::hostBinding.WindowScreen != 0) ? 1 : 0;
}

VEX_EXPORT int32_t CeateDll() { return module().ceateDll(); }

VEX_EXPORT int32_t ReleaseDll() {
  module().releaseDll();
  return 1;
}

VEX_EXPORT int32_t EffectOut(FrameSurface* frame) {
  return module().type == vexfx::PluginType::Effect ? module().frameOut(frame) : 0;
}

VEX_EXPORT int32_t GenerateOut(FrameSurface* frame) {
  return module().type == vexfx::PluginType::Generator ? module().frameOut(frame) : 0;
}

VEX_EXPORT int32_t CompositionOut() { return 0; }

VEX_EXPORT int32_t OnKeyTrigered(int32_t key) {
  const auto code = static_cast<uint8_t>(key & 0xFF);
  if (module().arrowKey != nullptr) {
    if (code == vexfx::kKeyCodeUp) module().arrowKey(vexfx::ArrowKey::Up);
    if (code == vexfx::kKeyCodeDown) module().arrowKey(vexfx::ArrowKey::Down);
  }
  if (module().anyKey != nullptr) module().anyKey(code);
  return 1;
}

VEX_EXPORT int32_t OnKeyUntrigered() { return 1; }
VEX_EXPORT int32_t OnForcus() { return 1; }
VEX_EXPORT int32_t OnUnforcus() { return 1; }

VEX_EXPORT int32_t StreamOutPlay() {
  if (module().streamOutPlay != nullptr) module().streamOutPlay();
  return module().streamOutPlayResult;
}

VEX_EXPORT int32_t StreamOutPause() { return 0; }

VEX_EXPORT int32_t StreamOutStop() {
  if (module().streamOutStop != nullptr) module().streamOutStop();
  return 0;
}
