// The objects behind GDI handles, shared by the DC, text, bitmap and GL backends.
#pragma once

#include <cstdint>

#include "internal/surface.h"
#include "vexplatform/gdi.h"

namespace vex::gdi {

// A font or a bitmap: what HGDIOBJ, HFONT and HBITMAP name. Backends derive their own objects from it and
// register them with trackObject, whose object-table handle is what the caller gets.
struct GdiObject {
  enum class Kind { Font, Bitmap };
  explicit GdiObject(Kind k) : kind(k) {}
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;
  virtual ~GdiObject() = default;
  const Kind kind;
};

struct DeviceContext {
  enum class Kind { Screen, Memory, Surface };
  explicit DeviceContext(Kind k) : kind(k) {}
  const Kind kind;
  Surface* surface = nullptr;           // Kind::Surface: the surface it draws into
  GdiObject* selectedBitmap = nullptr;  // Kind::Memory: the bitmap it draws into
  GdiObject* selectedFont = nullptr;
  int backgroundMode = OPAQUE;
  COLORREF backgroundColour = 0x00FFFFFF;
  COLORREF textColour = 0x00000000;
  UINT textAlign = TA_LEFT | TA_TOP;
  int pixelFormat = 0;        // set by SetPixelFormat
  void* glContext = nullptr;  // the GL context bound through this DC, if any
};

// Registers an object and returns its handle (null if the table is full).
HGDIOBJ trackObject(GdiObject* object);
void untrackObject(GdiObject* object);
// The handle of a tracked object; null for null.
HGDIOBJ handleOf(const GdiObject* object);
// The object behind a handle, or null if the handle is not a live object of ours.
GdiObject* asObject(const void* handle);
DeviceContext* asDC(HDC dc);

HDC makeSurfaceDC(Surface* surface);
void deleteSurfaceDC(HDC dc);

}  // namespace vex::gdi
