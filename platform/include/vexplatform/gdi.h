// 2-D drawing: device contexts, fonts and text, device-independent bitmaps, pixel formats.
//
// Three kinds of DC exist: the stand-in screen DC (GetDC(nullptr)), memory DCs (CreateCompatibleDC) that
// draw into the bitmap selected into them, and surface DCs (IDirectDrawSurface::GetDC) that draw into a
// 16-bit surface in its own layout. Every handle points at one of our objects.
#pragma once

#include "vexplatform/ddraw.h"

struct HGDIOBJ__;
using HGDIOBJ = HGDIOBJ__*;
struct HFONT__;
using HFONT = HFONT__*;
struct HBITMAP__;
using HBITMAP = HBITMAP__*;
struct HWND__;
using HWND = HWND__*;

// ---- device contexts ----------------------------------------------------------------------------
VEX_API HDC GetDC(HWND window);  // window must be null: the screen
VEX_API int ReleaseDC(HWND window, HDC dc);
VEX_API HDC CreateCompatibleDC(HDC dc);
VEX_API BOOL DeleteDC(HDC dc);
// Selects a font or a bitmap into the DC; returns the previously selected object of that kind (null if
// none). Null for an unknown object.
VEX_API HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
VEX_API BOOL DeleteObject(HGDIOBJ object);

constexpr int BITSPIXEL = 12;
VEX_API int GetDeviceCaps(HDC dc, int index);

// ---- text attributes ----------------------------------------------------------------------------
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
constexpr UINT TA_LEFT = 0;
constexpr UINT TA_TOP = 0;
constexpr UINT TA_CENTER = 6;
constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;
constexpr UINT GDI_ERROR = 0xFFFFFFFFu;

VEX_API int SetBkMode(HDC dc, int mode);                 // returns the previous mode, 0 on error
VEX_API COLORREF SetBkColor(HDC dc, COLORREF colour);    // previous colour, CLR_INVALID on error
VEX_API COLORREF SetTextColor(HDC dc, COLORREF colour);  // previous colour, CLR_INVALID on error
VEX_API UINT SetTextAlign(HDC dc, UINT align);           // previous alignment, GDI_ERROR on error

// ---- fonts and text -----------------------------------------------------------------------------
constexpr int FW_DONTCARE = 0;
constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;
constexpr int FW_HEAVY = 900;
constexpr DWORD ANSI_CHARSET = 0;
constexpr DWORD DEFAULT_CHARSET = 1;
constexpr DWORD SHIFTJIS_CHARSET = 128;
constexpr DWORD OUT_DEFAULT_PRECIS = 0;
constexpr DWORD CLIP_DEFAULT_PRECIS = 0;
constexpr DWORD DEFAULT_QUALITY = 0;
constexpr DWORD DEFAULT_PITCH = 0;
constexpr DWORD FIXED_PITCH = 1;
constexpr DWORD VARIABLE_PITCH = 2;

VEX_API HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                          DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                          DWORD quality, DWORD pitchAndFamily, const char* faceName);
VEX_API BOOL TextOutA(HDC dc, int x, int y, const char* text, int byteCount);

// ---- device-independent bitmaps -----------------------------------------------------------------
constexpr DWORD BI_RGB = 0;
constexpr UINT DIB_RGB_COLORS = 0;
constexpr UINT DIB_PAL_COLORS = 1;
constexpr DWORD SRCCOPY = 0x00CC0020;

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // positive: rows bottom-up; negative: top-down
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40, "the header is 40 bytes in every bitmap file and resource");

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

VEX_API HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, void* section, DWORD offset);
VEX_API BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop);
// Finishes what GDI and GL through GDI drew on this thread, so that a DIB section's bits hold it: call it
// before reading or writing the bits yourself. Always TRUE.
VEX_API BOOL GdiFlush();

// ---- pixel formats (for GL on a memory DC) -------------------------------------------------------
constexpr DWORD PFD_DOUBLEBUFFER = 0x00000001;
constexpr DWORD PFD_DRAW_TO_WINDOW = 0x00000004;
constexpr DWORD PFD_DRAW_TO_BITMAP = 0x00000008;
constexpr DWORD PFD_SUPPORT_GDI = 0x00000010;
constexpr DWORD PFD_SUPPORT_OPENGL = 0x00000020;
constexpr BYTE PFD_TYPE_RGBA = 0;
constexpr BYTE PFD_MAIN_PLANE = 0;

struct PIXELFORMATDESCRIPTOR {
  WORD nSize;
  WORD nVersion;
  DWORD dwFlags;
  BYTE iPixelType;
  BYTE cColorBits;
  BYTE cRedBits;
  BYTE cRedShift;
  BYTE cGreenBits;
  BYTE cGreenShift;
  BYTE cBlueBits;
  BYTE cBlueShift;
  BYTE cAlphaBits;
  BYTE cAlphaShift;
  BYTE cAccumBits;
  BYTE cAccumRedBits;
  BYTE cAccumGreenBits;
  BYTE cAccumBlueBits;
  BYTE cAccumAlphaBits;
  BYTE cDepthBits;
  BYTE cStencilBits;
  BYTE cAuxBuffers;
  BYTE iLayerType;
  BYTE bReserved;
  DWORD dwLayerMask;
  DWORD dwVisibleMask;
  DWORD dwDamageMask;
};

VEX_API int ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* descriptor);
VEX_API BOOL SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR* descriptor);
