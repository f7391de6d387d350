// The binding to the host's objects, published in the shared registry key, and the module's work surface.
//
// The host publishes 32-bit handles from the platform's object table where it once published raw
// pointers; settleSurfaceDirectDraw resolves CommandDD2 through that table, so a stale or foreign value
// resolves to null instead of being called through. The module keeps the handle it settled on, never
// the pointer, and resolves it again at every use.
#pragma once

#include <cstdint>

#include "core/module_abi.h"
#include "core/module_state.h"
#include "vexplatform/ddraw.h"

namespace vexfx {

using abi::kDirectDrawKeyPath;
using abi::kDirectDrawValueNames;
using abi::kScreen2KeyPath;
using abi::kWindowScreenValueName;

constexpr DWORD kWorkSurfaceWidth = abi::kFrameWidth;
constexpr DWORD kWorkSurfaceHeight = abi::kFrameHeight;

struct HostBinding {
  uint32_t CommandDD = 0;
  uint32_t CommandDD2 = 0;  // the only published value the modules use: the host's IDirectDraw
  uint32_t ScreenDD = 0;
  uint32_t ScreenDD2 = 0;
  uint32_t CommandSurface = 0;
  uint32_t PartsSurface = 0;
  uint32_t WindowScreen = 0;  // GL modules: nonzero when the host offers an offscreen GL screen
  // The handle of the DirectDraw object the module creates its surfaces through: settled from CommandDD2
  // and kept while that object lives (see settleSurfaceDirectDraw).
  uint32_t surfaceDirectDraw = 0;
};

// Module-wide, zero at load. The WorkSurface is released by releaseWorkSurface, and at unload if still held.
extern HostBinding hostBinding;
extern SurfaceState WorkSurface;

enum class BindingVariant { DirectDrawKey, WithWindowScreen };

// 1 when the shared key existed (and, WithWindowScreen, the screen2 key existed and WindowScreen was
// read), else 0. A missing key is left behind empty.
int32_t readHostBinding(BindingVariant variant = BindingVariant::DirectDrawKey);

// The settled DirectDraw object, resolved anew: the first live object CommandDD2 named, for as long as it
// lives; once the host has released it, the object CommandDD2 names now. Null when neither is live.
IDirectDraw* settleSurfaceDirectDraw();
// The settled object as it resolves now, without settling anew (null once the host has released it).
IDirectDraw* surfaceDirectDraw();

// Creates a width x height system-memory surface through the settled object into *surface.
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
