// Pixel formats of memory DCs. There is one: RGBA drawn by GL into the DC's bitmap (the GL backend reads
// its picture back into the bitmap), with a depth buffer.
#include "internal/gdi_objects.h"

namespace {

constexpr int kBitmapGlFormat = 1;

bool describesBitmapGl(const PIXELFORMATDESCRIPTOR* descriptor) {
  if (descriptor == nullptr || descriptor->nSize != sizeof(PIXELFORMATDESCRIPTOR) || descriptor->nVersion != 1) {
    return false;
  }
  const DWORD needed = PFD_DRAW_TO_BITMAP | PFD_SUPPORT_OPENGL;
  return (descriptor->dwFlags & needed) == needed && descriptor->iPixelType == PFD_TYPE_RGBA;
}

}  // namespace

static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40, "nSize is 40 in every descriptor the modules fill");

VEX_API int ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* descriptor) {
  const vex::gdi::DeviceContext* context = vex::gdi::asDC(dc);
  if (context == nullptr || context->kind != vex::gdi::DeviceContext::Kind::Memory) return 0;
  return describesBitmapGl(descriptor) ? kBitmapGlFormat : 0;
}

VEX_API BOOL SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR* /*descriptor*/) {
  vex::gdi::DeviceContext* context = vex::gdi::asDC(dc);
  if (context == nullptr || context->kind != vex::gdi::DeviceContext::Kind::Memory) return 0;
  if (format != kBitmapGlFormat) return 0;
  // A DC's pixel format is set once; setting the same one again is accepted.
  if (context->pixelFormat != 0 && context->pixelFormat != format) return 0;
  context->pixelFormat = format;
  return 1;
}
