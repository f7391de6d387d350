// Basic integer and structure types shared by every platform service.
//
// The modules were written against 32-bit Windows, where DWORD, LONG and friends are 32 bits wide; on
// 64-bit Linux we keep them exactly 32 bits so that every value a module stores or compares behaves as
// it did there. Handles (HDC, HFONT, HKEY, HGLRC, ...) are 32-bit object-table handles held in pointer-sized
// types, never reused within a process, so a stale one names nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__GNUC__)
#define VEX_API extern "C" __attribute__((visibility("default")))
#define VEX_CXX_API __attribute__((visibility("default")))
#else
#define VEX_API extern "C"
#define VEX_CXX_API
#endif

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using BOOL = int32_t;
using HRESULT = int32_t;
using COLORREF = uint32_t;  // 0x00BBGGRR

struct RECT {
  LONG left;
  LONG top;
  LONG right;   // exclusive
  LONG bottom;  // exclusive
};

constexpr COLORREF RGB(uint8_t red, uint8_t green, uint8_t blue) {
  return static_cast<COLORREF>(red) | (static_cast<COLORREF>(green) << 8) | (static_cast<COLORREF>(blue) << 16);
}
constexpr uint8_t GetRValue(COLORREF c) { return static_cast<uint8_t>(c & 0xFF); }
constexpr uint8_t GetGValue(COLORREF c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }
constexpr uint8_t GetBValue(COLORREF c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }
