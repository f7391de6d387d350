// Loading a module: dlopen by name or path, binding all seventeen entry points and the thumbnail.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/module_abi.h"
#include "vexplatform/ddraw.h"

namespace vexfx::host {

class ModuleLibrary {
 public:
  // Loads the module file at `path`; `name` is how messages call it. Throws HostError when the file cannot
  // be loaded or lacks one of the symbols (the message names the module and the symbol).
  // privateCopy loads a copy of the file held in memory: a loaded module is one instance, and the loader
  // hands back the same one for the same file, so a module that appears twice in a chain needs a copy.
  ModuleLibrary(const std::string& path, const std::string& name, bool privateCopy = false);
  ~ModuleLibrary();
  ModuleLibrary(const ModuleLibrary&) = delete;
  ModuleLibrary& operator=(const ModuleLibrary&) = delete;

  const std::string& path() const { return path_; }
  const std::string& name() const { return name_; }

  std::string displayName() const;
  int32_t GetPluginName(char** name, uint32_t* length) const;
  int32_t call(abi::EntryPoint entry) const;  // the entry points without arguments
  int32_t EffectOut(IDirectDrawSurface* frame) const;
  int32_t GenerateOut(IDirectDrawSurface* frame) const;
  int32_t OnKeyTrigered(int32_t key) const;
  // The 284 bytes of BITMAP_THUMBNAIL.
  const uint8_t* thumbnail() const { return thumbnail_; }

 private:
  std::string path_;
  std::string name_;
  int copyFd_ = -1;
  void* handle_ = nullptr;
  void* entries_[abi::kEntryPointCount] = {};
  const uint8_t* thumbnail_ = nullptr;
};

// Where modules are looked for, first match winning: each folder of $VEXFX_MODULE_PATH, the install
// folder beside the program (../lib/vexfx/modules), then the build's modules/ folder.
std::vector<std::string> moduleSearchFolders();

// A name without '/' and without ".so" is looked up in the search folders; anything else is a path.
// Throws HostError naming the module and the folders searched when nothing is found.
std::string resolveModulePath(const std::string& nameOrPath);

// The module name a file stands for: its file name without ".so".
std::string moduleNameOf(const std::string& path);

// Every module file in the search folders, one per name (the first found), sorted by name.
std::vector<std::string> findAllModules();

}  // namespace vexfx::host
