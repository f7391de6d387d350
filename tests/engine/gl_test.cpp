// GL modules in a program that has GL of its own: the caller's current context, its draw and read
// framebuffers and their pictures are exactly as they were after every call, and the instances' own
// contexts keep working, also two instances on two threads at once.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <barrier>
#include <cstring>
#include <thread>

#include "tests/engine/engine_test_support.h"
#include "tests/support/installed.h"

using namespace vexfx::test;

namespace {

// Checks that gl_tunnel is known and that its check reports 1. The status is tested first because
// info starts uninitialised and is read only after a successful lookup.
bool glModulesRunHere() {
  vexfx_module_info info;
  return vexfx_module_info_get("gl_tunnel", &info) == VEXFX_OK && info.check_dll == 1;
}

// The caller's own GL: a desktop GL context on Mesa's surfaceless platform, with two framebuffer
// objects of its own bound for drawing and for reading, each holding a picture of its own.
class CallerGl {
 public:
  static constexpr int kSide = 16;

  // Each failed step returns early with ready_ still false, so a test can skip instead of fail.
  // Handles not yet obtained keep their EGL_NO_ values, which the destructor tests before
  // releasing anything.
  CallerGl() {
    auto platformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (platformDisplay == nullptr) return;
    display_ = platformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display_ == EGL_NO_DISPLAY || eglInitialize(display_, nullptr, nullptr) != EGL_TRUE) return;
    // The bound API is per-thread EGL state and decides what kind of context eglCreateContext
    // makes, so it has to be set before that call.
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) return;
    const EGLint wanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint found = 0;
    if (eglChooseConfig(display_, wanted, &config, 1, &found) == EGL_TRUE && found == 1) {
      const EGLint size[] = {EGL_WIDTH, kSide, EGL_HEIGHT, kSide, EGL_NONE};
      surface_ = eglCreatePbufferSurface(display_, config, size);
    } else {
      // Without a pbuffer config the context is made current with surface_ still EGL_NO_SURFACE.
      // That is enough here, since all drawing goes to framebuffer objects, and changes() then
      // expects no surface.
      const EGLint any[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
      if (eglChooseConfig(display_, any, &config, 1, &found) != EGL_TRUE || found != 1) return;
    }
    context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, nullptr);
    if (context_ == EGL_NO_CONTEXT || eglMakeCurrent(display_, surface_, surface_, context_) != EGL_TRUE) return;
    glGenFramebuffers(2, framebuffers_);
    glGenRenderbuffers(2, renderbuffers_);
    // Two different clear colours, so that drawing into either framebuffer or mixing up the two
    // alters the bytes compared later.
    const float colours[2][4] = {{0.25f, 0.5f, 0.75f, 1.0f}, {1.0f, 0.0f, 0.5f, 1.0f}};
    for (int i = 0; i < 2; ++i) {
      glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers_[i]);
      glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kSide, kSide);
      glBindFramebuffer(GL_FRAMEBUFFER, framebuffers_[i]);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffers_[i]);
      glViewport(0, 0, kSide, kSide);
      glClearColor(colours[i][0], colours[i][1], colours[i][2], colours[i][3]);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    // Draw and read get different objects on purpose: code that saves one binding and restores it
    // through GL_FRAMEBUFFER sets both to the same object, and changes() then reports it.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers_[0]);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers_[1]);
    glFinish();
    ready_ = glGetError() == GL_NO_ERROR;
    // The reference is read back from GL rather than worked out from the colours, so the rounding
    // of a value such as 0.5 * 255 = 127.5 does not matter.
    if (ready_) pictures_ = readPictures();
  }
  // The GL objects go first, while the context that owns them is current. The context is then
  // released before it is destroyed, because EGL puts off destroying one that is still current.
  ~CallerGl() {
    if (context_ != EGL_NO_CONTEXT) {
      glDeleteFramebuffers(2, framebuffers_);
      glDeleteRenderbuffers(2, renderbuffers_);
      eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      eglDestroyContext(display_, context_);
    }
    if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display_, surface_);
    // The display stays initialised: EGL shares it with everyone in the process.
  }
  bool ready() const { return ready_; }

  // Everything of the caller's GL state this test looks at, as it is now; empty when it is as set up.
  std::string changes() {
    std::string what;
    if (eglGetCurrentContext() != context_) what += " current context;";
    if (eglGetCurrentDisplay() != display_) what += " current display;";
    if (eglGetCurrentSurface(EGL_DRAW) != surface_) what += " draw surface;";
    if (eglGetCurrentSurface(EGL_READ) != surface_) what += " read surface;";
    if (eglQueryAPI() != EGL_OPENGL_API) what += " bound API;";
    if (!what.empty()) return what;  // the GL queries below would ask another context
    GLint draw = 0, read = 0;
    // Both bindings are taken before readPictures() below, which rebinds the read framebuffer
    // while it works.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    if (draw != static_cast<GLint>(framebuffers_[0])) what += " draw framebuffer;";
    if (read != static_cast<GLint>(framebuffers_[1])) what += " read framebuffer;";
    if (readPictures() != pictures_) what += " framebuffer contents;";
    // Comes last so that it also catches errors raised by the queries above. Reading the error
    // clears it, so one error is not reported again by the next call.
    if (glGetError() != GL_NO_ERROR) what += " a GL error;";
    return what;
  }

 private:
  // Returns both pictures in one buffer, 16 * 16 * 4 = 1024 bytes each, the second starting at
  // byte 1024. The bindings are put back afterwards, so that looking at the state does not change
  // what the next changes() sees.
  std::vector<uint8_t> readPictures() {
    std::vector<uint8_t> both(2 * kSide * kSide * 4);
    GLint draw = 0, read = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    for (int i = 0; i < 2; ++i) {
      glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers_[i]);
      glReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, both.data() + i * kSide * kSide * 4);
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    return both;
  }

  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLSurface surface_ = EGL_NO_SURFACE;
  EGLContext context_ = EGL_NO_CONTEXT;
  GLuint framebuffers_[2] = {0, 0};
  GLuint renderbuffers_[2] = {0, 0};
  bool ready_ = false;
  std::vector<uint8_t> pictures_;
};

// Counts pixels with any colour in them, four bytes to a pixel. Alpha is left out, so an opaque
// black pixel (0, 0, 0, 255) is not lit.
size_t litPixels(const std::vector<uint8_t>& rgba) {
  size_t lit = 0;
  for (size_t i = 0; i < rgba.size(); i += 4) lit += (rgba[i] | rgba[i + 1] | rgba[i + 2]) != 0;
  return lit;
}

}  // namespace

TEST(EngineGl, ACallersOwnContextAndFramebuffersAreLeftAsTheyWere) {
  TempRegistry registry;
  VEXFX_REQUIRE_INSTALLED(glModulesRunHere(), "no offscreen GL here");
  CallerGl caller;
  VEXFX_REQUIRE_INSTALLED(caller.ready(), "no EGL context of the caller's own to be had here");
  // Nothing may differ before the first instance is opened, otherwise the later checks would blame
  // the engine for it.
  ASSERT_EQ(caller.changes(), "");

  const vexfx_instance instance = openOrFail({"gl_tunnel"});
  EXPECT_EQ(caller.changes(), "") << "after vexfx_open";
  CallerPicture input(640, 360, VEXFX_FORMAT_RGBA8888);
  fillRepresentable(input, 8);
  CallerPicture output(640, 360, VEXFX_FORMAT_RGBA8888);
  std::vector<uint8_t> previous;
  int moved = 0;
  for (int frame = 0; frame < 6; ++frame) {
    ASSERT_EQ(vexfx_process(instance, frame * 100, &input.frame(), &output.frame()), VEXFX_OK) << vexfx_last_error();
    EXPECT_EQ(caller.changes(), "") << "after frame " << frame;
    const auto picture = output.pixels();
    // The size is in bytes: 640 * 360 * 4 / 4 / 4 = 57600, so more than a quarter of the pixels
    // must be lit.
    EXPECT_GT(litPixels(picture), picture.size() / 4 / 4) << "frame " << frame << " is (nearly) black";
    // The first frame has no predecessor, so six frames give at most five changes. The check for
    // four below allows one repeated picture.
    moved += !previous.empty() && picture != previous;
    previous = picture;
  }
  EXPECT_GE(moved, 4) << "the tunnel does not move";
  ASSERT_EQ(vexfx_stop(instance), VEXFX_OK);
  EXPECT_EQ(caller.changes(), "") << "after vexfx_stop";
  ASSERT_EQ(vexfx_start(instance), VEXFX_OK);
  EXPECT_EQ(caller.changes(), "") << "after vexfx_start";
  ASSERT_EQ(vexfx_close(instance), VEXFX_OK);
  EXPECT_EQ(caller.changes(), "") << "after vexfx_close";
}

TEST(EngineGl, TwoGlInstancesOnTwoThreadsAtOnceEachGiveTheirLoneRunsPicture) {
  TempRegistry registry;
  VEXFX_REQUIRE_INSTALLED(glModulesRunHere(), "no offscreen GL here");
  const char* modules[2] = {"gl_tunnel", "gl_flat_wave"};
  constexpr int kFrames = 12;
  CallerPicture input(320, 240, VEXFX_FORMAT_RGB565);
  fillRepresentable(input, 3);
  auto run = [&](vexfx_instance instance, int frame) {
    return vexfx_process(instance, frame * 70, &input.frame(), nullptr);
  };
  std::vector<uint16_t> alone[2], together[2];
  // The reference runs go one after the other, each instance closed before the next opens, with
  // the same input and timestamps as the threaded runs.
  for (int i = 0; i < 2; ++i) {
    const vexfx_instance instance = openOrFail({modules[i]});
    for (int frame = 0; frame < kFrames; ++frame) ASSERT_EQ(run(instance, frame), VEXFX_OK) << vexfx_last_error();
    alone[i] = framePixelsOf(instance);
    vexfx_close(instance);
  }
  const vexfx_instance instances[2] = {openOrFail({modules[0]}), openOrFail({modules[1]})};
  // Both threads wait here before each frame, so that their GL work overlaps throughout instead of
  // one finishing before the other starts.
  std::barrier step(2);
  std::atomic<int> failures{0};
  auto thread = [&](int i) {
    for (int frame = 0; frame < kFrames; ++frame) {
      step.arrive_and_wait();
      // A failure is counted and the loop goes on: a thread that left early would keep the other
      // waiting at the barrier for ever.
      failures += run(instances[i], frame) != VEXFX_OK;
    }
    // Each thread writes only its own element, and the main thread reads them after both joins, so
    // no lock is needed.
    together[i] = framePixelsOf(instances[i]);
  };
  std::thread first(thread, 0), second(thread, 1);
  first.join();
  second.join();
  EXPECT_EQ(failures.load(), 0);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(together[i], alone[i]) << modules[i];
    vexfx_close(instances[i]);
  }
}
