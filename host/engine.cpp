/*
 * Passes engine calls through check, which throws the engine's last error text on failure, so the
 * code after such a call runs only on success. An EngineInstance keeps one handle from opening to
 * closing.
 */
#include "host/engine.h"

#include "host/error.h"

namespace vexfx::host {

void check(vexfx_status status) {
  if (status != VEXFX_OK) throw HostError(vexfx_last_error());
}

std::string resolveModule(const std::string& nameOrPath) {
  std::string path(4096, '\0');
  check(vexfx_resolve_module(nameOrPath.c_str(), path.data(), path.size()));
  // Cuts at the terminator; otherwise the string would keep its 4096 characters, zero padding
  // included.
  path.resize(path.find('\0'));
  return path;
}

std::vector<std::string> moduleFolders() {
  size_t count = 0;
  check(vexfx_module_folders(&count));
  std::vector<std::string> folders;
  for (size_t i = 0; i < count; ++i) {
    std::string folder(4096, '\0');
    check(vexfx_module_folder(i, folder.data(), folder.size()));
    folder.resize(folder.find('\0'));
    folders.push_back(folder);
  }
  return folders;
}

std::string moduleNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // "rain.so" becomes "rain", while a file named just ".so" keeps its name.
  if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0) name.resize(name.size() - 3);
  return name;
}

EngineInstance::EngineInstance(const std::vector<std::string>& modules, const vexfx_options& options) {
  std::vector<const char*> names;
  for (const std::string& module : modules) names.push_back(module.c_str());
  // A failed open throws out of the constructor, so the destructor does not run and vexfx_close is
  // not called.
  check(vexfx_open(names.data(), names.size(), &options, &handle_));
}

EngineInstance::~EngineInstance() {
  if (handle_ != 0) vexfx_close(handle_);
}

const uint16_t* EngineInstance::framePixels(int32_t& width, int32_t& height) {
  const uint16_t* pixels = nullptr;
  check(vexfx_frame_pixels(handle_, &pixels, &width, &height));
  return pixels;
}

}  // namespace vexfx::host
