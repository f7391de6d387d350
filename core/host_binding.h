// The binding to the host's objects, published in the shared registry key, and the module's work surface.
//
// The host publishes 32-bit handles from the platform's object table where it once published raw
// pointers; settleSurfaceDirectDraw resolves CommandDD2 through that table, so a stale or foreign value
// resolves to null instead of being called through.
#pragma once

#include <cstdint>

#include "core/module_abi.h"
#include "core/module_state.h"
#include "vexplatform/ddraw.h"

namespace vexfx {

inline constexpr const char* kDirectDrawKeyPath = "Software\\ORVELLO\\vexaline\\DD";
inline constexpr const char* kScreen2KeyPath = "Software\\ORVELLO\\vexaline\\screen2";
// The order in which the binding reads them is part of the binding.
inline constexpr const char* kDirectDrawValueNames[6] = {"CommandDD", "CommandDD2",     "ScreenDD",
                                                         "ScreenDD2", "CommandSurface", "PartsSurface"};
inline constexpr const char* kWindowScreenValueName = "WindowScreen";

// The WorkSurface has the frame's size.
constexpr DWORD kWorkSurfaceWidth = abi::kFrameWidth;
constexpr DWORD kWorkSurfaceHeight = abi::kFrameHeight;

struct HostBinding {
  uint32_t CommandDD = 0;
  uint32_t CommandDD2 = 0;  // the only published value the modules use: the host's IDirectDraw
  uint32_t ScreenDD = 0;
  uint32_t ScreenDD2 = 0;
  uint32_t CommandSurface = 0;
  uint32_t PartsSurface = 0;
  uint32_t WindowScreen = 0;                 // GL modules: nonzero when the host offers an offscreen GL screen
  IDirectDraw* surfaceDirectDraw = nullptr;  // settled once from CommandDD2, then kept for the whole load
};

// Module-wide, zero at load. The WorkSurface is released by releaseWorkSurface, and at unload if still held.
extern HostBinding hostBinding;
extern SurfaceState WorkSurface;

enum class BindingVariant { DirectDrawKey, WithWindowScreen };

// 1 when the shared key existed (and, WithWindowScreen, the screen2 key existed and WindowScreen was
// read), else 0. A missing key is left behind empty.
int32_t readHostBinding(BindingVariant variant = BindingVariant::DirectDrawKey);

// The settled DirectDraw object, or null if no CommandDD2 ever resolved.
IDirectDraw* settleSurfaceDirectDraw();

// Creates a width x height system-memory surface through surfaceDirectDraw into *surface.
HRESULT createSystemMemorySurface(DWORD width, DWORD height, IDirectDrawSurface** surface);
// Creates the 320 x 240 WorkSurface, releasing the one a CeateDll without ReleaseDll left first; returns
// the creation's result code.
HRESULT createWorkSurface();
void releaseWorkSurface();

// readHostBinding (the DD key only), settleSurfaceDirectDraw and createWorkSurface: the CeateDll of a
// module that needs nothing else. 1 when the WorkSurface was made; 0 without a DirectDraw object or
// when the creation failed.
int32_t bindWithWorkSurface();

// Fills the whole surface with the pixel value 0, black in either layout.
void fillBlack(IDirectDrawSurface* surface);

}  // namespace vexfx
