#include "engine/module_loader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

#include "engine/error.h"

namespace fs = std::filesystem;

namespace vexfx::engine {

namespace {

// A copy of the file in anonymous memory; -1 (errno set) when it cannot be made.
int copyIntoMemory(const std::string& path, const std::string& name) {
  const int copy = memfd_create(("vexfx-" + name).c_str(), MFD_CLOEXEC);
  const int original = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  bool copied = copy >= 0 && original >= 0 && fstat(original, &info) == 0;
  off_t size = 0;
  while (copied && size < info.st_size) {
    const ssize_t n = sendfile(copy, original, nullptr, static_cast<size_t>(info.st_size - size));
    copied = n > 0;
    size += n > 0 ? n : 0;
  }
  const int error = errno;
  if (original >= 0) close(original);
  if (!copied) {
    if (copy >= 0) close(copy);
    errno = error;
    return -1;
  }
  return copy;
}

}  // namespace

ModuleLibrary::ModuleLibrary(const std::string& path, const std::string& name, bool privateCopy)
    : path_(path), name_(name) {
  std::error_code error;
  if (!fs::exists(path, error)) throw EngineError(VEXFX_ERROR_NOT_FOUND, "module " + name + ": no file " + path);
  // A folder fails to load anyway, but a FIFO or a device would block the read or the loader for good.
  if (!fs::is_regular_file(path, error)) {
    throw EngineError(VEXFX_ERROR_NOT_A_MODULE, "module " + name + ": " + path + " is not a regular file");
  }
  loadPath_ = path;
  if (privateCopy) {
    // The copy's $ORIGIN is /proc/self/fd, but the platform library it needs is already loaded by the
    // engine and is found by its name. Each copy is a new object for the loader, with its own data: its
    // symbols are all local but the entry points (the modules' version script), so two copies never bind
    // to each other's variables.
    copyFd_ = copyIntoMemory(path, moduleNameOf(path));
    if (copyFd_ < 0) {
      throw EngineError(VEXFX_ERROR_INTERNAL,
                        "module " + name + ": cannot make a private copy of " + path + ": " + std::strerror(errno));
    }
    loadPath_ = "/proc/self/fd/" + std::to_string(copyFd_);
  }
  handle_ = dlopen(loadPath_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    const std::string message =
        "module " + name + ": cannot load " + path + ": " + (why != nullptr ? why : "unknown error");
    if (copyFd_ >= 0) close(copyFd_);
    throw EngineError(VEXFX_ERROR_NOT_A_MODULE, message);
  }
  link_map* self = nullptr;
  if (dlinfo(handle_, RTLD_DI_LINKMAP, &self) != 0) self = nullptr;
  auto bind = [&](const char* symbol) -> void* {
    void* address = dlsym(handle_, symbol);
    // dlsym also searches the libraries the file depends on; a symbol found there is not the module's.
    Dl_info where{};
    if (address != nullptr && self != nullptr && dladdr(address, &where) != 0 &&
        where.dli_fbase != reinterpret_cast<void*>(self->l_addr)) {
      address = nullptr;
    }
    if (address == nullptr) {
      unload();
      throw EngineError(VEXFX_ERROR_NOT_A_MODULE,
                        "module " + name + " (" + path + ") is not a vexfx module: it lacks the symbol " + symbol);
    }
    return address;
  };
  for (int i = 0; i < abi::kEntryPointCount; ++i) entries_[i] = bind(abi::kEntryPointNames[i]);
  thumbnail_ = static_cast<const uint8_t*>(bind(abi::kThumbnailSymbol));
}

ModuleLibrary::~ModuleLibrary() { unload(); }

void ModuleLibrary::unload() {
  if (handle_ != nullptr) dlclose(handle_);
  handle_ = nullptr;
  if (copyFd_ < 0) return;
  // The loader finds an object again by its name: while a copy loaded as /proc/self/fd/N stays mapped
  // (something keeps it), a later copy in a descriptor of the same number would be handed this one,
  // state and all. So the descriptor of a copy that did not go away is kept, and its number never reused.
  // Asking the loader by that name (RTLD_NOLOAD loads nothing) is answered under its own lock; no other
  // copy can be loaded under the name while the descriptor is open.
  void* again = dlopen(loadPath_.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
  if (again != nullptr) {
    dlclose(again);
  } else {
    close(copyFd_);
  }
  copyFd_ = -1;
}

int32_t ModuleLibrary::GetPluginName(char** name, uint32_t* length) const {
  return reinterpret_cast<abi::GetPluginNameFn>(entries_[abi::kGetPluginName])(name, length);
}

int32_t ModuleLibrary::call(abi::EntryPoint entry) const {
  return reinterpret_cast<abi::NoArgumentFn>(entries_[entry])();
}

int32_t ModuleLibrary::EffectOut(IDirectDrawSurface* frame) const {
  return reinterpret_cast<abi::FrameFn>(entries_[abi::kEffectOut])(frame);
}

int32_t ModuleLibrary::GenerateOut(IDirectDrawSurface* frame) const {
  return reinterpret_cast<abi::FrameFn>(entries_[abi::kGenerateOut])(frame);
}

int32_t ModuleLibrary::OnKeyTrigered(int32_t key) const {
  return reinterpret_cast<abi::KeyFn>(entries_[abi::kOnKeyTrigered])(key);
}

std::string ModuleLibrary::displayName() const {
  char* text = nullptr;
  uint32_t length = 0;
  GetPluginName(&text, &length);
  if (text == nullptr) return {};
  // The length counts the terminating zero; never read past it, whatever the module says.
  return length > 0 ? std::string(text, strnlen(text, length)) : std::string();
}

namespace {

std::mutex foldersMutex;
std::vector<std::string>& addedFolders() {
  static auto* folders = new std::vector<std::string>();
  return *folders;
}

std::string executablePath() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string() : self.string();
}

// The file this code was loaded from: libvexfx.so, or the program when it carries the engine itself.
std::string engineFile() {
  Dl_info where{};
  if (dladdr(reinterpret_cast<void*>(&engineFile), &where) == 0 || where.dli_fname == nullptr) return {};
  std::error_code error;
  const fs::path file = fs::canonical(where.dli_fname, error);
  return error ? std::string(where.dli_fname) : file.string();
}

}  // namespace

void addModuleFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(foldersMutex);
  auto& folders = addedFolders();
  if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
}

std::vector<std::string> moduleSearchFolders() {
  std::vector<std::string> folders;
  auto add = [&](const std::string& folder) {
    if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      folders.push_back(folder);
    }
  };
  if (const char* extra = std::getenv("VEXFX_MODULE_PATH"); extra != nullptr) {
    std::string list = extra;
    size_t start = 0;
    while (start <= list.size()) {
      size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      add(list.substr(start, end - start));
      start = end + 1;
    }
  }
  {
    std::lock_guard<std::mutex> lock(foldersMutex);
    for (const std::string& folder : addedFolders()) add(folder);
  }
  const std::string exe = executablePath();
  const std::string self = engineFile();
  if (!self.empty() && self != exe) {
    // libvexfx.so in <libdir>: the modules are installed in <libdir>/vexfx/modules.
    add((fs::path(self).parent_path() / "vexfx" / "modules").lexically_normal().string());
  } else if (!exe.empty()) {
    const fs::path folder = fs::path(exe).parent_path();
    add((folder / ".." / VEXFX_INSTALL_MODULE_SUBDIR).lexically_normal().string());
    add((folder / ".." / "lib" / "vexfx" / "modules").lexically_normal().string());
  }
  add(VEXFX_BUILD_MODULE_DIR);
  return folders;
}

std::string moduleNameOf(const std::string& path) {
  fs::path file(path);
  return file.extension() == ".so" ? file.stem().string() : file.filename().string();
}

std::string resolveModulePath(const std::string& nameOrPath) {
  if (nameOrPath.empty()) throw EngineError(VEXFX_ERROR_NOT_FOUND, "empty module name");
  if (nameOrPath.find('/') != std::string::npos) return nameOrPath;
  std::error_code error;
  const bool endsInSo = nameOrPath.size() > 3 && nameOrPath.compare(nameOrPath.size() - 3, 3, ".so") == 0;
  // "edge.so" is the module "edge", like "edge": a bare name never means a file in the current folder, so
  // the folder a program happens to run in cannot put its own edge.so in place of the module.
  const std::string name = endsInSo ? nameOrPath.substr(0, nameOrPath.size() - 3) : nameOrPath;
  std::string searched;
  for (const std::string& folder : moduleSearchFolders()) {
    const fs::path candidate = fs::path(folder) / (name + ".so");
    if (fs::is_regular_file(candidate, error)) return candidate.string();
    searched += (searched.empty() ? "" : ", ") + folder;
  }
  const std::string here =
      endsInSo && fs::is_regular_file(nameOrPath, error) ? "; a file in the current folder is ./" + nameOrPath : "";
  throw EngineError(VEXFX_ERROR_NOT_FOUND, "no module named '" + nameOrPath + "' (looked in " + searched + here +
                                               "; `vexfx list` shows the modules found)");
}

std::vector<std::string> findAllModules() {
  std::map<std::string, std::string> byName;
  for (const std::string& folder : moduleSearchFolders()) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      if (it->path().extension() != ".so" || !it->is_regular_file(error)) continue;
      byName.emplace(it->path().stem().string(), it->path().string());
    }
  }
  std::vector<std::string> paths;
  for (const auto& [name, path] : byName) paths.push_back(path);
  return paths;
}

}  // namespace vexfx::engine
