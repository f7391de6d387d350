/*
 * Draws with OpenGL into a bitmap in memory and feeds 16-bit frames to it as a texture.
 * CreateContext has to succeed before InitState, which fixes the texture and frame sizes and
 * allocates the upload buffer that CreateTexture and UploadFrame then share. InitState and
 * SetProjection make the context current and release it themselves, whereas CreateTexture and
 * UploadFrame rely on the caller having done so.
 */
#include "gl/gl_renderer.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cstring>
#include <new>

#include "core/module_abi.h"

namespace vexfx {

GlCamera::GlCamera(float far) : farPlane(far) {}

GlRenderer::GlRenderer(const GlRendererSettings& moduleSettings)
    : settings(moduleSettings), camera(moduleSettings.farPlane) {}

GlRenderer::~GlRenderer() {
  // ReleaseDll deletes the context first; a renderer freed at unload still has it.
  DeleteContext();
  // The DC goes first: a bitmap still selected into a DC cannot be deleted.
  if (dc != nullptr) DeleteDC(dc);
  // This also frees the pixels that bits points to, since the DIB section owns them.
  if (bitmap != nullptr) DeleteObject(reinterpret_cast<HGDIOBJ>(bitmap));
}

// Leaves the new bitmap in the members bitmap and bits but only returns the DC, which the caller
// must store. On failure the DC is deleted here and null comes back.
HDC GlRenderer::CreateBitmapDC(int32_t bitmapWidth, int32_t bitmapHeight) {
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  if (memory == nullptr) return nullptr;

  const int bitsPerPixel = GetDeviceCaps(memory, BITSPIXEL);
  // At 8 bits the header is followed by 256 16-bit palette indices 0 .. 255.
  constexpr size_t kPaletteIndexBytes = 256 * sizeof(uint16_t);
  // 40 + 512 = 552 bytes at 8 bits per pixel, otherwise 40 + 4 = 44. The block is zeroed, so
  // header fields not set below stay 0.
  const size_t blockBytes = sizeof(BITMAPINFOHEADER) + (bitsPerPixel == 8 ? kPaletteIndexBytes : sizeof(RGBQUAD));
  auto* block = new (std::nothrow) uint8_t[blockBytes]();
  if (block == nullptr) {
    DeleteDC(memory);
    return nullptr;
  }
  auto* info = reinterpret_cast<BITMAPINFO*>(block);
  info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info->bmiHeader.biWidth = bitmapWidth;
  info->bmiHeader.biHeight = bitmapHeight;  // positive: bottom-up
  info->bmiHeader.biPlanes = 1;
  info->bmiHeader.biBitCount = static_cast<WORD>(bitsPerPixel);
  info->bmiHeader.biCompression = BI_RGB;
  UINT usage = DIB_RGB_COLORS;
  if (bitsPerPixel == 8) {
    auto* paletteIndices = reinterpret_cast<uint16_t*>(block + sizeof(BITMAPINFOHEADER));
    for (uint16_t i = 0; i < 256; ++i) paletteIndices[i] = i;
    usage = DIB_PAL_COLORS;
  }
  bitmap = CreateDIBSection(nullptr, info, usage, &bits, nullptr, 0);
  delete[] block;
  if (bitmap == nullptr) {
    DeleteDC(memory);
    return nullptr;
  }
  // The bitmap must be in the DC before a pixel format for bitmap drawing is chosen, as the format
  // has to match its depth.
  SelectObject(memory, reinterpret_cast<HGDIOBJ>(bitmap));
  return memory;
}

// After a failure the DC and bitmap stay in their members for the destructor to free, and ready
// stays 0, which glEffectOut takes as the sign to write its notice.
int32_t GlRenderer::CreateContext(int32_t bitmapWidth, int32_t bitmapHeight) {
  dc = CreateBitmapDC(bitmapWidth, bitmapHeight);
  width = bitmapWidth;
  height = bitmapHeight;
  if (dc == nullptr) return 0;

  std::memset(&pixelFormat, 0, sizeof pixelFormat);
  pixelFormat.nSize = sizeof(PIXELFORMATDESCRIPTOR);
  pixelFormat.nVersion = 1;
  pixelFormat.dwFlags = PFD_DRAW_TO_BITMAP | PFD_SUPPORT_OPENGL;
  pixelFormat.iPixelType = PFD_TYPE_RGBA;
  pixelFormat.cColorBits = static_cast<BYTE>(GetDeviceCaps(dc, BITSPIXEL));
  pixelFormat.cDepthBits = 32;
  pixelFormat.iLayerType = PFD_MAIN_PLANE;

  const int index = ChoosePixelFormat(dc, &pixelFormat);
  if (index == 0) return 0;
  // A context takes on the pixel format of its DC, so this has to come before wglCreateContext.
  if (!SetPixelFormat(dc, index, &pixelFormat)) return 0;
  context = wglCreateContext(dc);
  if (context == nullptr) return 0;
  ready = 1;
  return 1;
}

void GlRenderer::InitState(int32_t frameIs555, int32_t useSmallTexture) {
  MakeCurrent();
  glClearColor(0, 0, 0, 0);
  if (settings.depthTest) {
    glEnable(GL_DEPTH_TEST);
    glClearDepth(1.0);
  }
  glHint(GL_LINE_SMOOTH_HINT, GL_FASTEST);
  glHint(GL_POINT_SMOOTH_HINT, GL_FASTEST);
  glHint(GL_POLYGON_SMOOTH_HINT, GL_FASTEST);
  if (settings.perspectiveNicest) glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  glEnable(GL_TEXTURE_2D);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glGenTextures(2, textureNames);
  if (settings.sphereMap) {
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
  }
  glEnableClientState(GL_VERTEX_ARRAY);
  if (!settings.sphereMap) glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  // SetProjection opens and closes its own bracket, and no context is current once it returns, so
  // GL calls belong above this line.
  ReleaseCurrent();

  SetProjection(width, height);
  is555 = frameIs555;
  smallTexture = useSmallTexture;
  if (smallTexture == 1) {
    textureWidth = frameWidth = 256;
    textureHeight = frameHeight = 128;
  } else {
    // Power-of-two sizes that hold the 320 x 240 frame, which therefore covers 320 / 512 = 0.625
    // of the width and 240 / 256 = 0.9375 of the height.
    textureWidth = 512;
    textureHeight = 256;
    frameWidth = static_cast<int32_t>(abi::kFrameWidth);
    frameHeight = static_cast<int32_t>(abi::kFrameHeight);
  }
  // Null if the allocation fails; UploadFrame checks for that and does nothing.
  uploadBuffer.reset(new (std::nothrow) uint8_t[static_cast<size_t>(textureWidth) * textureHeight * 4]());
}

void GlRenderer::SetProjection(int32_t viewWidth, int32_t viewHeight) {
  camera.aspect = static_cast<float>(viewWidth) / static_cast<float>(viewHeight);
  MakeCurrent();
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(camera.fieldOfView, camera.aspect, camera.nearPlane, camera.farPlane);
  // The camera goes into the projection matrix, so the glLoadIdentity on the modelview matrix in
  // each GridMesh::Render does not lose it. From z = 448 with a 30 degree field, the view at z = 0
  // reaches 448 x tan 15 = 120 units up and down, the height of a 240-unit picture.
  gluLookAt(camera.eyeX, camera.eyeY, camera.eyeZ, camera.centreX, camera.centreY, camera.centreZ, camera.upX,
            camera.upY, camera.upZ);
  ReleaseCurrent();
}

uint32_t GlRenderer::CreateTexture() {
  // nextTexture starts at -1, so the first two calls hand out entries 0 and 1 and later ones stop
  // here.
  if (nextTexture == 1) return kNoTexture;
  ++nextTexture;
  const uint32_t name = textureNames[nextTexture];
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, settings.textureFilter);
  // A filter without mipmaps is needed because only level 0 is loaded; GL's default would leave
  // the texture incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, settings.textureFilter);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, textureWidth, textureHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               uploadBuffer.get());
  return name;
}

void GlRenderer::UploadFrame(uint32_t textureName, const uint8_t* pixels) {
  if (!uploadBuffer || pixels == nullptr) return;
  // Chosen on the first call and kept for all renderers.
  static const UploadRowsFn convert = uploadRowsKernel();
  convert(reinterpret_cast<const uint16_t*>(pixels), uploadBuffer.get(), frameWidth, frameHeight, is555);
  glBindTexture(GL_TEXTURE_2D, textureName);
  // Replaces only the frame's area; the rest of a larger texture keeps what CreateTexture loaded.
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, frameWidth, frameHeight, GL_RGBA, GL_UNSIGNED_BYTE, uploadBuffer.get());
}

void GlRenderer::DeleteContext() {
  if (context != nullptr) wglDeleteContext(context);
  // Cleared so that the destructor's call after glReleaseDll's does nothing.
  context = nullptr;
}

}  // namespace vexfx
