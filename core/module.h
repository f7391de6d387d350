// What a module supplies to the shared entry points: a constant descriptor and its live operations.
//
// entry_points.cpp defines the seventeen exported functions once for every module; the constant answers
// (type, version, capability, the no-op entry points) come from the descriptor, the live ones call the
// module's operations.
#pragma once

#include <cstdint>

#include "core/module_abi.h"
#include "vexplatform/ddraw.h"

namespace vexfx {

enum class PluginType : int32_t { Effect = abi::kTypeEffect, Generator = abi::kTypeGenerator };

// CheckDll: 1 always, or (GL modules) 1 only when the binding with the screen2 key succeeds and
// WindowScreen is nonzero.
enum class CheckDllVariant { AlwaysOne, BindingAndWindowScreen };

enum class ArrowKey { Up, Down };

struct ModuleDescriptor {
  const char* displayName;  // static storage; its address is handed to the host
  PluginType type;
  int32_t capabilitySurfaceSize;
  CheckDllVariant checkDll;
  int32_t streamOutPlayResult;

  int32_t (*ceateDll)();                     // 1 on success, 0 on failure
  void (*releaseDll)();                      // ReleaseDll always answers 1
  int32_t (*frameOut)(FrameSurface* frame);  // EffectOut or GenerateOut, by type
  void (*arrowKey)(ArrowKey key);            // null: keys change nothing
  void (*streamOutPlay)();                   // null: nothing to do
  void (*streamOutStop)();                   // null: nothing to do
  // Called after arrowKey with the low byte of every key code, arrows and others alike (null: nothing):
  // some modules copy the chosen value on any key.
  void (*anyKey)(uint8_t code) = nullptr;
};

// Defined by each module.
extern const ModuleDescriptor moduleDescriptor;

using abi::kKeyCodeDown;
using abi::kKeyCodeUp;

}  // namespace vexfx
