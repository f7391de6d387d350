// Fault injection for tests: makes chosen platform calls fail so that every failure path is reachable.
#pragma once

#include "vexplatform/ddraw.h"

// The next `count` CreateSurface calls on this DirectDraw object fail with DDERR_OUTOFMEMORY.
VEX_API void vexFailNextCreateSurface(IDirectDraw* directDraw, int32_t count);
// The next `successes` CreateSurface calls on this object succeed, then the `count` after them fail (so a
// module's second surface can fail while its first is made).
VEX_API void vexFailCreateSurfaceAfter(IDirectDraw* directDraw, int32_t successes, int32_t count);
// The next `count` Lock calls on this surface fail with DDERR_SURFACEBUSY.
VEX_API void vexFailNextLock(IDirectDrawSurface* surface, int32_t count);
// The next `count` GetDC calls on this surface fail with DDERR_GENERIC.
VEX_API void vexFailNextGetDC(IDirectDrawSurface* surface, int32_t count);

// The live surfaces made through a DirectDraw object, oldest first (so a test can reach a module's own
// surfaces). Returns how many there are; writes at most `capacity` of them.
VEX_API int32_t vexListSurfaces(IDirectDraw* directDraw, IDirectDrawSurface** surfaces, int32_t capacity);

// The next `count` wglCreateContext calls fail (return null), as on a machine without GL.
VEX_API void vexFailNextGlContext(int32_t count);
// The bits per pixel that GetDeviceCaps(BITSPIXEL) reports for the stand-in screen (32 unless set; 0
// restores 32), so that the 8- and 16-bit screen paths can be exercised.
VEX_API void vexSetScreenBitsPerPixel(int32_t bits);

// Sets the object table's next handle, so a test can reach the wrap of its 32-bit counter.
VEX_API void vexSetNextObjectHandle(uint32_t next);
