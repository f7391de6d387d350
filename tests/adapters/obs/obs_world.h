// Real libobs under a virtual X server, with only the plug-ins a test needs: vexfx-obs and OBS's own
// image-source (image and colour sources). A 640 x 480 BGRA canvas whose finished frames come back to the
// CPU through a raw video callback, and a scene on output channel 0 to put sources in.
#pragma once

#include <obs.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/virtual_screen.h"

namespace vexfx::test {

// A BGRA picture, rows packed.
struct Bgra {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bytes;

  const uint8_t* at(int x, int y) const { return &bytes[(static_cast<size_t>(y) * width + x) * 4]; }
  Bgra region(int x, int y, int w, int h) const;
  size_t nonBlack() const;
  bool operator==(const Bgra& other) const = default;
};

// "" when equal; otherwise the number of differing pixels and the first, with both colours.
std::string describeDifference(const Bgra& expected, const Bgra& actual);

class ObsWorld {
 public:
  static constexpr int kCanvasWidth = 640;
  static constexpr int kCanvasHeight = 480;

  // Starts everything; on failure problem() says what did not start.
  ObsWorld();
  ~ObsWorld();
  const std::string& problem() const { return problem_; }

  obs_scene_t* scene() const { return scene_; }
  // Adds a source to the scene with its top-left corner at (x, y) on the canvas.
  obs_sceneitem_t* place(obs_source_t* source, float x, float y);

  // The canvas after `frames` more finished frames (empty when none came within seconds).
  Bgra nextFrame(int frames = 4);
  uint64_t framesSeen();

  // Every line libobs and the plug-in logged, the errors among them, and whether a line holding `text`
  // was logged (waiting a few seconds for it).
  std::vector<std::string> log();
  size_t errorsLogged();
  bool logged(const std::string& text);

 private:
  static void onFrame(void* param, video_data* frame);
  static void onLog(int level, const char* format, va_list args, void* param);

  std::string problem_;
  std::unique_ptr<VirtualScreen> screen_;
  void* display_ = nullptr;
  bool started_ = false;
  bool callback_ = false;
  obs_scene_t* scene_ = nullptr;

  std::mutex mutex_;
  std::condition_variable arrived_;
  uint64_t frames_ = 0;
  Bgra latest_;
  std::vector<std::string> log_;
  size_t errors_ = 0;
};

// A shared owner for a libobs source reference.
struct SourceRef {
  obs_source_t* source = nullptr;
  SourceRef() = default;
  explicit SourceRef(obs_source_t* s) : source(s) {}
  ~SourceRef() { obs_source_release(source); }
  SourceRef(const SourceRef&) = delete;
  SourceRef& operator=(const SourceRef&) = delete;
  SourceRef(SourceRef&& other) noexcept : source(other.source) { other.source = nullptr; }
  obs_source_t* get() const { return source; }
};

// Settings from JSON text ("{}" for none).
SourceRef makeSource(const char* id, const char* name, const char* json);
SourceRef makeFilter(const char* id, const char* name, const char* json);

// The hotkey of a source or filter by name ("vexfx.up"), OBS_INVALID_HOTKEY_ID when it has none.
obs_hotkey_id findHotkey(obs_source_t* source, const char* name);

}  // namespace vexfx::test
