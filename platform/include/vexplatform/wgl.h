// Offscreen OpenGL rendering contexts on memory DCs.
#pragma once

#include "vexplatform/gdi.h"

struct HGLRC__;
using HGLRC = HGLRC__*;

VEX_API HGLRC wglCreateContext(HDC dc);
// wglMakeCurrent(dc, ctx) binds the context; wglMakeCurrent(nullptr, nullptr) reads the picture back into
// the DIB selected into the DC it was bound with, and unbinds.
VEX_API BOOL wglMakeCurrent(HDC dc, HGLRC context);
VEX_API BOOL wglDeleteContext(HGLRC context);

// 1 when an offscreen GL context can be made on this machine (the host publishes it as WindowScreen).
VEX_API int32_t vexOffscreenGlAvailable();

// Why VEXFX_GL_DEVICE names no EGL device of this machine (then no offscreen GL context can be made), or
// "" when it names one or is not set. Looks for the devices on its first call.
VEX_API const char* vexGlDeviceProblem();
