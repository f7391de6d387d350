// One vexfx filter or generator source inside OBS: its engine instance, its settings, its hotkey pair and
// the GPU round trip of its frames.
#pragma once

#include <obs-module.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "adapters/obs/module_type.h"

namespace vexfx::obs {

class Node {
 public:
  Node(std::shared_ptr<const ModuleType> type, obs_source_t* source, obs_data_t* settings);
  ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  void update(obs_data_t* settings);  // any thread; takes effect on the next frame
  void tick();                        // video thread, before rendering
  void removedFromSource();           // libobs took the filter off the source it was on
  void renderFilter();                // graphics thread, inside OBS's render of the target
  void renderGenerator();

 private:
  static bool onUp(void* data, obs_hotkey_pair_id id, obs_hotkey_t* hotkey, bool pressed);
  static bool onDown(void* data, obs_hotkey_pair_id id, obs_hotkey_t* hotkey, bool pressed);
  void key(int32_t code);

  // With mutex_ held.
  void open(const Settings& wanted);
  void closeInstance();
  void apply(const Settings& wanted);
  bool capture(uint32_t width, uint32_t height, uint32_t workWidth, uint32_t workHeight, gs_texture_t** picture);
  bool runFrame(const vexfx_frame* input, uint32_t width, uint32_t height, uint64_t frameNs);
  void draw(uint32_t width, uint32_t height);
  void passThrough();

  // Logs `problem` once while it lasts; a frame that works clears it.
  void warn(const std::string& problem);

  // libobs may free its type list (obs_shutdown) before its destruction thread has destroyed every
  // source, so each node keeps its type alive.
  const std::shared_ptr<const ModuleType> typeHolder_;
  const ModuleType& type_;
  obs_source_t* const source_;
  obs_hotkey_pair_id hotkeys_;

  std::mutex mutex_;  // update() against rendering
  std::atomic<vexfx_instance> instance_{0};
  Settings settings_;            // what the instance was last asked to do
  bool settingsUsable_ = false;  // false while the settings hold a wrong value
  bool waitingForNews_ = false;  // the news file named in the settings is not there yet
  uint64_t lastNewsCheckNs_ = 0;
  uint64_t originNs_ = 0;  // OBS frame time of the instance's first frame
  std::string lastProblem_;
  std::atomic<bool> attached_{false};  // has been on a source (seen in a tick, a frame or its removal)

  // Graphics objects, used on the graphics thread only.
  gs_texrender_t* captureRender_ = nullptr;  // the target at the work size
  gs_stagesurf_t* stage_ = nullptr;
  gs_texture_t* output_ = nullptr;
  uint32_t outputWidth_ = 0, outputHeight_ = 0;
  std::vector<uint8_t> pixels_;
  bool haveResult_ = false;
  uint64_t resultFrameNs_ = 0;  // a source drawn twice in one frame (preview and program) runs once
  uint32_t resultSourceWidth_ = 0, resultSourceHeight_ = 0;
};

// The size the target is read back at: the smallest picture of the source's shape that still covers the
// modules' 320 x 240 frame (320 x 240 for 4:3, 427 x 240 for 16:9), so that the engine's fit acts on the
// real shape while the GPU does the bulk of the shrinking. A source that is already no larger is read as
// it is.
void workSize(uint32_t width, uint32_t height, uint32_t& workWidth, uint32_t& workHeight);

}  // namespace vexfx::obs
