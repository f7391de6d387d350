// The seventeen entry points as a host sees them: names and signatures on 64-bit Linux. Shared by the
// vexfx host and the test host so that both bind exactly the same table.
#pragma once

#include <cstddef>
#include <cstdint>

class IDirectDrawSurface;

namespace vexfx::abi {

using GetPluginNameFn = int32_t (*)(char** name, uint32_t* length);
using NoArgumentFn = int32_t (*)();
using FrameFn = int32_t (*)(IDirectDrawSurface* frame);
using KeyFn = int32_t (*)(int32_t key);

// In the order the table below lists them.
enum EntryPoint : int {
  kGetPluginName,
  kGetPluginType,
  kGetPluginVersion,
  kGetCapabilitySurfaceSize,
  kCheckDll,
  kCeateDll,
  kReleaseDll,
  kEffectOut,
  kGenerateOut,
  kCompositionOut,
  kOnKeyTrigered,
  kOnKeyUntrigered,
  kOnForcus,
  kOnUnforcus,
  kStreamOutPlay,
  kStreamOutPause,
  kStreamOutStop,
  kEntryPointCount
};

inline constexpr const char* kEntryPointNames[kEntryPointCount] = {
    "GetPluginName", "GetPluginType",  "GetPluginVersion", "GetCapabilitySurfaceSize",
    "CheckDll",      "CeateDll",       "ReleaseDll",       "EffectOut",
    "GenerateOut",   "CompositionOut", "OnKeyTrigered",    "OnKeyUntrigered",
    "OnForcus",      "OnUnforcus",     "StreamOutPlay",    "StreamOutPause",
    "StreamOutStop"};

// The host's frame: 320 x 240 pixels of 16 bits, rows packed. Every size the modules, their work surfaces,
// the GL renderer and the hosts derive from the frame comes from here.
inline constexpr uint32_t kFrameWidth = 320;
inline constexpr uint32_t kFrameHeight = 240;

inline constexpr const char* kThumbnailSymbol = "BITMAP_THUMBNAIL";
inline constexpr size_t kThumbnailBytes = 284;
inline constexpr int kThumbnailWidth = 20;
inline constexpr int kThumbnailHeight = 15;

}  // namespace vexfx::abi
