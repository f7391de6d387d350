#include <cstdint>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_set>

#include "internal/dib.h"
#include "internal/gdi_objects.h"
#include "vexplatform/objects.h"

namespace vex::gdi {

namespace {
std::mutex liveMutex;
std::unordered_set<const void*>& liveObjects() {
  static auto* objects = new std::unordered_set<const void*>();
  return *objects;
}
std::unordered_set<const void*>& liveDCs() {
  static auto* dcs = new std::unordered_set<const void*>();
  return *dcs;
}
}  // namespace

namespace {

// An HDC is the DC's object-table handle, not its address: handles are never reused, so an HDC kept after
// its DC went away (a surface released with its DC still out, a deleted memory DC) resolves to nothing
// instead of to whatever DC was made next at the same address.
HDC trackDC(DeviceContext* dc) {
  const uint32_t handle = vexRegisterObject(dc, VEX_OBJECT_DC);
  if (handle == 0) return nullptr;
  std::lock_guard<std::mutex> lock(liveMutex);
  liveDCs().insert(dc);
  return reinterpret_cast<HDC>(static_cast<uintptr_t>(handle));
}

void untrackDC(DeviceContext* dc) {
  vexUnregisterObject(vexHandleOf(dc));
  std::lock_guard<std::mutex> lock(liveMutex);
  liveDCs().erase(dc);
}

// The one stand-in screen DC; GetDC(nullptr) hands it out and ReleaseDC takes it back.
HDC screenDC() {
  static const HDC screen = trackDC(new DeviceContext(DeviceContext::Kind::Screen));
  return screen;
}

}  // namespace

// HGDIOBJ, HFONT and HBITMAP are object-table handles for the same reason as HDC: a font or bitmap handle
// kept after DeleteObject must not name the next object made at the same address.
HGDIOBJ trackObject(GdiObject* object) {
  const uint32_t handle = vexRegisterObject(object, VEX_OBJECT_GDI);
  if (handle == 0) return nullptr;
  std::lock_guard<std::mutex> lock(liveMutex);
  liveObjects().insert(object);
  return reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(handle));
}

void untrackObject(GdiObject* object) {
  vexUnregisterObject(vexHandleOf(object));
  std::lock_guard<std::mutex> lock(liveMutex);
  liveObjects().erase(object);
}

HGDIOBJ handleOf(const GdiObject* object) {
  return object == nullptr ? nullptr : reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(vexHandleOf(object)));
}

GdiObject* asObject(const void* handle) {
  const auto value = reinterpret_cast<uintptr_t>(handle);
  if (value == 0 || value > UINT32_MAX) return nullptr;
  return static_cast<GdiObject*>(vexResolveObject(static_cast<uint32_t>(value), VEX_OBJECT_GDI));
}

DeviceContext* asDC(HDC dc) {
  const auto value = reinterpret_cast<uintptr_t>(dc);
  if (value == 0 || value > UINT32_MAX) return nullptr;
  screenDC();
  return static_cast<DeviceContext*>(vexResolveObject(static_cast<uint32_t>(value), VEX_OBJECT_DC));
}

HDC makeSurfaceDC(Surface* surface) {
  auto* dc = new (std::nothrow) DeviceContext(DeviceContext::Kind::Surface);
  if (dc == nullptr) return nullptr;
  dc->surface = surface;
  HDC handle = trackDC(dc);
  if (handle == nullptr) delete dc;
  return handle;
}

void deleteSurfaceDC(HDC handle) {
  DeviceContext* dc = asDC(handle);
  if (dc == nullptr || dc->kind != DeviceContext::Kind::Surface) return;
  untrackDC(dc);
  delete dc;
}

}  // namespace vex::gdi

using vex::gdi::asDC;
using vex::gdi::DeviceContext;

HRESULT vex::Surface::GetDC(HDC* dc) {
  if (dc == nullptr) return DDERR_INVALIDPARAMS;
  *dc = nullptr;
  if (busy()) return locked_ ? DDERR_SURFACEBUSY : DDERR_DCALREADYCREATED;
  for (int32_t pending = failGetDCs.load(); pending > 0;) {
    if (failGetDCs.compare_exchange_weak(pending, pending - 1)) return DDERR_GENERIC;
  }
  HDC made = vex::gdi::makeSurfaceDC(this);
  if (made == nullptr) return DDERR_OUTOFMEMORY;
  dcOut_ = true;
  dc_ = made;
  *dc = made;
  return DD_OK;
}

HRESULT vex::Surface::ReleaseDC(HDC dc) {
  if (!dcOut_ || dc != dc_) return DDERR_NODC;
  vex::gdi::deleteSurfaceDC(dc);
  dcOut_ = false;
  dc_ = nullptr;
  return DD_OK;
}

VEX_API HDC GetDC(HWND window) {
  if (window != nullptr) return nullptr;  // there are no windows: only the screen
  return vex::gdi::screenDC();
}

VEX_API int ReleaseDC(HWND /*window*/, HDC dc) {
  DeviceContext* context = asDC(dc);
  return (context != nullptr && context->kind == DeviceContext::Kind::Screen) ? 1 : 0;
}

VEX_API HDC CreateCompatibleDC(HDC dc) {
  if (dc != nullptr && asDC(dc) == nullptr) return nullptr;
  auto* made = new (std::nothrow) DeviceContext(DeviceContext::Kind::Memory);
  if (made == nullptr) return nullptr;
  HDC handle = vex::gdi::trackDC(made);
  if (handle == nullptr) delete made;
  return handle;
}

VEX_API BOOL DeleteDC(HDC dc) {
  DeviceContext* context = asDC(dc);
  if (context == nullptr || context->kind != DeviceContext::Kind::Memory) return 0;
  vex::gdi::untrackDC(context);
  delete context;
  return 1;
}

VEX_API HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  DeviceContext* context = asDC(dc);
  vex::gdi::GdiObject* selected = vex::gdi::asObject(object);
  if (context == nullptr || selected == nullptr) return nullptr;
  vex::gdi::GdiObject* previous = nullptr;
  {
    // DeleteObject, on any thread, reads every live DC's slots under this lock.
    std::lock_guard<std::mutex> lock(vex::gdi::liveMutex);
    vex::gdi::GdiObject*& slot =
        selected->kind == vex::gdi::GdiObject::Kind::Font ? context->selectedFont : context->selectedBitmap;
    previous = slot;
    slot = selected;
  }
  return vex::gdi::handleOf(previous);
}

VEX_API int SetBkMode(HDC dc, int mode) {
  DeviceContext* context = asDC(dc);
  if (context == nullptr || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  const int previous = context->backgroundMode;
  context->backgroundMode = mode;
  return previous;
}

VEX_API COLORREF SetBkColor(HDC dc, COLORREF colour) {
  DeviceContext* context = asDC(dc);
  if (context == nullptr) return CLR_INVALID;
  const COLORREF previous = context->backgroundColour;
  context->backgroundColour = colour & 0x00FFFFFF;
  return previous;
}

VEX_API COLORREF SetTextColor(HDC dc, COLORREF colour) {
  DeviceContext* context = asDC(dc);
  if (context == nullptr) return CLR_INVALID;
  const COLORREF previous = context->textColour;
  context->textColour = colour & 0x00FFFFFF;
  return previous;
}

VEX_API UINT SetTextAlign(HDC dc, UINT align) {
  DeviceContext* context = asDC(dc);
  if (context == nullptr) return GDI_ERROR;
  const UINT previous = context->textAlign;
  context->textAlign = align;
  return previous;
}

VEX_API BOOL GdiFlush() {
  const std::thread::id self = std::this_thread::get_id();
  std::lock_guard<std::mutex> lock(vex::gdi::liveMutex);
  for (const void* live : vex::gdi::liveObjects()) {
    auto* object = static_cast<vex::gdi::GdiObject*>(const_cast<void*>(live));
    if (object->kind != vex::gdi::GdiObject::Kind::Bitmap) continue;
    auto* dib = static_cast<vex::gdi::DibSection*>(object);
    if (dib->heldBy.load(std::memory_order_relaxed) == self && dib->heldAsRgba) vex::gdi::settleHeldRgba(*dib);
  }
  return 1;
}

VEX_API BOOL DeleteObject(HGDIOBJ object) {
  vex::gdi::GdiObject* doomed = vex::gdi::asObject(object);
  if (doomed == nullptr) return 0;
  {
    // As GDI does, an object still selected into a DC is not deleted.
    std::lock_guard<std::mutex> lock(vex::gdi::liveMutex);
    for (const void* live : vex::gdi::liveDCs()) {
      const auto* dc = static_cast<const DeviceContext*>(live);
      if (dc->selectedFont == doomed || dc->selectedBitmap == doomed) return 0;
    }
  }
  vex::gdi::untrackObject(doomed);
  delete doomed;
  return 1;
}
