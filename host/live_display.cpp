#include "host/live_display.h"

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "host/error.h"
#include "host/frame_io.h"
#include "vexfx/vexfx.h"

namespace vexfx::host {

namespace {

bool hasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

class SdlDisplay final : public FrameDisplay {
 public:
  SdlDisplay(const std::string& title, VexPixelLayout layout, int scale, bool paced) : layout_(layout), paced_(paced) {
    // The GL modules render through offscreen contexts of their own on this thread. A GL context that SDL
    // made current here (an accelerated renderer, or the texture SDL puts behind a window surface) would
    // take the thread's GL dispatch, and every module context made after it would fail. A 320 x 240
    // picture is scaled just as well in software.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    const bool driverAsked = asked != nullptr && *asked != '\0';
    if (!driverAsked && !hasDisplay()) {
      throw HostError(
          "no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set); "
          "vexfx render writes the frames to a file instead");
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) throw HostError(std::string("cannot open a window: ") + SDL_GetError());
    // A driver that shows nothing, which SDL falls back to by itself, is no window; one the user asked
    // for (SDL_VIDEODRIVER=dummy, as the tests do) is taken at its word.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driverAsked && driver != nullptr &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
      SDL_Quit();
      throw HostError(std::string("no display to show the window on (SDL found only its '") + driver + "' driver)");
    }
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               static_cast<int>(kFrameWidth) * scale, static_cast<int>(kFrameHeight) * scale,
                               SDL_WINDOW_RESIZABLE);
    if (window_ != nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (renderer_ == nullptr || !makeTexture(FrameSize{})) {
      const std::string why = SDL_GetError();
      release();
      throw HostError("cannot open a window: " + why);
    }
  }
  ~SdlDisplay() override { release(); }

  bool pollKeys(std::vector<int32_t>& codes) override {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
      if (event.type == SDL_QUIT) return false;
      if (event.type != SDL_KEYDOWN) continue;
      switch (event.key.keysym.sym) {
        case SDLK_UP:
          codes.push_back(VEXFX_KEY_UP);
          break;
        case SDLK_DOWN:
          codes.push_back(VEXFX_KEY_DOWN);
          break;
        case SDLK_ESCAPE:
        case SDLK_q:
          return false;
        default:
          break;
      }
    }
    return true;
  }

  void present(const uint16_t* pixels, FrameSize size, const FrameTime& time) override {
    if (!(size == textureSize_) && !makeTexture(size)) {
      throw HostError(std::string("cannot show a ") + std::to_string(size.width) + " x " + std::to_string(size.height) +
                      " frame: " + SDL_GetError());
    }
    SDL_UpdateTexture(texture_, nullptr, pixels, size.width * 2);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    // Files and the test pattern are shown at their own pace; a camera sets its own.
    const auto now = std::chrono::steady_clock::now();
    if (!started_) {
      started_ = true;
      start_ = now - std::chrono::milliseconds(time.clockMs);
    }
    if (paced_) std::this_thread::sleep_until(start_ + std::chrono::milliseconds(time.clockMs));
    SDL_RenderPresent(renderer_);
  }

 private:
  // A texture of the frames' size, which the window shows scaled to its own.
  bool makeTexture(FrameSize size) {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    SDL_RenderSetLogicalSize(renderer_, size.width, size.height);
    texture_ = SDL_CreateTexture(renderer_, layout_ == VEX_RGB555 ? SDL_PIXELFORMAT_RGB555 : SDL_PIXELFORMAT_RGB565,
                                 SDL_TEXTUREACCESS_STREAMING, size.width, size.height);
    textureSize_ = size;
    return texture_ != nullptr;
  }

  void release() {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    SDL_Quit();
  }

  VexPixelLayout layout_;
  bool paced_;
  FrameSize textureSize_;
  bool started_ = false;
  std::chrono::steady_clock::time_point start_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
};

}  // namespace

std::unique_ptr<FrameDisplay> openLiveDisplay(const std::string& title, VexPixelLayout layout, int scale, bool paced) {
  return std::make_unique<SdlDisplay>(title, layout, scale, paced);
}

}  // namespace vexfx::host
