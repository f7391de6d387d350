// The process-wide object table: 32-bit handles for objects that must be published where a 64-bit
// pointer does not fit (the registry's 4-byte values).
//
// Handles are nonzero, not reused until the 32-bit counter comes round (and never while still held), and
// start from a random base, so a value left behind by another process almost never resolves. An unknown
// or stale handle resolves to null.
#pragma once

#include "vexplatform/types.h"

enum VexObjectKind : int32_t {
  VEX_OBJECT_DIRECTDRAW = 1,
  VEX_OBJECT_SURFACE = 2,
  VEX_OBJECT_REGISTRY_KEY = 3,  // an open HKEY of the registry store
  VEX_OBJECT_DC = 4,            // a live HDC
  VEX_OBJECT_GDI = 5,           // a live HGDIOBJ: a font or a bitmap
  VEX_OBJECT_GL_CONTEXT = 6,    // a live HGLRC
};

VEX_API uint32_t vexRegisterObject(void* object, VexObjectKind kind);
VEX_API void vexUnregisterObject(uint32_t handle);
// Null when the handle is unknown, was unregistered, or names an object of another kind.
VEX_API void* vexResolveObject(uint32_t handle, VexObjectKind kind);
// The handle of a registered object (0 if it has none).
VEX_API uint32_t vexHandleOf(const void* object);
