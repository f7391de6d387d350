/*
 * Opens a module's frei0r shared object, looks up its f0r_* entry points and calls them for the
 * tests, and draws the input pictures. Constructing a Frei0rPlugin loads the library, fills the
 * pointer table and runs f0r_init, in that order; the destructor runs f0r_deinit before unloading.
 * A failed load or lookup is recorded as a gtest failure and leaves the pointer null, so info(),
 * parameter() and parameterIndex() need a plug-in that loaded and bound.
 */
#include "tests/adapters/frei0r/frei0r_support.h"

#include <gtest/gtest.h>

namespace vexfx::test {

std::string frei0rDir() { return VEXFX_FREI0R_DIR; }
std::string pluginPath(const std::string& module) { return frei0rDir() + "/vexfx_" + module + ".so"; }

const std::vector<std::string>& allModules() {
  static const std::vector<std::string> modules = {"raster_scroll",
                                                   "converge",
                                                   "delay",
                                                   "edge",
                                                   "emboss",
                                                   "smooth",
                                                   "glass",
                                                   "gl_tunnel",
                                                   "gl_flat_wave",
                                                   "gl_wire_circle",
                                                   "gl_sphere_rotation",
                                                   "time_generator",
                                                   "news_generator"};
  return modules;
}

Frei0rPlugin::Frei0rPlugin(const std::string& module) {
  // RTLD_LOCAL keeps the f0r_* names, which are the same in each plug-in, from resolving across
  // libraries.
  handle = dlopen(pluginPath(module).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    ADD_FAILURE() << "cannot load " << pluginPath(module) << ": " << dlerror();
    return;
  }
  auto bind = [&](auto& slot, const char* name) {
    // slot is a reference, so decltype yields a reference type; stripping it gives the function
    // pointer type to cast to.
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(handle, name));
    if (slot == nullptr) ADD_FAILURE() << pluginPath(module) << " lacks " << name;
  };
  bind(init, "f0r_init");
  bind(deinit, "f0r_deinit");
  bind(getPluginInfo, "f0r_get_plugin_info");
  bind(getParamInfo, "f0r_get_param_info");
  bind(construct, "f0r_construct");
  bind(destruct, "f0r_destruct");
  bind(setParamValue, "f0r_set_param_value");
  bind(getParamValue, "f0r_get_param_value");
  bind(update, "f0r_update");
  bind(update2, "f0r_update2");
  if (init != nullptr) {
    EXPECT_EQ(init(), 1);
  }
}

Frei0rPlugin::~Frei0rPlugin() {
  if (handle == nullptr) return;
  if (deinit != nullptr) deinit();
  dlclose(handle);
}

f0r_plugin_info_t Frei0rPlugin::info() const {
  f0r_plugin_info_t out{};
  getPluginInfo(&out);
  return out;
}

f0r_param_info_t Frei0rPlugin::parameter(int index) const {
  f0r_param_info_t out{};
  getParamInfo(&out, index);
  return out;
}

int Frei0rPlugin::parameterIndex(const std::string& name) const {
  for (int i = 0; i < info().num_params; ++i) {
    if (name == parameter(i).name) return i;
  }
  return -1;
}

std::vector<uint32_t> representablePicture(int width, int height, int frame) {
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int u = x + 3 * frame, v = y + frame;
      uint32_t r5 = static_cast<uint32_t>((u / 20) * 7) & 31, g6 = static_cast<uint32_t>(v * 63 / (height + 1)) & 63;
      uint32_t b5 = static_cast<uint32_t>(((u / 8) ^ (v / 8)) & 1) * 24;
      // The square moves 7 pixels a frame and wraps: at width 320, frame 50 gives 350 % 280 = 70.
      // Widths up to 40 use modulus 1, which keeps the divisor positive and the square at 0.
      const int squareX = (frame * 7) % (width > 40 ? width - 40 : 1), squareY = height / 3;
      if (x >= squareX && x < squareX + 40 && y >= squareY && y < squareY + 40) r5 = 31, g6 = 63, b5 = 31;
      // Repeating the top bits in the low ones gives 8 bits that truncate back exactly: r5 = 24
      // becomes 198, and 198 >> 3 is 24.
      const uint32_t r = (r5 << 3) | (r5 >> 2), g = (g6 << 2) | (g6 >> 4), b = (b5 << 3) | (b5 >> 2);
      pixels[static_cast<size_t>(y) * width + x] = r | (g << 8) | (b << 16) | 0xFF000000u;
    }
  }
  return pixels;
}

}  // namespace vexfx::test
