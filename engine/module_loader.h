// Loading a module: dlopen by name or path, binding all seventeen entry points and the thumbnail; and
// where modules are looked for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/module_abi.h"
#include "vexplatform/ddraw.h"

namespace vexfx::engine {

class ModuleLibrary {
 public:
  // Loads the module file at `path`; `name` is how messages call it. Throws EngineError when the file is
  // missing (VEXFX_ERROR_NOT_FOUND), cannot be loaded or lacks one of the symbols
  // (VEXFX_ERROR_NOT_A_MODULE; the message names the module and the symbol).
  // privateCopy loads a copy of the file held in memory: a loaded module is one instance (its state is
  // module-wide), and the dynamic loader hands back the same one for the same file, so every instance that
  // must not share state with another needs a copy of its own.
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
  void unload();

  std::string path_;
  std::string name_;
  std::string loadPath_;
  int copyFd_ = -1;
  void* handle_ = nullptr;
  void* entries_[abi::kEntryPointCount] = {};
  const uint8_t* thumbnail_ = nullptr;
};

// Adds a folder to search after $VEXFX_MODULE_PATH's, for the whole process.
void addModuleFolder(const std::string& folder);

// Where modules are looked for, first match winning: each folder of $VEXFX_MODULE_PATH, the folders
// added with addModuleFolder, the installed modules folder (<libdir>/vexfx/modules beside libvexfx; for
// a program that carries the engine itself, ../<libdir>/vexfx/modules beside the program), then the
// build's modules/ folder.
std::vector<std::string> moduleSearchFolders();

// A name without '/' ("edge" or "edge.so") is looked up in the search folders, never in the current
// folder; anything else is a path.
// Throws EngineError (VEXFX_ERROR_NOT_FOUND) naming the module and the folders searched when nothing is
// found.
std::string resolveModulePath(const std::string& nameOrPath);

// The module name a file stands for: its file name without ".so".
std::string moduleNameOf(const std::string& path);

// Every module file in the search folders, one per name (the first found), sorted by name.
std::vector<std::string> findAllModules();

}  // namespace vexfx::engine
