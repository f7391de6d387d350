#include "core/host_binding.h"

#include "vexplatform/objects.h"
#include "vexplatform/registry.h"

namespace vexfx {

HostBinding hostBinding;
SurfaceState WorkSurface;

namespace {

// Opens a key of the host's; false (with the key closed) when it could not be opened or did not exist.
bool openExistingKey(const char* path, HKEY* key) {
  DWORD disposition = 0;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, key,
                      &disposition) != ERROR_SUCCESS) {
    return false;
  }
  if (disposition != REG_OPENED_EXISTING_KEY) {
    RegCloseKey(*key);
    return false;
  }
  return true;
}

// Reads a value as exactly 4 raw bytes; the variable keeps its old content unless the read succeeds.
// The size is set anew for every read because a failed read reports the value's real size through it.
LONG readFourBytes(HKEY key, const char* name, uint32_t* variable) {
  DWORD type = 0;
  DWORD size = sizeof(uint32_t);
  uint32_t value = *variable;
  const LONG result = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  if (result != ERROR_SUCCESS) return result;
  // A shorter value is not one of the host's 4-byte values: it counts as a failed read, like a longer one.
  if (size != sizeof(uint32_t)) return ERROR_INVALID_DATA;
  *variable = value;
  return ERROR_SUCCESS;
}

}  // namespace

int32_t readHostBinding(BindingVariant variant) {
  HKEY key = nullptr;
  if (!openExistingKey(kDirectDrawKeyPath, &key)) return 0;
  uint32_t* variables[6] = {&hostBinding.CommandDD, &hostBinding.CommandDD2,     &hostBinding.ScreenDD,
                            &hostBinding.ScreenDD2, &hostBinding.CommandSurface, &hostBinding.PartsSurface};
  for (int i = 0; i < 6; ++i) readFourBytes(key, kDirectDrawValueNames[i], variables[i]);
  RegCloseKey(key);
  if (variant == BindingVariant::DirectDrawKey) return 1;

  if (!openExistingKey(kScreen2KeyPath, &key)) return 0;
  const LONG read = readFourBytes(key, kWindowScreenValueName, &hostBinding.WindowScreen);
  RegCloseKey(key);
  return read == ERROR_SUCCESS ? 1 : 0;
}

IDirectDraw* surfaceDirectDraw() {
  return static_cast<IDirectDraw*>(vexResolveObject(hostBinding.surfaceDirectDraw, VEX_OBJECT_DIRECTDRAW));
}

IDirectDraw* settleSurfaceDirectDraw() {
  if (IDirectDraw* settled = surfaceDirectDraw()) return settled;
  // The module once settled for its whole load on the first object it found. Calling that object after
  // the host has released it would call freed memory, and its surfaces went with it, so a settled object
  // that no longer resolves is given up and the module settles on what the host publishes now (nothing
  // live published: null, and CeateDll fails as without a binding). While the settled object lives, a
  // newer CommandDD2 is ignored, as it always was.
  hostBinding.surfaceDirectDraw = 0;
  if (hostBinding.CommandDD2 != 0 && vexResolveObject(hostBinding.CommandDD2, VEX_OBJECT_DIRECTDRAW) != nullptr) {
    hostBinding.surfaceDirectDraw = hostBinding.CommandDD2;
  }
  return surfaceDirectDraw();
}

HRESULT createSystemMemorySurface(DWORD width, DWORD height, IDirectDrawSurface** surface) {
  IDirectDraw* directDraw = surfaceDirectDraw();
  if (directDraw == nullptr) return DDERR_INVALIDPARAMS;
  DDSURFACEDESC desc = vexSystemMemorySurfaceDesc(width, height);
  return directDraw->CreateSurface(&desc, surface, nullptr);
}

HRESULT createWorkSurface() {
  // The host pairs every CeateDll with a ReleaseDll, but one that calls CeateDll twice must not leak the
  // first WorkSurface: every module releases the one it holds before it makes the next.
  releaseWorkSurface();
  IDirectDrawSurface* made = nullptr;
  const HRESULT result = createSystemMemorySurface(kWorkSurfaceWidth, kWorkSurfaceHeight, &made);
  WorkSurface.adopt(made);  // null when the creation failed
  return result;
}

void releaseWorkSurface() { WorkSurface.reset(); }

int32_t bindWithWorkSurface() {
  readHostBinding();
  if (settleSurfaceDirectDraw() == nullptr) return 0;
  return createWorkSurface() == DD_OK ? 1 : 0;
}

void fillBlack(IDirectDrawSurface* surface) {
  DDBLTFX fill{};
  fill.dwSize = kDDBltFxVersionTag;
  fill.dwFillColor = 0;
  surface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fill);
}

}  // namespace vexfx
