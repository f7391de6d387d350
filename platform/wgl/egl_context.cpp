// WGL on EGL: offscreen GL contexts drawing into a framebuffer object the size of the DC's bitmap, whose
// picture is read back into the bitmap when the context is released.
//
// The display is an EGL device (EGL_EXT_platform_device): the first one, or the one VEXFX_GL_DEVICE names
// ("software" for Mesa's software rasteriser, or a device number). Without a usable device we fall back
// to Mesa's surfaceless platform. Contexts are desktop GL with the compatibility profile, so the GL 1.1
// calls of the modules work, and are made current without any surface.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <unordered_set>

#include "internal/dib.h"
#include "vexplatform/objects.h"
#include "vexplatform/testing.h"
#include "vexplatform/wgl.h"

namespace vex::wgl {

namespace {

struct Display {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLConfig config = nullptr;  // EGL_NO_CONFIG_KHR when the display allows it
};

bool hasExtension(const char* list, const char* name) {
  if (list == nullptr) return false;
  const size_t length = std::strlen(name);
  for (const char* at = std::strstr(list, name); at != nullptr; at = std::strstr(at + 1, name)) {
    if ((at == list || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0')) return true;
  }
  return false;
}

// Initialises a display and finds a config for desktop GL without surfaces; false if it cannot.
bool prepare(EGLDisplay candidate, Display& out) {
  if (candidate == EGL_NO_DISPLAY) return false;
  // EGL hands every caller in the process the same display for the same device, and eglTerminate ends it
  // for all of them: a display that the host program had initialised already (its own GL on the same
  // device) is left initialised when we cannot use it. Only a display we brought up is terminated.
  const bool initialisedBefore = eglQueryString(candidate, EGL_VERSION) != nullptr;
  if (!initialisedBefore) eglGetError();  // clears the EGL_NOT_INITIALIZED of the probe
  auto giveUp = [&] {
    if (!initialisedBefore) eglTerminate(candidate);
    return false;
  };
  EGLint major = 0, minor = 0;
  if (eglInitialize(candidate, &major, &minor) != EGL_TRUE) return false;
  const char* extensions = eglQueryString(candidate, EGL_EXTENSIONS);
  const char* apis = eglQueryString(candidate, EGL_CLIENT_APIS);
  if (!hasExtension(extensions, "EGL_KHR_surfaceless_context") || apis == nullptr ||
      std::strstr(apis, "OpenGL") == nullptr || eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
    return giveUp();
  }
  EGLConfig config = nullptr;
  if (!hasExtension(extensions, "EGL_KHR_no_config_context")) {
    const EGLint wanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLint found = 0;
    if (eglChooseConfig(candidate, wanted, &config, 1, &found) != EGL_TRUE || found < 1) return giveUp();
  }
  out.display = candidate;
  out.config = config;
  return true;
}

// Why VEXFX_GL_DEVICE names no device of this machine, or "" when it names one (or is not set). Set by
// deviceDisplay.
std::string deviceProblem;

EGLDisplay deviceDisplay() {
  const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!hasExtension(clientExtensions, "EGL_EXT_platform_device") ||
      !hasExtension(clientExtensions, "EGL_EXT_device_enumeration")) {
    return EGL_NO_DISPLAY;
  }
  auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
  auto queryDeviceString =
      reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
  auto platformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (queryDevices == nullptr || queryDeviceString == nullptr || platformDisplay == nullptr) return EGL_NO_DISPLAY;

  EGLDeviceEXT devices[16];
  EGLint count = 0;
  if (queryDevices(16, devices, &count) != EGL_TRUE || count < 1) return EGL_NO_DISPLAY;

  const char* wanted = std::getenv("VEXFX_GL_DEVICE");
  int chosen = 0;
  if (wanted != nullptr && *wanted != '\0') {
    chosen = -1;
    if (std::strcmp(wanted, "software") == 0) {
      for (int i = 0; i < count && chosen < 0; ++i) {
        if (hasExtension(queryDeviceString(devices[i], EGL_EXTENSIONS), "EGL_MESA_device_software")) chosen = i;
      }
    } else {
      char* end = nullptr;
      const long number = std::strtol(wanted, &end, 10);
      if (end != wanted && *end == '\0' && number >= 0 && number < count) chosen = static_cast<int>(number);
    }
    if (chosen < 0) {
      std::string named;
      for (int i = 0; i < count; ++i) named += std::to_string(i) + ", ";
      deviceProblem = std::string("VEXFX_GL_DEVICE=") + wanted + " names no EGL device of this machine (it has " +
                      std::to_string(count) + ": " + named + "or software for Mesa's software rasteriser" +
                      (std::strcmp(wanted, "software") == 0 ? ", which is not installed" : "") + ")";
      return EGL_NO_DISPLAY;
    }
  }
  return platformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[chosen], nullptr);
}

EGLDisplay surfacelessDisplay() {
  const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!hasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) return EGL_NO_DISPLAY;
  auto platformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  return platformDisplay != nullptr ? platformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr)
                                    : EGL_NO_DISPLAY;
}

// Made once per process and kept: EGL displays are shared by every context of the process.
const Display* theDisplay() {
  static const Display* display = []() -> const Display* {
    static Display made;
    if (prepare(deviceDisplay(), made)) return &made;
    // A device the user named that is not there is no GL at all, rather than some other GL.
    if (!deviceProblem.empty()) return nullptr;
    if (prepare(surfacelessDisplay(), made)) return &made;
    return nullptr;
  }();
  return display;
}

}  // namespace

// A picture that is not read straight into its DIB comes back a strip of rows at a time through a buffer
// of this many rows, each strip converted into the DIB at once, while it is still in the cache.
constexpr int32_t kReadbackStripRows = 32;

struct GlContext {
  EGLContext egl = EGL_NO_CONTEXT;
  GLuint framebuffer = 0;
  GLuint renderbuffers[2] = {0, 0};  // colour, depth
  int32_t width = 0, height = 0;
  int32_t depthBits = 0;
  HDC boundDC = nullptr;  // the DC it was last made current with
  std::unique_ptr<uint8_t[]> readback;
  std::thread::id currentOn;  // the thread it is current on, none when it is not; guarded by stateMutex
};

namespace {

// Guards the set of live contexts and which thread each is current on: the GL work of a context happens on the thread
// it is current on, and contexts current on different threads work at the same time.
std::mutex stateMutex;
std::unordered_set<const GlContext*>& liveContexts() {
  static auto* contexts = new std::unordered_set<const GlContext*>();
  return *contexts;
}
// The context current on this thread, as EGL keeps one per thread: a process may run modules on several
// threads at once, each with its own context current. A plain pointer: nothing to destroy at thread end.
thread_local GlContext* current = nullptr;
std::atomic<int32_t> failContexts{0};

// An HGLRC is the context's object-table handle: a handle kept after wglDeleteContext names nothing, even
// when the next context is made at the same address.
GlContext* asContext(HGLRC handle) {
  const auto value = reinterpret_cast<uintptr_t>(handle);
  if (value == 0 || value > UINT32_MAX) return nullptr;
  auto* context = static_cast<GlContext*>(vexResolveObject(static_cast<uint32_t>(value), VEX_OBJECT_GL_CONTEXT));
  // Checked again under the lock: a context deleted and another made at its address meanwhile carries a
  // new handle.
  std::lock_guard<std::mutex> lock(stateMutex);
  return (context != nullptr && liveContexts().count(context) && vexHandleOf(context) == value) ? context : nullptr;
}

// Marks a live context current on this thread, unless another thread has it current: one context is
// current on one thread at a time, and only that thread may delete it.
bool claim(GlContext* context) {
  std::lock_guard<std::mutex> lock(stateMutex);
  if (liveContexts().count(context) == 0) return false;
  if (context->currentOn != std::thread::id() && context->currentOn != std::this_thread::get_id()) return false;
  context->currentOn = std::this_thread::get_id();
  return true;
}

void unclaim(GlContext* context) {
  std::lock_guard<std::mutex> lock(stateMutex);
  context->currentOn = std::thread::id();
}

bool makeEglCurrent(const Display& display, EGLContext context) {
  eglBindAPI(EGL_OPENGL_API);
  return eglMakeCurrent(display.display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE;
}

// Builds the framebuffer object in the context, which is current: RGBA8 colour and a 32-bit depth buffer,
// else a 24-bit one.
bool buildFramebuffer(GlContext& context) {
  glGenFramebuffers(1, &context.framebuffer);
  glGenRenderbuffers(2, context.renderbuffers);
  glBindFramebuffer(GL_FRAMEBUFFER, context.framebuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, context.renderbuffers[0]);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, context.width, context.height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, context.renderbuffers[0]);
  const GLenum depthFormats[2] = {GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT24};
  const int32_t depthBits[2] = {32, 24};
  glBindRenderbuffer(GL_RENDERBUFFER, context.renderbuffers[1]);
  for (int i = 0; i < 2; ++i) {
    while (glGetError() != GL_NO_ERROR) {
    }
    glRenderbufferStorage(GL_RENDERBUFFER, depthFormats[i], context.width, context.height);
    if (glGetError() != GL_NO_ERROR) continue;
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, context.renderbuffers[1]);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
      context.depthBits = depthBits[i];
      break;
    }
  }
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  if (context.depthBits == 0) return false;
  // Drawing and reading both go to the framebuffer object; the viewport covers it, as a window's would.
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glViewport(0, 0, context.width, context.height);
  // A new renderbuffer's content is undefined; a picture read back before anything is drawn must be black,
  // as a fresh bitmap is. The clear leaves the context's clear values at their defaults (0, 0, 0, 0 and 1).
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  return true;
}

void destroy(const Display& display, GlContext* context) {
  if (context->egl != EGL_NO_CONTEXT) {
    if (makeEglCurrent(display, context->egl)) {
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      if (context->framebuffer != 0) glDeleteFramebuffers(1, &context->framebuffer);
      glDeleteRenderbuffers(2, context->renderbuffers);
    }
    makeEglCurrent(display, EGL_NO_CONTEXT);
    eglDestroyContext(display.display, context->egl);
  }
  delete context;
}

// A context with a width x height framebuffer; leaves no context current. Null if GL is not to be had.
GlContext* create(int32_t width, int32_t height) {
  const Display* display = theDisplay();
  if (display == nullptr) return nullptr;
  auto* context = new (std::nothrow) GlContext();
  if (context == nullptr) return nullptr;
  context->width = width;
  context->height = height;
  context->readback.reset(new (std::nothrow) uint8_t[static_cast<size_t>(width) * kReadbackStripRows * 4]);
  eglBindAPI(EGL_OPENGL_API);
  const EGLint compatibility[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                  EGL_NONE};
  context->egl = eglCreateContext(display->display, display->config, EGL_NO_CONTEXT, compatibility);
  if (context->egl == EGL_NO_CONTEXT)
    context->egl = eglCreateContext(display->display, display->config, EGL_NO_CONTEXT, nullptr);
  const bool made = context->readback && context->egl != EGL_NO_CONTEXT && makeEglCurrent(*display, context->egl) &&
                    buildFramebuffer(*context);
  makeEglCurrent(*display, EGL_NO_CONTEXT);
  if (!made) {
    destroy(*display, context);
    return nullptr;
  }
  return context;
}

// Converts `rows` of the framebuffer's RGBA rows from GL row glFirstRow on (GL's row 0 is the bottom of the
// picture), held in the context's read-back buffer, into the DIB.
void copyIntoDib(const GlContext& context, gdi::DibSection& dib, int32_t glFirstRow, int32_t rows) {
  static const gdi::RgbaToBgrxFn toBgrx = gdi::rgbaToBgrxKernel();
  const int32_t width = std::min(context.width, dib.width);
  const int32_t end = std::min(glFirstRow + rows, dib.height);
  for (int32_t glRow = glFirstRow; glRow < end; ++glRow) {
    const uint8_t* in = context.readback.get() + static_cast<size_t>(glRow - glFirstRow) * context.width * 4;
    // GL's row 0 is the bottom of the picture.
    uint8_t* out = dib.row(dib.height - 1 - glRow);
    switch (dib.bitsPerPixel) {
      case 32:
        toBgrx(in, out, static_cast<size_t>(width));
        break;
      case 24:
        for (int32_t x = 0; x < width; ++x, in += 4, out += 3) {
          out[0] = in[2];
          out[1] = in[1];
          out[2] = in[0];
        }
        break;
      case 16:
        for (int32_t x = 0; x < width; ++x, in += 4, out += 2) {
          const auto p = static_cast<uint16_t>(((in[0] >> 3) << 10) | ((in[1] >> 3) << 5) | (in[2] >> 3));
          std::memcpy(out, &p, sizeof p);
        }
        break;
      case 8:
        for (int32_t x = 0; x < width; ++x, in += 4) out[x] = gdi::nearestColourIndex(dib, in[0], in[1], in[2]);
        break;
      default:
        break;
    }
  }
}

// Reads the current context's picture into the bitmap of the DC it was made current with and unbinds it.
// `staying` is about to be made current again on this thread, so it stays marked as current here.
void releaseCurrent(const Display& display, GlContext* staying = nullptr) {
  if (current == nullptr) return;
  gdi::DeviceContext* dc = gdi::asDC(current->boundDC);
  gdi::DibSection* dib = gdi::selectedDib(dc);
  if (dib != nullptr) {
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // A bottom-up 32-bit DIB of the framebuffer's size has GL's own row order and packing: the picture is
    // read straight into it in one call and held there as R, G, B, A until a BitBlt converts it into a
    // surface or GdiFlush settles it. Any other DIB takes the picture a strip at a time through the
    // read-back buffer.
    const bool direct = dib->bitsPerPixel == 32 && dib->bottomUp && dib->width == current->width &&
                        dib->height == current->height && dib->stride == static_cast<size_t>(dib->width) * 4;
    if (direct) {
      glReadPixels(0, 0, current->width, current->height, GL_RGBA, GL_UNSIGNED_BYTE, dib->bits);
      dib->heldBy.store(std::this_thread::get_id(), std::memory_order_relaxed);
      dib->heldAsRgba = true;
    } else {
      gdi::settleHeldRgba(*dib);  // the strips may not cover all of it
      for (int32_t first = 0; first < current->height; first += kReadbackStripRows) {
        const int32_t rows = std::min(kReadbackStripRows, current->height - first);
        glReadPixels(0, first, current->width, rows, GL_RGBA, GL_UNSIGNED_BYTE, current->readback.get());
        copyIntoDib(*current, *dib, first, rows);
      }
    }
  }
  if (dc != nullptr) dc->glContext = nullptr;
  makeEglCurrent(display, EGL_NO_CONTEXT);
  if (current != staying) unclaim(current);
  current = nullptr;
}

}  // namespace

}  // namespace vex::wgl

using vex::wgl::GlContext;

VEX_API void vexFailNextGlContext(int32_t count) { vex::wgl::failContexts = count > 0 ? count : 0; }

VEX_API HGLRC wglCreateContext(HDC dc) {
  const vex::gdi::DeviceContext* context = vex::gdi::asDC(dc);
  const vex::gdi::DibSection* dib = vex::gdi::selectedDib(context);
  if (dib == nullptr || context->pixelFormat == 0) return nullptr;
  for (int32_t pending = vex::wgl::failContexts.load(); pending > 0;) {
    if (vex::wgl::failContexts.compare_exchange_weak(pending, pending - 1)) return nullptr;
  }
  GlContext* made = vex::wgl::create(dib->width, dib->height);
  if (made == nullptr) return nullptr;
  const uint32_t handle = vexRegisterObject(made, VEX_OBJECT_GL_CONTEXT);
  if (handle != 0) {
    std::lock_guard<std::mutex> lock(vex::wgl::stateMutex);
    vex::wgl::liveContexts().insert(made);
  } else {
    vex::wgl::destroy(*vex::wgl::theDisplay(), made);
  }
  // Creating a context leaves the current one current.
  if (vex::wgl::current != nullptr) vex::wgl::makeEglCurrent(*vex::wgl::theDisplay(), vex::wgl::current->egl);
  return reinterpret_cast<HGLRC>(static_cast<uintptr_t>(handle));
}

VEX_API BOOL wglMakeCurrent(HDC dc, HGLRC handle) {
  const vex::wgl::Display* display = vex::wgl::theDisplay();
  if (handle == nullptr) {
    if (display != nullptr) vex::wgl::releaseCurrent(*display);
    return 1;
  }
  GlContext* context = vex::wgl::asContext(handle);
  vex::gdi::DeviceContext* target = vex::gdi::asDC(dc);
  if (context == nullptr || display == nullptr || vex::gdi::selectedDib(target) == nullptr ||
      target->pixelFormat == 0) {
    return 0;
  }
  if (vex::wgl::current == context && context->boundDC == dc) return 1;
  if (!vex::wgl::claim(context)) return 0;  // current on another thread
  vex::wgl::releaseCurrent(*display, context);
  if (!vex::wgl::makeEglCurrent(*display, context->egl)) {
    vex::wgl::unclaim(context);
    return 0;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, context->framebuffer);
  context->boundDC = dc;
  target->glContext = context;
  vex::wgl::current = context;
  return 1;
}

VEX_API BOOL wglDeleteContext(HGLRC handle) {
  GlContext* context = vex::wgl::asContext(handle);
  const vex::wgl::Display* display = vex::wgl::theDisplay();
  if (context == nullptr || display == nullptr) return 0;
  {
    // A context current on another thread is that thread's to unbind first: deleting it here would pull
    // it out from under that thread's GL calls and its next wglMakeCurrent.
    std::lock_guard<std::mutex> lock(vex::wgl::stateMutex);
    if (context->currentOn != std::thread::id() && context->currentOn != std::this_thread::get_id()) return 0;
    if (vex::wgl::liveContexts().erase(context) == 0) return 0;
  }
  vexUnregisterObject(vexHandleOf(context));
  if (vex::wgl::current == context) {
    // Deleting the current context makes it not current; its picture is not read back.
    if (vex::gdi::DeviceContext* dc = vex::gdi::asDC(context->boundDC)) dc->glContext = nullptr;
    vex::wgl::current = nullptr;
  }
  vex::wgl::destroy(*display, context);
  if (vex::wgl::current != nullptr) vex::wgl::makeEglCurrent(*display, vex::wgl::current->egl);
  return 1;
}

VEX_API int32_t vexOffscreenGlAvailable() {
  // Probed once per process, on the first call. The trial context is made and destroyed on the calling
  // thread, which gets back the context of ours it had current, but not a context of the program's own
  // (EGL has one current context per thread): a program with its own GL asks from a thread of its own.
  static const int32_t available = [] {
    GlContext* trial = vex::wgl::create(16, 16);
    if (trial == nullptr) return 0;
    vex::wgl::destroy(*vex::wgl::theDisplay(), trial);
    if (vex::wgl::current != nullptr) vex::wgl::makeEglCurrent(*vex::wgl::theDisplay(), vex::wgl::current->egl);
    return 1;
  }();
  return available;
}

VEX_API const char* vexGlDeviceProblem() {
  const char* wanted = std::getenv("VEXFX_GL_DEVICE");
  if (wanted == nullptr || *wanted == '\0') return "";
  // Looking for the display finds the devices, on a thread of its own so that whatever GL the caller has
  // current on this one stays as it is.
  static const std::string problem = [] {
    std::string found;
    std::thread probe([&found] {
      vex::wgl::theDisplay();
      found = vex::wgl::deviceProblem;
    });
    probe.join();
    return found;
  }();
  return problem.c_str();
}
