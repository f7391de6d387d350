// Surfaces: the DirectDraw subset that the modules and the host use.
//
// Surfaces live in system memory, hold 16-bit pixels with packed rows (pitch = 2 x width) and take the
// 16-bit layout (RGB565 or RGB555) of the DirectDraw object that made them. The interfaces are abstract
// classes with pure virtual methods only, so a module calls the host's objects through their vtables.
#pragma once

#include "vexplatform/types.h"

// ---- result codes -------------------------------------------------------------------------------
constexpr HRESULT DD_OK = 0;
constexpr HRESULT DDERR_GENERIC = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT DDERR_INVALIDPARAMS = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DDERR_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT DDERR_INVALIDRECT = static_cast<HRESULT>(0x88760096u);
constexpr HRESULT DDERR_SURFACEBUSY = static_cast<HRESULT>(0x887601AEu);
constexpr HRESULT DDERR_NOTLOCKED = static_cast<HRESULT>(0x887601CCu);
constexpr HRESULT DDERR_DCALREADYCREATED = static_cast<HRESULT>(0x8876026Cu);
constexpr HRESULT DDERR_NODC = static_cast<HRESULT>(0x88760250u);
constexpr HRESULT DDERR_UNSUPPORTED = static_cast<HRESULT>(0x80004001u);

// ---- DDSURFACEDESC ------------------------------------------------------------------------------
// The modules set dwSize to 108, the size the structure had on 32-bit Windows. Our structure is larger
// (lpSurface is a 64-bit pointer), so 108 is accepted as its version tag, as is sizeof(DDSURFACEDESC).
constexpr DWORD kDDSurfaceDescVersionTag = 108;
constexpr DWORD kDDBltFxVersionTag = 100;

constexpr DWORD DDSD_CAPS = 0x00000001;
constexpr DWORD DDSD_HEIGHT = 0x00000002;
constexpr DWORD DDSD_WIDTH = 0x00000004;
constexpr DWORD DDSD_PITCH = 0x00000008;
constexpr DWORD DDSD_PIXELFORMAT = 0x00001000;
constexpr DWORD DDSD_LPSURFACE = 0x00000800;

constexpr DWORD DDSCAPS_SYSTEMMEMORY = 0x00000800;
constexpr DWORD DDSCAPS_OFFSCREENPLAIN = 0x00000040;

constexpr DWORD DDPF_RGB = 0x00000040;

constexpr DWORD DDLOCK_WAIT = 0x00000001;  // accepted and ignored: nothing here ever waits

constexpr DWORD DDBLT_COLORFILL = 0x00000400;
constexpr DWORD DDBLT_WAIT = 0x01000000;

struct DDCOLORKEY {
  DWORD dwColorSpaceLowValue;
  DWORD dwColorSpaceHighValue;
};

struct DDPIXELFORMAT {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwFourCC;
  DWORD dwRGBBitCount;
  DWORD dwRBitMask;
  DWORD dwGBitMask;
  DWORD dwBBitMask;
  DWORD dwRGBAlphaBitMask;
};

struct DDSCAPS {
  DWORD dwCaps;
};

struct DDSURFACEDESC {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwHeight;
  DWORD dwWidth;
  LONG lPitch;
  DWORD dwBackBufferCount;
  DWORD dwRefreshRate;
  DWORD dwAlphaBitDepth;
  DWORD dwReserved;
  void* lpSurface;
  DDCOLORKEY ddckCKDestOverlay;
  DDCOLORKEY ddckCKDestBlt;
  DDCOLORKEY ddckCKSrcOverlay;
  DDCOLORKEY ddckCKSrcBlt;
  DDPIXELFORMAT ddpfPixelFormat;
  DDSCAPS ddsCaps;
};

struct DDBLTFX {
  DWORD dwSize;
  DWORD dwDDFX;
  DWORD dwROP;
  DWORD dwDDROP;
  DWORD dwRotationAngle;
  DWORD dwZBufferOpCode;
  DWORD dwZBufferLow;
  DWORD dwZBufferHigh;
  DWORD dwZBufferBaseDest;
  DWORD dwZDestConstBitDepth;
  DWORD dwZDestConst;
  DWORD dwZSrcConstBitDepth;
  DWORD dwZSrcConst;
  DWORD dwAlphaEdgeBlendBitDepth;
  DWORD dwAlphaEdgeBlend;
  DWORD dwReserved;
  DWORD dwAlphaDestConstBitDepth;
  DWORD dwAlphaDestConst;
  DWORD dwAlphaSrcConstBitDepth;
  DWORD dwAlphaSrcConst;
  DWORD dwFillColor;
  DDCOLORKEY ddckDestColorkey;
  DDCOLORKEY ddckSrcColorkey;
};

struct HDC__;
using HDC = HDC__*;

class IDirectDrawSurface {
 public:
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  // rect must be null (whole surface); desc->dwSize must be 108 or sizeof(DDSURFACEDESC). Fails at once,
  // without waiting, while the surface is locked or a DC is out.
  virtual HRESULT Lock(RECT* rect, DDSURFACEDESC* desc, DWORD flags, void* event) = 0;
  virtual HRESULT Unlock(void* rect) = 0;
  // Copy (src given): srcRect scaled into dstRect by point sampling; null rectangles mean the whole
  // surface; src may be this surface, rectangles may overlap. Fill (DDBLT_COLORFILL): fx->dwFillColor.
  virtual HRESULT Blt(RECT* dstRect, IDirectDrawSurface* src, RECT* srcRect, DWORD flags, DDBLTFX* fx) = 0;
  virtual HRESULT GetDC(HDC* dc) = 0;
  virtual HRESULT ReleaseDC(HDC dc) = 0;

 protected:
  ~IDirectDrawSurface() = default;
};

class IDirectDraw {
 public:
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  virtual HRESULT CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** surface, void* outer) = 0;

 protected:
  ~IDirectDraw() = default;
};

// ---- host side ----------------------------------------------------------------------------------
enum VexPixelLayout : int32_t {
  VEX_RGB565 = 0,
  VEX_RGB555 = 1,
};

// The description CreateSurface takes for a width x height system-memory surface, as the modules fill
// theirs in; the host and the tests make their surfaces from it too.
inline DDSURFACEDESC vexSystemMemorySurfaceDesc(DWORD width, DWORD height) {
  DDSURFACEDESC desc{};
  desc.dwSize = kDDSurfaceDescVersionTag;
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  desc.dwWidth = width;
  desc.dwHeight = height;
  desc.ddsCaps.dwCaps = DDSCAPS_SYSTEMMEMORY;
  return desc;
}

// Makes a DirectDraw object whose surfaces use the given 16-bit layout. The caller owns one reference.
VEX_API HRESULT vexCreateDirectDraw(VexPixelLayout layout, IDirectDraw** directDraw);

// The layout of a surface made by this platform, and direct access to its pixels for the host (no lock
// is taken; the host must not call this while a module has the surface locked).
VEX_API VexPixelLayout vexSurfaceLayout(IDirectDrawSurface* surface);
VEX_API uint16_t* vexSurfacePixels(IDirectDrawSurface* surface, DWORD* width, DWORD* height);
