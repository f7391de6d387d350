/*
 * Times a plain upload, clear and readback on an EGL context with no window surface. The
 * constructor picks a display, creates the context and its GL objects, and sets ok_ only if the
 * framebuffer is complete. Bindings and pixel-store settings made there live in the context, and
 * run() relies on them each frame. The constructor's setup, run() and the destructor each make the
 * context current and then release it, so none is left bound between calls.
 */
#include "bench/egl_baseline.h"

// Must precede the GL headers, which declare the framebuffer entry points as prototypes only when
// it is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>
#include <cstring>

namespace vexfx::bench {

namespace {

// Matches whole space-separated names, not substrings. Looking for EGL_KHR_image in
// "EGL_KHR_image_base EGL_KHR_image", the first hit is followed by '_' and rejected; the second
// follows a space and ends the string, so it counts.
bool hasExtension(const char* list, const char* name) {
  if (list == nullptr) return false;
  const size_t length = std::strlen(name);
  for (const char* at = std::strstr(list, name); at != nullptr; at = std::strstr(at + 1, name)) {
    if ((at == list || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0')) return true;
  }
  return false;
}

// The device the platform picks (VEXFX_GL_DEVICE=software: Mesa's software device; a number: that device;
// else the first), or Mesa's surfaceless platform.
EGLDisplay chooseDisplay() {
  auto platformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
  auto queryDeviceString =
      reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
  if (platformDisplay == nullptr) return EGL_NO_DISPLAY;
  EGLDeviceEXT devices[16];
  EGLint count = 0;
  if (queryDevices != nullptr && queryDeviceString != nullptr && queryDevices(16, devices, &count) && count > 0) {
    const char* wanted = std::getenv("VEXFX_GL_DEVICE");
    int chosen = 0;
    if (wanted != nullptr && std::strcmp(wanted, "software") == 0) {
      chosen = -1;
      for (int i = 0; i < count && chosen < 0; ++i) {
        if (hasExtension(queryDeviceString(devices[i], EGL_EXTENSIONS), "EGL_MESA_device_software")) chosen = i;
      }
    } else if (wanted != nullptr && *wanted != '\0') {
      // atoi gives 0 for text that is not a number, which selects the first device.
      chosen = std::atoi(wanted);
    }
    // No software device (-1) or an index past the count falls through to the surfaceless
    // platform.
    if (chosen >= 0 && chosen < count) return platformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[chosen], nullptr);
  }
  return platformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

}  // namespace

BareEglFrame::BareEglFrame() {
  EGLDisplay display = chooseDisplay();
  EGLint major = 0, minor = 0;
  // EGL's default API is OpenGL ES, so desktop GL must be bound before the context is created.
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor) || !eglBindAPI(EGL_OPENGL_API)) return;
  display_ = display;
  EGLConfig config = nullptr;
  const EGLint wanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
  EGLint found = 0;
  // With the extension, config stays null and the context is created without one.
  if (!hasExtension(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_no_config_context") &&
      (!eglChooseConfig(display, wanted, &config, 1, &found) || found < 1)) {
    return;
  }
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
  if (context == EGL_NO_CONTEXT) return;
  // Stored before eglMakeCurrent so the destructor still destroys the context if that call fails.
  context_ = context;
  if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) return;
  glGenFramebuffers(1, &framebuffer_);
  glGenRenderbuffers(1, &renderbuffer_);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 320, 240);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer_);
  glGenTextures(1, &texture_);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 512, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  ok_ = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

BareEglFrame::~BareEglFrame() {
  if (context_ != nullptr) {
    if (eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) {
      glDeleteTextures(1, &texture_);
      glDeleteRenderbuffers(1, &renderbuffer_);
      glDeleteFramebuffers(1, &framebuffer_);
    }
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
  }
}

// Requires ok(). Both buffers hold 320 * 240 * 4 = 307200 bytes; glReadPixels returns only once
// the picture is written.
void BareEglFrame::run(const uint8_t* rgba, uint8_t* picture) {
  eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glClear(GL_COLOR_BUFFER_BIT);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 320, 240, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glFlush();
  glReadPixels(0, 0, 320, 240, GL_RGBA, GL_UNSIGNED_BYTE, picture);
  eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

}  // namespace vexfx::bench
