// The plug-in: one element type per module the engine finds, vexfx-<module> ("gl_tunnel" ->
// "vexfx-gl-tunnel"). Registration runs at every registry scan and whenever a process loads the plug-in, so
// it only describes the modules (one load of each, no CheckDll, no registry lock, no GL context; about
// 10 ms for all thirteen); nothing is created until an element gets its caps.
#include <string>

#include "adapters/gstreamer/element.h"

#define GST_CAT_DEFAULT vexfx_gst_debug

namespace vexfx::gst {

namespace {

// "gl_tunnel" -> "gl-tunnel": lower case letters, digits and dashes, as element names are spelt.
std::string dashed(const std::string& module) {
  std::string out;
  for (const char c : module) out += g_ascii_isalnum(c) ? g_ascii_tolower(c) : '-';
  return out;
}

gboolean registerModule(GstPlugin* plugin, const char* module) {
  // Class data of the types made below: it lives as long as the process, as the types do.
  auto* type = new ModuleType();
  type->module = module;
  type->element = "vexfx-" + dashed(module);
  type->typeName = "GstVexfx" + camelCase(module);
  if (vexfx_module_describe(module, &type->info) != VEXFX_OK) {
    GST_WARNING("module %s is left out: %s", module, vexfx_last_error());
    delete type;
    return FALSE;
  }
  if (type->info.description[0] == '\0') {
    g_snprintf(type->info.description, sizeof type->info.description, "The vexfx module %s", module);
  }
  describeParameters(*type);
  const GType gtype = type->info.kind == VEXFX_KIND_GENERATOR ? registerSourceType(type) : registerFilterType(type);
  return gst_element_register(plugin, type->element.c_str(), GST_RANK_NONE, gtype);
}

gboolean pluginInit(GstPlugin* plugin) {
  GST_DEBUG_CATEGORY_INIT(vexfx_gst_debug, "vexfx", 0, "vexfx modules");
  size_t count = 0;
  if (vexfx_list_modules(&count) != VEXFX_OK) {
    GST_WARNING("no vexfx modules: %s", vexfx_last_error());
    return TRUE;
  }
  for (size_t i = 0; i < count; ++i) {
    char name[256];
    if (vexfx_module_name(i, name, sizeof name) == VEXFX_OK) registerModule(plugin, name);
  }
  return TRUE;
}

}  // namespace

}  // namespace vexfx::gst

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, vexfx, "Live video effects and generators of vexfx",
                  vexfx::gst::pluginInit, VEXFX_GST_VERSION, GST_LICENSE_UNKNOWN, "vexfx", "vexfx")
