// What a host and a module agree on: the seventeen entry points (names and signatures on 64-bit Linux),
// the frame size, the key codes and where the host publishes its objects. The one place these live: the
// engine's loader binds this table, the modules' own headers take their constants from here.
#pragma once

#include <cstddef>
#include <cstdint>

class IDirectDrawSurface;

// The host's surface holding the current frame, 320 x 240 pixels of 16 bits: the one argument of EffectOut
// and GenerateOut.
using FrameSurface = IDirectDrawSurface;

namespace vexfx::abi {

using GetPluginNameFn = int32_t (*)(char** name, uint32_t* length);
using NoArgumentFn = int32_t (*)();
using FrameFn = int32_t (*)(FrameSurface* frame);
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

// The host's frame, and every module's WorkSurface.
inline constexpr uint32_t kFrameWidth = 320;
inline constexpr uint32_t kFrameHeight = 240;

// GetPluginType's answers.
inline constexpr int32_t kTypeEffect = 2;
inline constexpr int32_t kTypeGenerator = 3;

// The scan codes a host forwards to OnKeyTrigered; only the low byte counts, so 456 is 200.
inline constexpr uint8_t kKeyCodeUp = 200;
inline constexpr uint8_t kKeyCodeDown = 208;

// The registry keys under HKEY_CURRENT_USER where the host publishes its objects. The order in which
// the binding reads the DD values is part of the binding.
inline constexpr const char* kDirectDrawKeyPath = "Software\\ORVELLO\\vexaline\\DD";
inline constexpr const char* kScreen2KeyPath = "Software\\ORVELLO\\vexaline\\screen2";
inline constexpr const char* kDirectDrawValueNames[6] = {"CommandDD", "CommandDD2",     "ScreenDD",
                                                         "ScreenDD2", "CommandSurface", "PartsSurface"};
inline constexpr const char* kWindowScreenValueName = "WindowScreen";

inline constexpr const char* kThumbnailSymbol = "BITMAP_THUMBNAIL";
inline constexpr size_t kThumbnailBytes = 284;
inline constexpr int kThumbnailWidth = 20;
inline constexpr int kThumbnailHeight = 15;

}  // namespace vexfx::abi
