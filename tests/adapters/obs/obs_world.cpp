/*
 * Starts a real libobs on a virtual X display and turns its canvas into pictures that tests can
 * compare. The constructor brings up the display, libobs, video, modules and scene in that order
 * and stops at the first failure; the destructor takes down what was reached. In between, libobs
 * pushes finished frames and log lines in through two static callbacks, and the reading methods
 * copy them out under the same mutex. The free functions create sources and filters and look up
 * hotkeys.
 */
#include "tests/adapters/obs/obs_world.h"

#include <X11/Xlib.h>
#include <obs-nix-platform.h>
#include <util/base.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>

namespace vexfx::test {

// The rectangle must lie inside the picture: nothing here clips it.
Bgra Bgra::region(int x, int y, int w, int h) const {
  Bgra out;
  out.width = w;
  out.height = h;
  out.bytes.resize(static_cast<size_t>(w) * h * 4);
  for (int row = 0; row < h; ++row) {
    std::memcpy(&out.bytes[static_cast<size_t>(row) * w * 4], at(x, y + row), static_cast<size_t>(w) * 4);
  }
  return out;
}

size_t Bgra::nonBlack() const {
  size_t count = 0;
  // Alpha is left out, so an opaque black pixel (0, 0, 0, 255) counts as black.
  for (size_t i = 0; i + 3 < bytes.size(); i += 4) count += (bytes[i] | bytes[i + 1] | bytes[i + 2]) != 0;
  return count;
}

std::string describeDifference(const Bgra& expected, const Bgra& actual) {
  if (expected.width != actual.width || expected.height != actual.height) {
    return "sizes differ: " + std::to_string(expected.width) + " x " + std::to_string(expected.height) + " expected, " +
           std::to_string(actual.width) + " x " + std::to_string(actual.height) + " seen";
  }
  size_t differing = 0;
  std::ostringstream first;
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width; ++x) {
      const uint8_t* e = expected.at(x, y);
      const uint8_t* a = actual.at(x, y);
      // Alpha is not compared: pictures that differ only there give "", though operator== finds
      // them unequal.
      if (e[0] == a[0] && e[1] == a[1] && e[2] == a[2]) continue;
      if (differing++ == 0) {
        first << "first at (" << x << ", " << y << "): BGR " << int(e[0]) << "," << int(e[1]) << "," << int(e[2])
              << " expected, " << int(a[0]) << "," << int(a[1]) << "," << int(a[2]) << " seen";
      }
    }
  }
  if (differing == 0) return "";
  return std::to_string(differing) + " pixels differ; " + first.str();
}

ObsWorld::ObsWorld() {
  // Set before anything starts, so that log() also holds the lines from startup.
  base_set_log_handler(onLog, this);
  // A server that other tests' servers crowd out now and then is started again on another number.
  for (int attempt = 0; attempt < 5 && display_ == nullptr; ++attempt) {
    screen_ = std::make_unique<VirtualScreen>("1024x768x24");
    if (!screen_->display().empty()) display_ = XOpenDisplay(screen_->display().c_str());
  }
  if (display_ == nullptr) {
    problem_ = "cannot start and open a virtual display (Xvfb)";
    return;
  }
  setenv("DISPLAY", screen_->display().c_str(), 1);
  // GLX aborts headless; X11 EGL runs on Mesa's llvmpipe.
  obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
  obs_set_nix_platform_display(display_);
  if (!obs_startup("en-US", nullptr, nullptr)) {
    problem_ = "obs_startup failed";
    return;
  }
  // From here on the destructor must call obs_shutdown, even when a later step returns early.
  started_ = true;
  obs_video_info video = {};
  video.graphics_module = "libobs-opengl";
  video.fps_num = 30;  // as OBS is mostly run; at 60 a slow GL turn (under 20 ms a frame) stands still
  video.fps_den = 1;
  // Equal base and output sizes mean no scaling, so a canvas pixel reaches onFrame as one pixel.
  video.base_width = video.output_width = kCanvasWidth;
  video.base_height = video.output_height = kCanvasHeight;
  video.output_format = VIDEO_FORMAT_BGRA;
  video.gpu_conversion = true;
  video.colorspace = VIDEO_CS_SRGB;
  video.range = VIDEO_RANGE_FULL;
  video.scale_type = OBS_SCALE_BILINEAR;
  if (const int result = obs_reset_video(&video); result != OBS_VIDEO_SUCCESS) {
    problem_ = "obs_reset_video failed with " + std::to_string(result);
    return;
  }
  // Only the modules needed: loading them all aborts in the front-end's Qt plug-ins.
  const std::pair<std::string, std::string> modules[] = {
      {VEXFX_OBS_PLUGIN, VEXFX_OBS_PLUGIN_DATA},
      {std::string(OBS_SYSTEM_PLUGIN_DIR) + "/image-source.so", std::string(OBS_SYSTEM_DATA_DIR) + "/image-source"}};
  for (const auto& [path, data] : modules) {
    obs_module_t* module = nullptr;
    const int opened = obs_open_module(&module, path.c_str(), data.c_str());
    if (opened != MODULE_SUCCESS) {
      problem_ = "obs_open_module " + path + " failed with " + std::to_string(opened);
      return;
    }
    if (!obs_init_module(module)) {
      problem_ = "obs_init_module " + path + " failed";
      return;
    }
  }
  scene_ = obs_scene_create("vexfx test scene");
  obs_set_output_source(0, obs_scene_get_source(scene_));
  // A null conversion keeps the output format set above, BGRA in a single plane, which onFrame
  // relies on.
  obs_add_raw_video_callback(nullptr, onFrame, this);
  callback_ = true;
}

ObsWorld::~ObsWorld() {
  // Frames are stopped first, then channel 0 and the scene give up their references while libobs
  // still runs. The display closes only after obs_shutdown, since libobs draws through it, and the
  // log handler goes last because shutting down logs too.
  if (callback_) obs_remove_raw_video_callback(onFrame, this);
  if (scene_ != nullptr) {
    obs_set_output_source(0, nullptr);
    obs_scene_release(scene_);
  }
  if (started_) obs_shutdown();
  if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
  base_set_log_handler(nullptr, nullptr);
}

void ObsWorld::onFrame(void* param, video_data* frame) {
  auto* world = static_cast<ObsWorld*>(param);
  std::lock_guard<std::mutex> lock(world->mutex_);
  Bgra& picture = world->latest_;
  picture.width = kCanvasWidth;
  picture.height = kCanvasHeight;
  picture.bytes.resize(static_cast<size_t>(kCanvasWidth) * kCanvasHeight * 4);
  for (int y = 0; y < kCanvasHeight; ++y) {
    // Copied row by row because linesize may be larger than the 640 * 4 = 2560 bytes of a packed
    // row.
    std::memcpy(&picture.bytes[static_cast<size_t>(y) * kCanvasWidth * 4],
                frame->data[0] + static_cast<size_t>(y) * frame->linesize[0], kCanvasWidth * 4);
  }
  ++world->frames_;
  world->arrived_.notify_all();
}

void ObsWorld::onLog(int level, const char* format, va_list args, void* param) {
  auto* world = static_cast<ObsWorld*>(param);
  // Longer lines are cut to 4095 characters.
  char line[4096];
  std::vsnprintf(line, sizeof line, format, args);
  // Lower levels are more severe in libobs, so this prints warnings and errors, while the count
  // below takes errors only.
  if (level <= LOG_WARNING) std::cerr << "obs: " << line << "\n";
  std::lock_guard<std::mutex> lock(world->mutex_);
  world->log_.emplace_back(line);
  if (level <= LOG_ERROR) ++world->errors_;
}

obs_sceneitem_t* ObsWorld::place(obs_source_t* source, float x, float y) {
  obs_sceneitem_t* item = obs_scene_add(scene_, source);
  // The extra braces reach x and y through the union and struct nested inside vec2.
  const vec2 position = {{{x, y}}};
  obs_sceneitem_set_pos(item, &position);
  return item;
}

Bgra ObsWorld::nextFrame(int frames) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Counts from the moment of the call: with 10 frames seen and 4 asked for, it waits for the
  // 14th. The 10 seconds cover the whole wait, not each frame.
  const uint64_t wanted = frames_ + frames;
  if (!arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return frames_ >= wanted; })) return {};
  return latest_;
}

uint64_t ObsWorld::framesSeen() {
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_;
}

std::vector<std::string> ObsWorld::log() {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

size_t ObsWorld::errorsLogged() {
  std::lock_guard<std::mutex> lock(mutex_);
  return errors_;
}

bool ObsWorld::logged(const std::string& text) {
  // Some lines come from other threads a little later (libobs destroys sources on a thread of its own).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::unique_lock<std::mutex> lock(mutex_);
  size_t checked = 0;
  do {
    for (; checked < log_.size(); ++checked) {
      if (log_[checked].find(text) != std::string::npos) return true;
    }
  } while (arrived_.wait_until(lock, deadline) != std::cv_status::timeout || checked < log_.size());
  return false;
}

SourceRef makeSource(const char* id, const char* name, const char* json) {
  obs_data_t* settings = obs_data_create_from_json(json);
  SourceRef source(obs_source_create(id, name, settings, nullptr));
  // Drops only the reference made here; the returned SourceRef owns the source.
  obs_data_release(settings);
  return source;
}

SourceRef makeFilter(const char* id, const char* name, const char* json) {
  obs_data_t* settings = obs_data_create_from_json(json);
  // A private source stays out of libobs's enumeration of sources. The caller still has to attach
  // the filter.
  SourceRef filter(obs_source_create_private(id, name, settings));
  obs_data_release(settings);
  return filter;
}

obs_hotkey_id findHotkey(obs_source_t* source, const char* name) {
  struct Search {
    obs_source_t* source;
    const char* name;
    obs_hotkey_id id = OBS_INVALID_HOTKEY_ID;
  } search{source, name};
  obs_enum_hotkeys(
      [](void* data, obs_hotkey_id id, obs_hotkey_t* key) {
        auto* s = static_cast<Search*>(data);
        // Returning true keeps the enumeration going.
        if (obs_hotkey_get_registerer_type(key) != OBS_HOTKEY_REGISTERER_SOURCE) return true;
        if (std::strcmp(obs_hotkey_get_name(key), s->name) != 0) return true;
        // Several sources can register the same hotkey name, so the owner decides. The registerer
        // is a weak reference; getting the source from it adds a strong one, which is released
        // below.
        obs_source_t* owner =
            obs_weak_source_get_source(static_cast<obs_weak_source_t*>(obs_hotkey_get_registerer(key)));
        if (owner == s->source) s->id = id;
        obs_source_release(owner);
        return true;
      },
      &search);
  return search.id;
}

}  // namespace vexfx::test
