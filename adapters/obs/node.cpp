#include "adapters/obs/node.h"

#include <graphics/vec2.h>
#include <graphics/vec4.h>
#include <util/platform.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vexfx::obs {

namespace {

constexpr uint64_t kNewsCheckIntervalNs = 1000000000;

bool readable(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

}  // namespace

void workSize(uint32_t width, uint32_t height, uint32_t& workWidth, uint32_t& workHeight) {
  const double scale =
      std::max(static_cast<double>(VEXFX_FRAME_WIDTH) / width, static_cast<double>(VEXFX_FRAME_HEIGHT) / height);
  if (scale >= 1) {
    workWidth = width;
    workHeight = height;
    return;
  }
  workWidth = std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(width * scale)));
  workHeight = std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(height * scale)));
}

Node::Node(std::shared_ptr<const ModuleType> type, obs_source_t* source, obs_data_t* settings)
    : typeHolder_(std::move(type)), type_(*typeHolder_), source_(source) {
  // Filters are private sources: obs_hotkey_register_source refuses them, the pair form does not.
  hotkeys_ = obs_hotkey_pair_register_source(source_, "vexfx.up", obs_module_text("Hotkey.Up"), "vexfx.down",
                                             obs_module_text("Hotkey.Down"), onUp, onDown, this, this);
  update(settings);
}

Node::~Node() {
  // libobs refuses a video filter on a source without video and says nothing (a hand-edited scene
  // collection can ask for one): the filter is made, never attached and released.
  if (type_.kind == VEXFX_KIND_EFFECT && !attached_) {
    blog(LOG_WARNING, "[vexfx-obs] filter '%s' was never on a source: OBS puts it only on sources with video",
         obs_source_get_name(source_));
  }
  // After this no callback of the pair runs, so `this` can go.
  obs_hotkey_pair_unregister(hotkeys_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closeInstance();
  }
  obs_enter_graphics();
  gs_texrender_destroy(captureRender_);
  gs_stagesurface_destroy(stage_);
  gs_texture_destroy(output_);
  obs_leave_graphics();
}

// Returning false lets the next press through at once: a true answer would hold the pair until a
// release, and a client that sends only presses (obs-websocket's TriggerHotkeyByName) would find the
// other half locked out.
bool Node::onUp(void* data, obs_hotkey_pair_id, obs_hotkey_t*, bool pressed) {
  if (pressed) static_cast<Node*>(data)->key(VEXFX_KEY_UP);
  return false;
}

bool Node::onDown(void* data, obs_hotkey_pair_id, obs_hotkey_t*, bool pressed) {
  if (pressed) static_cast<Node*>(data)->key(VEXFX_KEY_DOWN);
  return false;
}

void Node::key(int32_t code) {
  const vexfx_instance instance = instance_.load();
  if (instance != 0 && vexfx_key(instance, -1, code) != VEXFX_OK) {
    blog(LOG_WARNING, "[vexfx-obs] '%s': %s", obs_source_get_name(source_), vexfx_last_error());
  }
}

void Node::warn(const std::string& problem) {
  if (problem == lastProblem_) return;
  lastProblem_ = problem;
  obs_source_t* parent = obs_filter_get_parent(source_);
  if (parent != nullptr) {
    blog(LOG_WARNING, "[vexfx-obs] filter '%s' on '%s': %s; the picture passes unchanged", obs_source_get_name(source_),
         obs_source_get_name(parent), problem.c_str());
  } else {
    blog(LOG_WARNING, "[vexfx-obs] %s '%s': %s", type_.kind == VEXFX_KIND_EFFECT ? "filter" : "source",
         obs_source_get_name(source_), problem.c_str());
  }
}

void Node::update(obs_data_t* data) {
  Settings wanted;
  std::string problem;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!readSettings(type_, data, wanted, problem)) {
    settingsUsable_ = false;
    warn(problem);
    return;
  }
  settingsUsable_ = true;
  if (instance_.load() == 0 || wanted.newsFile != settings_.newsFile) {
    open(wanted);
  } else {
    apply(wanted);
  }
}

void Node::closeInstance() {
  const vexfx_instance instance = instance_.exchange(0);
  if (instance != 0) vexfx_close(instance);
  haveResult_ = false;
}

void Node::open(const Settings& wanted) {
  closeInstance();
  settings_ = wanted;
  waitingForNews_ = false;
  if (type_.isNews()) {
    if (wanted.newsFile.empty()) return;  // nothing chosen yet: nothing to show
    if (!readable(wanted.newsFile)) {
      warn("news file '" + wanted.newsFile + "' cannot be read; waiting for it");
      waitingForNews_ = true;
      lastNewsCheckNs_ = os_gettime_ns();
      return;
    }
  }
  vexfx_options options;
  vexfx_options_init(&options);
  options.fit = wanted.fit;
  options.native_size = wanted.nativeSize ? 1 : 0;
  options.clock = VEXFX_CLOCK_FRAME;  // stamped with OBS's frame times, so animations run in real time
  if (type_.isNews()) options.news_file = wanted.newsFile.c_str();
  const char* module = type_.module.c_str();
  vexfx_instance instance = 0;
  if (vexfx_open(&module, 1, &options, &instance) != VEXFX_OK || vexfx_start(instance) != VEXFX_OK) {
    warn(vexfx_last_error());
    if (instance != 0) vexfx_close(instance);
    return;
  }
  originNs_ = 0;
  // The instance starts where the module starts; reach the settings from there.
  for (size_t i = 0; i < type_.parameters.size(); ++i) {
    int32_t value = 0;
    if (vexfx_get_parameter(instance, 0, type_.parameters[i].name.c_str(), &value) == VEXFX_OK) {
      settings_.parameters[i] = value;
    }
  }
  instance_.store(instance);
  apply(wanted);
}

void Node::apply(const Settings& wanted) {
  const vexfx_instance instance = instance_.load();
  // Only what changed in the settings: values reached with the hotkeys since stay as they are.
  for (size_t i = 0; i < type_.parameters.size(); ++i) {
    if (wanted.parameters[i] == settings_.parameters[i]) continue;
    if (vexfx_set_parameter(instance, 0, type_.parameters[i].name.c_str(), wanted.parameters[i]) != VEXFX_OK) {
      warn(vexfx_last_error());
    }
  }
  if (wanted.fit != settings_.fit && vexfx_set_fit(instance, wanted.fit) != VEXFX_OK) warn(vexfx_last_error());
  if (wanted.nativeSize != settings_.nativeSize &&
      vexfx_set_native_size(instance, wanted.nativeSize ? 1 : 0) != VEXFX_OK) {
    warn(vexfx_last_error());
  }
  settings_ = wanted;
}

// libobs calls this only for a filter it had put on a source: a filter added and removed again before
// its first tick was on a source all the same.
void Node::removedFromSource() { attached_ = true; }

void Node::tick() {
  if (type_.kind == VEXFX_KIND_EFFECT) {
    if (obs_filter_get_parent(source_) != nullptr) attached_ = true;
    return;
  }
  if (!type_.isNews()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  const uint64_t nowNs = os_gettime_ns();
  if (waitingForNews_ && settingsUsable_ && nowNs - lastNewsCheckNs_ >= kNewsCheckIntervalNs) {
    lastNewsCheckNs_ = nowNs;
    if (readable(settings_.newsFile)) {
      const Settings wanted = settings_;
      open(wanted);
    }
  }
}

bool Node::capture(uint32_t width, uint32_t height, uint32_t workWidth, uint32_t workHeight, gs_texture_t** picture) {
  if (captureRender_ == nullptr) captureRender_ = gs_texrender_create(GS_BGRA, GS_ZS_NONE);
  gs_texrender_reset(captureRender_);
  if (!gs_texrender_begin(captureRender_, workWidth, workHeight)) return false;
  vec4 clear;
  vec4_zero(&clear);
  gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
  gs_ortho(0.0f, static_cast<float>(workWidth), 0.0f, static_cast<float>(workHeight), -100.0f, 100.0f);
  // libobs renders the target (over transparent black, at its own size) into the filter's texture; the
  // target and parent are read once there, so a removal on another thread meanwhile cannot pull them away
  // half-way. Never direct rendering: the picture must land in a texture to be read back.
  bool drawn = false;
  if (obs_source_process_filter_begin(source_, GS_BGRA, OBS_NO_DIRECT_RENDERING)) {
    gs_effect_t* effect = obs_get_base_effect(OBS_EFFECT_DEFAULT);
    if (workWidth != width || workHeight != height) {
      // Area averaging on the GPU: every source pixel counts, unlike the sampler's four.
      effect = obs_get_base_effect(OBS_EFFECT_AREA);
      vec2 dimension, inverse;
      vec2_set(&dimension, static_cast<float>(width), static_cast<float>(height));
      vec2_set(&inverse, 1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height));
      gs_effect_set_vec2(gs_effect_get_param_by_name(effect, "base_dimension"), &dimension);
      gs_effect_set_vec2(gs_effect_get_param_by_name(effect, "base_dimension_i"), &inverse);
    }
    gs_blend_state_push();
    gs_blend_function(GS_BLEND_ONE, GS_BLEND_ZERO);  // a copy: the target was blended once already
    obs_source_process_filter_end(source_, effect, workWidth, workHeight);
    gs_blend_state_pop();
    drawn = true;
  }
  gs_texrender_end(captureRender_);
  *picture = gs_texrender_get_texture(captureRender_);
  return drawn && *picture != nullptr;
}

// Runs the instance on `input` (null for a generator) into a width x height BGRA picture and uploads it.
bool Node::runFrame(const vexfx_frame* input, uint32_t width, uint32_t height, uint64_t frameNs) {
  pixels_.resize(static_cast<size_t>(width) * height * 4);
  const vexfx_frame output = {pixels_.data(), static_cast<int32_t>(width), static_cast<int32_t>(height),
                              static_cast<int32_t>(width * 4), VEXFX_FORMAT_BGRA8888};
  if (originNs_ == 0) originNs_ = frameNs;
  const int64_t timestampMs = static_cast<int64_t>((frameNs - originNs_) / 1000000);
  if (vexfx_process(instance_.load(), timestampMs, input, &output) != VEXFX_OK) {
    warn(vexfx_last_error());
    return false;
  }
  if (output_ == nullptr || outputWidth_ != width || outputHeight_ != height) {
    gs_texture_destroy(output_);
    output_ = gs_texture_create(width, height, GS_BGRA, 1, nullptr, GS_DYNAMIC);
    outputWidth_ = width;
    outputHeight_ = height;
    if (output_ == nullptr) {
      warn("cannot make a texture of " + std::to_string(width) + " x " + std::to_string(height));
      return false;
    }
  }
  gs_texture_set_image(output_, pixels_.data(), width * 4, false);
  return true;
}

void Node::draw(uint32_t width, uint32_t height) {
  gs_effect_t* effect = obs_get_base_effect(OBS_EFFECT_DEFAULT);
  gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), output_);
  while (gs_effect_loop(effect, "Draw")) gs_draw_sprite(output_, 0, width, height);
}

// obs_source_skip_video_filter reads the parent without a check, and a removal on another thread clears it
// while a frame is being drawn; the parent is looked at again just before.
void Node::passThrough() {
  if (obs_filter_get_parent(source_) != nullptr && obs_filter_get_target(source_) != nullptr) {
    obs_source_skip_video_filter(source_);
  }
}

void Node::renderFilter() {
  obs_source_t* target = obs_filter_get_target(source_);
  if (target == nullptr || obs_filter_get_parent(source_) == nullptr) return;
  attached_ = true;
  const uint32_t width = obs_source_get_base_width(target);
  const uint32_t height = obs_source_get_base_height(target);
  std::unique_lock<std::mutex> lock(mutex_);
  if (width == 0 || height == 0 || width > VEXFX_MAX_SIDE || height > VEXFX_MAX_SIDE) {
    warn("the source is " + std::to_string(width) + " x " + std::to_string(height) + ", not 1 to " +
         std::to_string(VEXFX_MAX_SIDE) + " on a side");
    lock.unlock();
    passThrough();
    return;
  }
  bool drawn = false;
  if (instance_.load() != 0 && settingsUsable_) {
    const uint64_t frameNs = obs_get_video_frame_time();
    if (haveResult_ && frameNs == resultFrameNs_ && width == resultSourceWidth_ && height == resultSourceHeight_) {
      drawn = true;
    } else {
      uint32_t workWidth = width, workHeight = height;
      if (!(type_.nativeSize && settings_.nativeSize)) workSize(width, height, workWidth, workHeight);
      gs_texture_t* picture = nullptr;
      if (!capture(width, height, workWidth, workHeight, &picture)) {
        // A filter taken off its source while this frame was being drawn loses the frame, and that is all.
        if (obs_filter_get_parent(source_) != nullptr) warn("cannot render the source into a texture");
      } else {
        if (stage_ == nullptr || gs_stagesurface_get_width(stage_) != workWidth ||
            gs_stagesurface_get_height(stage_) != workHeight) {
          gs_stagesurface_destroy(stage_);
          stage_ = gs_stagesurface_create(workWidth, workHeight, GS_BGRA);
        }
        uint8_t* data = nullptr;
        uint32_t lineBytes = 0;
        if (stage_ != nullptr) gs_stage_texture(stage_, picture);
        if (stage_ == nullptr || !gs_stagesurface_map(stage_, &data, &lineBytes)) {
          warn("cannot read the source's picture back");
        } else {
          const vexfx_frame input = {data, static_cast<int32_t>(workWidth), static_cast<int32_t>(workHeight),
                                     static_cast<int32_t>(lineBytes), VEXFX_FORMAT_BGRA8888};
          drawn = runFrame(&input, workWidth, workHeight, frameNs);
          gs_stagesurface_unmap(stage_);
        }
      }
      haveResult_ = drawn;
      resultFrameNs_ = frameNs;
      resultSourceWidth_ = width;
      resultSourceHeight_ = height;
      if (drawn) lastProblem_.clear();
    }
  }
  if (drawn) {
    draw(width, height);
  } else {
    lock.unlock();
    passThrough();
  }
}

void Node::renderGenerator() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (instance_.load() == 0 || !settingsUsable_) return;  // nothing to show: the source stays clear
  const uint64_t frameNs = obs_get_video_frame_time();
  if (!haveResult_ || frameNs != resultFrameNs_) {
    haveResult_ = runFrame(nullptr, VEXFX_FRAME_WIDTH, VEXFX_FRAME_HEIGHT, frameNs);
    resultFrameNs_ = frameNs;
    if (haveResult_) lastProblem_.clear();
  }
  if (haveResult_) draw(VEXFX_FRAME_WIDTH, VEXFX_FRAME_HEIGHT);
}

}  // namespace vexfx::obs
