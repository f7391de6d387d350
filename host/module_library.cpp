/*
 * Finds module shared libraries on disk, loads them with dlopen and forwards calls to their entry
 * points. resolveModulePath turns a name into a file path; the ModuleLibrary constructor takes a
 * path, opens the file or an in-memory copy of it, and fills entries_ and thumbnail_. The
 * forwarding methods cast a slot of entries_ to its function type and call it unchecked, because a
 * constructor that returns has bound them all. moduleSearchFolders sets the folder order for both
 * resolveModulePath and findAllModules, so the two prefer the same folder for a given name.
 */
#include "host/module_library.h"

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
#include <system_error>

#include "host/error.h"

namespace fs = std::filesystem;

namespace vexfx::host {

// The destructor does not run when a constructor throws, so each failing branch below must itself
// release the descriptor and handle acquired so far.
ModuleLibrary::ModuleLibrary(const std::string& path, const std::string& name, bool privateCopy)
    : path_(path), name_(name) {
  std::error_code error;
  if (!fs::exists(path, error)) throw HostError("module " + name + ": no file " + path);
  std::string loadPath = path;
  if (privateCopy) {
    // The copy's $ORIGIN is /proc/self/fd, but the platform library it needs is already loaded by the host
    // and is found by its name.
    copyFd_ = memfd_create(("vexfx-" + moduleNameOf(path)).c_str(), MFD_CLOEXEC);
    const int original = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    off_t size = 0;
    struct stat info {};
    bool copied = copyFd_ >= 0 && original >= 0 && fstat(original, &info) == 0;
    // sendfile may copy less than asked, so the loop continues from the position it left in
    // `original`. A result of 0 before the full size means the file became shorter; it counts as a
    // failure, since retrying would loop forever.
    while (copied && size < info.st_size) {
      const ssize_t n = sendfile(copyFd_, original, nullptr, static_cast<size_t>(info.st_size - size));
      copied = n > 0;
      size += n > 0 ? n : 0;
    }
    if (original >= 0) close(original);
    if (!copied) {
      if (copyFd_ >= 0) close(copyFd_);
      throw HostError("module " + name + ": cannot make a second instance of " + path + ": " + std::strerror(errno));
    }
    // The descriptor stays open as long as the library, so its number is not reused and each live
    // copy keeps a path of its own.
    loadPath = "/proc/self/fd/" + std::to_string(copyFd_);
  }
  // RTLD_NOW makes unresolved functions fail here and not at a later call; RTLD_LOCAL keeps one
  // module's symbols from satisfying those of libraries loaded after it.
  handle_ = dlopen(loadPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    if (copyFd_ >= 0) close(copyFd_);
    throw HostError("module " + name + ": cannot load " + path + ": " + (why != nullptr ? why : "unknown error"));
  }
  link_map* self = nullptr;
  if (dlinfo(handle_, RTLD_DI_LINKMAP, &self) != 0) self = nullptr;
  auto bind = [&](const char* symbol) -> void* {
    void* address = dlsym(handle_, symbol);
    // dlsym also searches the libraries the file depends on; a symbol found there is not the module's.
    Dl_info where{};
    // The symbol belongs to the module when the base address of the object containing it equals
    // the module's own load address. Without a link map the test is skipped and the address is
    // accepted.
    if (address != nullptr && self != nullptr && dladdr(address, &where) != 0 &&
        where.dli_fbase != reinterpret_cast<void*>(self->l_addr)) {
      address = nullptr;
    }
    if (address == nullptr) {
      dlclose(handle_);
      handle_ = nullptr;
      if (copyFd_ >= 0) close(copyFd_);
      throw HostError("module " + name + " (" + path + ") is not a vexfx module: it lacks the symbol " + symbol);
    }
    return address;
  };
  // The index links the two tables: kEntryPointNames must list the symbols in the order of the
  // abi::EntryPoint values, which the calling methods use to pick a slot.
  for (int i = 0; i < abi::kEntryPointCount; ++i) entries_[i] = bind(abi::kEntryPointNames[i]);
  thumbnail_ = static_cast<const uint8_t*>(bind(abi::kThumbnailSymbol));
}

ModuleLibrary::~ModuleLibrary() {
  // Unmapping the library leaves the pointer that thumbnail() handed out dangling, so it must not
  // outlive this object.
  if (handle_ != nullptr) dlclose(handle_);
  if (copyFd_ >= 0) close(copyFd_);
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
  // The status is ignored: a module that sets nothing leaves the null pointer and zero length,
  // which give an empty name.
  GetPluginName(&text, &length);
  if (text == nullptr) return {};
  // The length counts the terminating zero; never read past it, whatever the module says.
  return length > 0 ? std::string(text, strnlen(text, length)) : std::string();
}

namespace {

std::string executableFolder() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string() : self.parent_path().string();
}

}  // namespace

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
    // An empty piece, as in "a::b" or after a final colon, is dropped by add. The last piece sets
    // start to size + 1, which ends the loop.
    while (start <= list.size()) {
      size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      add(list.substr(start, end - start));
      start = end + 1;
    }
  }
  if (const std::string exe = executableFolder(); !exe.empty()) {
    // Normalizing works on the text alone: /usr/bin/../lib becomes /usr/lib whether or not it
    // exists. It also lets add recognize the next folder as a duplicate when both spell the same
    // place.
    add((fs::path(exe) / ".." / VEXFX_INSTALL_MODULE_SUBDIR).lexically_normal().string());
    add((fs::path(exe) / ".." / "lib" / "vexfx" / "modules").lexically_normal().string());
  }
  add(VEXFX_BUILD_MODULE_DIR);
  return folders;
}

std::string moduleNameOf(const std::string& path) {
  fs::path file(path);
  // Only a final ".so" is removed: "/x/blur.so" gives "blur", while "blur.so.1" keeps its whole
  // file name.
  return file.extension() == ".so" ? file.stem().string() : file.filename().string();
}

std::string resolveModulePath(const std::string& nameOrPath) {
  const bool isPath = nameOrPath.find('/') != std::string::npos ||
                      (nameOrPath.size() > 3 && nameOrPath.compare(nameOrPath.size() - 3, 3, ".so") == 0);
  // A path is returned without looking at the disk; a missing file is reported by the
  // ModuleLibrary constructor.
  if (isPath) return nameOrPath;
  if (nameOrPath.empty()) throw HostError("empty module name");
  std::string searched;
  for (const std::string& folder : moduleSearchFolders()) {
    const fs::path candidate = fs::path(folder) / (nameOrPath + ".so");
    std::error_code error;
    if (fs::is_regular_file(candidate, error)) return candidate.string();
    searched += (searched.empty() ? "" : ", ") + folder;
  }
  throw HostError("no module named '" + nameOrPath + "' (looked in " + searched +
                  "; `vexfx list` shows the modules found)");
}

std::vector<std::string> findAllModules() {
  std::map<std::string, std::string> byName;
  for (const std::string& folder : moduleSearchFolders()) {
    std::error_code error;
    // A folder that cannot be opened sets error and is skipped. An error from is_regular_file does
    // not end the scan, because increment overwrites it before the condition is tested again.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      if (it->path().extension() != ".so" || !it->is_regular_file(error)) continue;
      // emplace leaves an existing key alone, so the earlier folder wins, and the map's order
      // gives the sorting by name.
      byName.emplace(it->path().stem().string(), it->path().string());
    }
  }
  std::vector<std::string> paths;
  for (const auto& [name, path] : byName) paths.push_back(path);
  return paths;
}

}  // namespace vexfx::host
