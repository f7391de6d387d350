// The offscreen GL renderer: a 320 x 240 DIB section in a memory DC, a WGL context on it, the camera and
// projection, two reserved texture names and the buffer in which each 16-bit frame becomes RGBA.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "vexplatform/wgl.h"

namespace vexfx {

// Values are single precision, as stored; the projection widens them to double.
struct GlCamera {
  explicit GlCamera(float farPlane);
  float eyeX = 0, eyeY = 0, eyeZ = 448;
  float centreX = 0, centreY = 0, centreZ = -1;
  float upX = 0, upY = 1, upZ = 0;
  float nearPlane = 1;
  float farPlane;
  float aspect = 1;
  float fieldOfView = 30;  // degrees, vertical
};

// What differs between the four GL modules; everything else about the renderer is common.
struct GlRendererSettings {
  float farPlane;          // 5000 or 1000
  int32_t textureFilter;   // GL_LINEAR or GL_NEAREST, for magnification and minification
  bool perspectiveNicest;  // glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST)
  bool depthTest;          // depth test on, cleared to 1.0
  bool sphereMap;          // sphere-map texture coordinates instead of a coordinate array
};

// UploadFrame's conversion: `rows` source rows of `width` 16-bit pixels, `width` a multiple of 4, read
// bottom row first (the source's last row becomes dst's first) into packed R, G, B, 0xFF bytes. Rows of
// the source follow one another every width x 2 bytes. RGB555: R = (p >> 7) & 0xF8, G = (p >> 2) & 0xF8,
// B = (p << 3) & 0xF8; RGB565: R = (p >> 8) & 0xF8, G = (p >> 3) & 0xFC, B = (p << 3) & 0xF8.
using UploadRowsFn = void (*)(const uint16_t* src, uint8_t* dst, int32_t width, int32_t rows, int32_t is555);
void uploadRows_c(const uint16_t* src, uint8_t* dst, int32_t width, int32_t rows, int32_t is555);
void uploadRows_sse2(const uint16_t* src, uint8_t* dst, int32_t width, int32_t rows, int32_t is555);
void uploadRows_avx2(const uint16_t* src, uint8_t* dst, int32_t width, int32_t rows, int32_t is555);
// The widest packed form the SIMD level allows (vexSimdLevel), or the reference at level c.
UploadRowsFn uploadRowsKernel();

class GlRenderer {
 public:
  explicit GlRenderer(const GlRendererSettings& settings);
  virtual ~GlRenderer();
  GlRenderer(const GlRenderer&) = delete;
  GlRenderer& operator=(const GlRenderer&) = delete;

  // 1 when the memory DC, its bitmap, the pixel format and the context were all made; 0 otherwise.
  int32_t CreateContext(int32_t bitmapWidth, int32_t bitmapHeight);
  void InitState(int32_t frameIs555, int32_t useSmallTexture);
  void SetProjection(int32_t viewWidth, int32_t viewHeight);
  // The next reserved texture name, set up with the module's filter and zero-filled; kNoTexture once both
  // names are handed out. Runs inside the caller's current-context bracket.
  uint32_t CreateTexture();
  // Converts the frame at `pixels` (frameWidth x frameHeight 16-bit pixels) and loads it into the
  // texture's lower left corner. Runs inside the caller's bracket.
  void UploadFrame(uint32_t textureName, const uint8_t* pixels);
  void DeleteContext();

  // The bracket every GL operation runs in.
  void MakeCurrent() const { wglMakeCurrent(dc, context); }
  static void ReleaseCurrent() { wglMakeCurrent(nullptr, nullptr); }

  static constexpr uint32_t kNoTexture = 0xFFFFFFFFu;  // -1 as a 32-bit value

  const GlRendererSettings settings;

  int32_t ready = 0;
  int32_t smallTexture = 0;
  int32_t is555 = 0;
  PIXELFORMATDESCRIPTOR pixelFormat{};
  HGLRC context = nullptr;
  HDC dc = nullptr;
  int32_t width = 0, height = 0;
  HBITMAP bitmap = nullptr;
  void* bits = nullptr;
  uint32_t textureNames[2] = {0, 0};
  int32_t nextTexture = -1;
  int32_t textureWidth = 0, textureHeight = 0;
  int32_t frameWidth = 0, frameHeight = 0;
  std::unique_ptr<uint8_t[]> uploadBuffer;
  GlCamera camera;

 private:
  HDC CreateBitmapDC(int32_t bitmapWidth, int32_t bitmapHeight);
};

}  // namespace vexfx
