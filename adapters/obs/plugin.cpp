// vexfx-obs: every vexfx effect module as an OBS filter for any source, every generator as a source. The
// modules are whatever the engine finds; their names, kinds and parameters come from the engine's tables.
#include <obs-module.h>

#include <memory>
#include <new>
#include <string>

#include "adapters/obs/module_type.h"
#include "adapters/obs/node.h"
#include "vexfx/vexfx.h"

OBS_DECLARE_MODULE()
OBS_MODULE_USE_DEFAULT_LOCALE("vexfx-obs", "en-US")

namespace vexfx::obs {
namespace {

// type_data is a shared owner of the type: the nodes made from it share it too.
using TypeHolder = std::shared_ptr<const ModuleType>;
const TypeHolder& holderOf(void* typeData) { return *static_cast<TypeHolder*>(typeData); }
const ModuleType& typeOf(void* typeData) { return *holderOf(typeData); }
Node& nodeOf(void* data) { return *static_cast<Node*>(data); }

void* create(obs_data_t* settings, obs_source_t* source) {
  try {
    return new Node(holderOf(obs_source_get_type_data(source)), source, settings);
  } catch (const std::exception& error) {
    blog(LOG_ERROR, "[vexfx-obs] cannot create '%s': %s", obs_source_get_name(source), error.what());
    return nullptr;
  }
}

void destroy(void* data) { delete &nodeOf(data); }
void update(void* data, obs_data_t* settings) { nodeOf(data).update(settings); }
void tick(void* data, float) { nodeOf(data).tick(); }
void filterRemoved(void* data, obs_source_t*) { nodeOf(data).removedFromSource(); }
const char* name(void* typeData) { return typeOf(typeData).displayName.c_str(); }
void defaults(void* typeData, obs_data_t* settings) { setDefaults(typeOf(typeData), settings); }
obs_properties_t* properties(void*, void* typeData) { return makeProperties(typeOf(typeData)); }
void freeType(void* typeData) { delete static_cast<TypeHolder*>(typeData); }
uint32_t frameWidth(void*) { return VEXFX_FRAME_WIDTH; }
uint32_t frameHeight(void*) { return VEXFX_FRAME_HEIGHT; }

void renderFilter(void* data, gs_effect_t*) {
  try {
    nodeOf(data).renderFilter();
  } catch (const std::exception& error) {
    blog(LOG_ERROR, "[vexfx-obs] frame lost: %s", error.what());
  }
}

void renderGenerator(void* data, gs_effect_t*) {
  try {
    nodeOf(data).renderGenerator();
  } catch (const std::exception& error) {
    blog(LOG_ERROR, "[vexfx-obs] frame lost: %s", error.what());
  }
}

void engineLog(int32_t level, const char* line, void*) {
  blog(level >= 1 ? LOG_WARNING : LOG_INFO, "[vexfx-obs] %s", line);
}

void registerType(const std::shared_ptr<const ModuleType>& type) {
  obs_source_info info = {};
  info.id = type->id.c_str();
  info.get_name = name;
  info.create = create;
  info.destroy = destroy;
  info.update = update;
  info.video_tick = tick;
  info.get_defaults2 = defaults;
  info.get_properties2 = properties;
  info.free_type_data = freeType;
  if (type->kind == VEXFX_KIND_EFFECT) {
    info.type = OBS_SOURCE_TYPE_FILTER;
    info.output_flags = OBS_SOURCE_VIDEO;
    info.video_render = renderFilter;
    info.filter_remove = filterRemoved;
  } else {
    info.type = OBS_SOURCE_TYPE_INPUT;
    // The source draws with its own effect loop; without CUSTOM_DRAW libobs would already have one
    // running ("An effect is already active") and the picture would stay black.
    info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_CUSTOM_DRAW;
    info.video_render = renderGenerator;
    info.get_width = frameWidth;
    info.get_height = frameHeight;
    info.icon_type = OBS_ICON_TYPE_TEXT;
  }
  info.type_data = new TypeHolder(type);  // libobs hands it to freeType when it drops its type list
  obs_register_source(&info);
}

}  // namespace
}  // namespace vexfx::obs

MODULE_EXPORT const char* obs_module_name(void) { return "vexfx"; }
MODULE_EXPORT const char* obs_module_description(void) { return obs_module_text("Description"); }

bool obs_module_load(void) {
  using namespace vexfx::obs;
  vexfx_set_log_callback(engineLog, nullptr);
  size_t count = 0;
  if (vexfx_list_modules(&count) != VEXFX_OK) {
    blog(LOG_ERROR, "[vexfx-obs] cannot list the modules: %s", vexfx_last_error());
    return false;
  }
  size_t registered = 0;
  for (size_t index = 0; index < count; ++index) {
    char module[256];
    if (vexfx_module_name(index, module, sizeof module) != VEXFX_OK) {
      blog(LOG_WARNING, "[vexfx-obs] %s", vexfx_last_error());
      continue;
    }
    auto type = std::make_shared<ModuleType>();
    if (!describeModule(module, *type)) continue;
    registerType(type);
    ++registered;
  }
  if (registered == 0) {
    blog(LOG_ERROR, "[vexfx-obs] no vexfx module found (set VEXFX_MODULE_PATH to their folder)");
    return false;
  }
  blog(LOG_INFO, "[vexfx-obs] %zu modules, vexfx %s", registered, vexfx_version());
  return true;
}

void obs_module_unload(void) { vexfx_set_log_callback(nullptr, nullptr); }
