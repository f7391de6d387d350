// Driving the build's frei0r plug-ins the way a host does: dlopen, the f0r_* table, RGBA frames.
#pragma once

#include <dlfcn.h>

extern "C" {
#include <frei0r.h>
}

#include <cstdint>
#include <string>
#include <vector>

namespace vexfx::test {

// The build's frei0r-1 folder.
std::string frei0rDir();
std::string pluginPath(const std::string& module);

// The thirteen modules of this tree.
const std::vector<std::string>& allModules();

struct Frei0rPlugin {
  explicit Frei0rPlugin(const std::string& module);
  ~Frei0rPlugin();
  Frei0rPlugin(const Frei0rPlugin&) = delete;
  Frei0rPlugin& operator=(const Frei0rPlugin&) = delete;

  bool loaded() const { return handle != nullptr; }
  f0r_plugin_info_t info() const;
  f0r_param_info_t parameter(int index) const;
  int parameterIndex(const std::string& name) const;  // -1 when there is none

  void* handle = nullptr;
  int (*init)() = nullptr;
  void (*deinit)() = nullptr;
  void (*getPluginInfo)(f0r_plugin_info_t*) = nullptr;
  void (*getParamInfo)(f0r_param_info_t*, int) = nullptr;
  f0r_instance_t (*construct)(unsigned, unsigned) = nullptr;
  void (*destruct)(f0r_instance_t) = nullptr;
  void (*setParamValue)(f0r_instance_t, f0r_param_t, int) = nullptr;
  void (*getParamValue)(f0r_instance_t, f0r_param_t, int) = nullptr;
  void (*update)(f0r_instance_t, double, const uint32_t*, uint32_t*) = nullptr;
  void (*update2)(f0r_instance_t, double, const uint32_t*, const uint32_t*, const uint32_t*, uint32_t*) = nullptr;
};

// RGBA8888 pixels (one uint32_t each) whose channels are replicated 5- and 6-bit values, so that they
// survive the modules' 16-bit frame; a moving pattern of bars and a square, different for every `frame`.
std::vector<uint32_t> representablePicture(int width, int height, int frame);

}  // namespace vexfx::test
