#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string>
#include <vector>

#include "vexplatform/objects.h"
#include "vexplatform/registry.h"

// A value file holds the 4-byte little-endian type followed by the data.
//
// Everything below the store's folder is reached through descriptors, one path component at a time,
// with O_NOFOLLOW: a symbolic link planted anywhere inside the store (in place of a key, a value or a
// temporary file) is refused instead of being followed to a file outside it. The store's folder itself
// is the user's choice and is reached by its path, but it must belong to the user and be closed to
// writes by anyone else, or nothing in it is trusted.

namespace {

struct OpenKey {
  int fd;            // the key's folder
  std::string name;  // for messages: the key's path below the store
};

// Shared while a key is in use, exclusive while one is closed, so a key is never freed under a caller.
std::shared_mutex& keysMutex() {
  static auto* mutex = new std::shared_mutex();  // never destroyed: modules may close keys at exit
  return *mutex;
}

thread_local std::string rootBuffer;
thread_local std::string lastError;

LONG fail(LONG code, std::string message) {
  lastError = std::move(message);
  return code;
}

std::string errnoText(int error) { return std::strerror(error); }

// The home folder: $HOME, else the user database. Empty when neither has one.
std::string homeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr || found->pw_dir == nullptr || *found->pw_dir != '/') return {};
  return found->pw_dir;
}

// Empty (with lastError set) when there is no folder to use.
std::string resolveRoot() {
  if (const char* explicitRoot = std::getenv("VEXFX_REGISTRY"); explicitRoot != nullptr && *explicitRoot) {
    return explicitRoot;
  }
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/') {
    return std::string(config) + "/vexfx/registry";
  }
  const std::string home = homeFolder();
  if (home.empty()) {
    fail(0, "no folder for the registry store: HOME is not set and user " + std::to_string(geteuid()) +
                " has no home folder in the user database (set VEXFX_REGISTRY)");
    return {};
  }
  return home + "/.config/vexfx/registry";
}

// Creates dir and its missing parents (mode 0700). Returns 0, or the errno of the failure.
int makeDirectories(const std::string& dir) {
  if (mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return 0;
  if (errno != ENOENT) return errno;
  const auto slash = dir.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return ENOENT;
  if (const int error = makeDirectories(dir.substr(0, slash)); error != 0) return error;
  if (mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return 0;
  return errno;
}

// The store's folder, opened and checked: a descriptor, or -1 with lastError naming the folder.
int openRoot(std::string* rootPath = nullptr) {
  const std::string root = resolveRoot();
  if (root.empty()) return -1;
  if (rootPath != nullptr) *rootPath = root;
  if (const int error = makeDirectories(root); error != 0) {
    fail(0, "cannot create the registry store " + root + ": " + errnoText(error));
    return -1;
  }
  const int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    fail(0, "cannot open the registry store " + root + ": " + errnoText(errno));
    return -1;
  }
  // Checked on the descriptor, so the folder checked is the folder used.
  struct stat info {};
  std::string problem;
  if (fstat(fd, &info) != 0) {
    problem = errnoText(errno);
  } else if (info.st_uid != geteuid()) {
    problem = "it belongs to user " + std::to_string(info.st_uid) + ", not to user " + std::to_string(geteuid());
  } else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    problem = std::string("others can write to it (mode ") + mode + "; chmod go-w it)";
  }
  if (!problem.empty()) {
    close(fd);
    fail(0, "refusing the registry store " + root + ": " + problem);
    return -1;
  }
  return fd;
}

// Maps a key or value name to one safe file name: letters, digits, space, '_', '-' and '.' stay, every
// other byte becomes %XX. So "a/b" cannot leave its directory; "." and ".." are refused by the callers.
std::string escapeName(const char* name) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
    const unsigned char c = *p;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '_' ||
        c == '-' || c == '.') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::string valueFileName(const char* valueName) {
  // The unnamed (default) value is "@", which no escaped name can be.
  if (valueName == nullptr || *valueName == '\0') return "@";
  std::string escaped = escapeName(valueName);
  if (escaped == "." || escaped == "..") escaped = "%2E" + escaped.substr(1);
  return escaped;
}

// HKEYs are handles from the object table, never reused, so a closed key stays closed even when a
// new key gets the closed one's memory. HKEY_CURRENT_USER (0x80000001) is above every handle the
// table gives out (they start below 2^31 and would need two billion registrations to reach it).
// Call with keysMutex held.
OpenKey* lookUp(HKEY key) {
  const auto value = reinterpret_cast<uintptr_t>(key);
  if (value == 0 || value > UINT32_MAX) return nullptr;
  return static_cast<OpenKey*>(vexResolveObject(static_cast<uint32_t>(value), VEX_OBJECT_REGISTRY_KEY));
}

// A key's folder that cannot be opened or made: openChild's errno names why. ENOTDIR and ELOOP are a file
// or a link in the folder's place (O_DIRECTORY | O_NOFOLLOW); anything else (EMFILE, EACCES, ENOSPC, ...)
// is told as it is.
LONG failToOpenKey(const std::string& name, int error) {
  const bool inTheWay = error == ENOTDIR || error == ELOOP;
  return fail(ERROR_ACCESS_DENIED, "registry key " + name + " in " + std::string(vexRegistryRoot()) + ": " +
                                       errnoText(error) +
                                       (inTheWay ? " (a link or a file where its folder should be)" : ""));
}

// Opens (creating it if needed) the folder `name` below `parent`, never through a link.
// Returns the descriptor or -1; *created says whether this call made it.
int openChild(int parent, const std::string& name, bool* created) {
  *created = mkdirat(parent, name.c_str(), 0700) == 0;
  if (!*created && errno != EEXIST) return -1;
  return openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool writeAll(int fd, const BYTE* data, size_t size) {
  size_t written = 0;
  while (written < size) {
    const ssize_t n = write(fd, data + written, size - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<size_t>(n);
  }
  return true;
}

// Reads up to `size` bytes at `offset`; returns how many were read, or -1.
ssize_t readAt(int fd, BYTE* data, size_t size, off_t offset) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = pread(fd, data + got, size - got, offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// A name no one can guess beforehand, so nothing can be planted there; O_EXCL still guards a collision.
std::string temporaryName() {
  uint64_t random = 0;
  if (getrandom(&random, sizeof random, 0) != sizeof random) {
    // Without the kernel's random numbers: the address of a local and the time, mixed; O_EXCL decides.
    random = reinterpret_cast<uintptr_t>(&random) ^ (static_cast<uint64_t>(time(nullptr)) << 20) ^
             (static_cast<uint64_t>(getpid()) << 40);
  }
  char name[32];
  std::snprintf(name, sizeof name, ".tmp.%016llx", static_cast<unsigned long long>(random));
  return name;
}

}  // namespace

VEX_API const char* vexRegistryRoot() {
  rootBuffer = resolveRoot();
  return rootBuffer.c_str();
}

VEX_API const char* vexRegistryLastError() { return lastError.c_str(); }

VEX_API LONG RegCreateKeyExA(HKEY root, const char* subKey, DWORD /*reserved*/, char* /*keyClass*/, DWORD /*options*/,
                             REGSAM /*access*/, void* /*security*/, HKEY* result, DWORD* disposition) {
  if (result == nullptr) return fail(ERROR_INVALID_PARAMETER, "RegCreateKeyExA: no place for the key");
  *result = nullptr;
  const std::string sub = subKey != nullptr ? subKey : "";
  std::vector<std::string> components;
  for (size_t start = 0; !sub.empty() && start <= sub.size();) {
    size_t end = sub.find('\\', start);
    if (end == std::string::npos) end = sub.size();
    const std::string component = sub.substr(start, end - start);
    if (component.empty() || component == "." || component == "..") {
      return fail(ERROR_INVALID_PARAMETER, "registry key '" + sub + "': empty, '.' or '..' component");
    }
    components.push_back(escapeName(component.c_str()));
    start = end + 1;
  }

  int fd = -1;
  std::string name;
  bool created = false;
  if (root == HKEY_CURRENT_USER) {
    const int rootFd = openRoot();
    if (rootFd < 0) return ERROR_ACCESS_DENIED;
    fd = openChild(rootFd, "HKEY_CURRENT_USER", &created);
    const int error = errno;
    close(rootFd);
    name = "HKEY_CURRENT_USER";
    if (fd < 0) return failToOpenKey(name, error);
  } else {
    std::shared_lock<std::shared_mutex> lock(keysMutex());
    const OpenKey* parent = lookUp(root);
    if (parent == nullptr) return fail(ERROR_INVALID_HANDLE, "registry key: not an open key");
    fd = fcntl(parent->fd, F_DUPFD_CLOEXEC, 0);
    name = parent->name;
    if (fd < 0) return fail(ERROR_OUTOFMEMORY, "registry key " + name + ": " + errnoText(errno));
  }

  for (const std::string& component : components) {
    const int child = openChild(fd, component, &created);
    const int error = errno;
    close(fd);
    name += "\\" + component;
    if (child < 0) return failToOpenKey(name, error);
    fd = child;
  }

  auto* key = new (std::nothrow) OpenKey{fd, name};
  if (key == nullptr) {
    close(fd);
    return fail(ERROR_OUTOFMEMORY, "registry key " + name + ": out of memory");
  }
  const uint32_t handle = vexRegisterObject(key, VEX_OBJECT_REGISTRY_KEY);
  *result = reinterpret_cast<HKEY>(static_cast<uintptr_t>(handle));
  if (disposition != nullptr) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

VEX_API LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* /*reserved*/, DWORD* type, BYTE* data,
                              DWORD* size) {
  std::shared_lock<std::shared_mutex> lock(keysMutex());
  const OpenKey* openKey = lookUp(key);
  if (openKey == nullptr) return fail(ERROR_INVALID_HANDLE, "registry value: not an open key");
  if (data != nullptr && size == nullptr) return fail(ERROR_INVALID_PARAMETER, "registry value: no size");
  const std::string file = valueFileName(valueName);
  // O_NONBLOCK: a FIFO planted as a value cannot hang the reader (it is refused below anyway).
  const int fd = openat(openKey->fd, file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    const LONG code = (error == ENOENT || error == ENOTDIR) ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
    return fail(code, "registry value " + openKey->name + "\\" + file + ": " + errnoText(error));
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 4) {
    close(fd);
    // A folder, a device or a file too short for the type is not a value of ours.
    return fail(ERROR_FILE_NOT_FOUND, "registry value " + openKey->name + "\\" + file + ": not a value file");
  }
  BYTE header[4];
  if (readAt(fd, header, 4, 0) != 4) {
    close(fd);
    return fail(ERROR_ACCESS_DENIED, "registry value " + openKey->name + "\\" + file + ": cannot be read");
  }
  const uint64_t valueBytes = static_cast<uint64_t>(info.st_size) - 4;
  if (valueBytes > UINT32_MAX) {
    close(fd);
    return fail(ERROR_INVALID_DATA, "registry value " + openKey->name + "\\" + file + ": larger than 4 GiB");
  }
  DWORD valueSize = static_cast<DWORD>(valueBytes);
  if (type != nullptr) {
    *type = header[0] | (header[1] << 8) | (header[2] << 16) | (static_cast<DWORD>(header[3]) << 24);
  }
  if (data != nullptr && *size < valueSize) {
    close(fd);
    *size = valueSize;
    return ERROR_MORE_DATA;
  }
  if (data != nullptr && valueSize > 0) {
    // Read aside first, so a failed read leaves the caller's buffer as it was. At most *size bytes.
    std::vector<BYTE> contents(valueSize);
    const ssize_t got = readAt(fd, contents.data(), valueSize, 4);
    if (got < 0) {
      close(fd);
      return fail(ERROR_ACCESS_DENIED, "registry value " + openKey->name + "\\" + file + ": cannot be read");
    }
    valueSize = static_cast<DWORD>(got);  // shorter if the file shrank since fstat
    std::memcpy(data, contents.data(), valueSize);
  }
  close(fd);
  if (size != nullptr) *size = valueSize;
  return ERROR_SUCCESS;
}

VEX_API LONG RegSetValueExA(HKEY key, const char* valueName, DWORD /*reserved*/, DWORD type, const BYTE* data,
                            DWORD size) {
  std::shared_lock<std::shared_mutex> lock(keysMutex());
  const OpenKey* openKey = lookUp(key);
  if (openKey == nullptr) return fail(ERROR_INVALID_HANDLE, "registry value: not an open key");
  if (data == nullptr && size != 0) return fail(ERROR_INVALID_PARAMETER, "registry value: no data");
  const std::string file = valueFileName(valueName);
  const auto refused = [&](int error) {
    return fail(ERROR_ACCESS_DENIED,
                "cannot write registry value " + openKey->name + "\\" + file + ": " + errnoText(error));
  };
  // Written beside the value under a fresh unpredictable name, created exclusively and without following
  // links, then renamed over the value: rename replaces whatever is at the name (a planted link too)
  // and never writes through it.
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temporary = temporaryName();
    fd = openat(openKey->fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return refused(errno);
  BYTE header[4];
  for (int i = 0; i < 4; ++i) header[i] = static_cast<BYTE>(type >> (8 * i));
  const bool written = writeAll(fd, header, 4) && writeAll(fd, data, size);
  const int writeError = errno;
  if (close(fd) != 0 || !written) {
    const int error = written ? errno : writeError;
    unlinkat(openKey->fd, temporary.c_str(), 0);
    return refused(error);
  }
  if (renameat(openKey->fd, temporary.c_str(), openKey->fd, file.c_str()) != 0) {
    const int error = errno;
    unlinkat(openKey->fd, temporary.c_str(), 0);
    return refused(error);
  }
  return ERROR_SUCCESS;
}

VEX_API LONG RegDeleteValueA(HKEY key, const char* valueName) {
  std::shared_lock<std::shared_mutex> lock(keysMutex());
  const OpenKey* openKey = lookUp(key);
  if (openKey == nullptr) return fail(ERROR_INVALID_HANDLE, "registry value: not an open key");
  const std::string file = valueFileName(valueName);
  // unlinkat removes a link itself, never what it points to; a folder there is refused.
  if (unlinkat(openKey->fd, file.c_str(), 0) != 0) {
    const int error = errno;
    return fail(error == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED,
                "cannot delete registry value " + openKey->name + "\\" + file + ": " + errnoText(error));
  }
  return ERROR_SUCCESS;
}

VEX_API LONG RegCloseKey(HKEY key) {
  if (key == HKEY_CURRENT_USER) return ERROR_SUCCESS;
  OpenKey* openKey = nullptr;
  {
    std::unique_lock<std::shared_mutex> lock(keysMutex());
    openKey = lookUp(key);
    if (openKey == nullptr) return fail(ERROR_INVALID_HANDLE, "registry key: not an open key");
    vexUnregisterObject(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key)));
  }
  close(openKey->fd);
  delete openKey;
  return ERROR_SUCCESS;
}

namespace {

// The store's lock file, opened (and created) inside the checked store without following a link; -1 with
// lastError set when the store cannot be used.
int openLockFile(std::string& root) {
  const int rootFd = openRoot(&root);
  if (rootFd < 0) return -1;
  const int fd = openat(rootFd, ".lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  const int error = errno;
  close(rootFd);
  if (fd < 0) fail(0, "cannot open the registry lock " + root + "/.lock: " + errnoText(error));
  return fd;
}

// The locks held, by token. A token is a number of its own rather than the lock's descriptor, so that
// an unlock with a token already used (or never handed out) finds nothing, instead of closing whatever
// descriptor the process has since opened under that number.
std::mutex& locksMutex() {
  static std::mutex mutex;
  return mutex;
}
std::map<int, int>& heldLocks() {
  static std::map<int, int> locks;
  return locks;
}

int tokenFor(int fd) {
  static int nextToken = 0;
  std::lock_guard<std::mutex> lock(locksMutex());
  auto& locks = heldLocks();
  int token = 0;
  do {
    token = nextToken;
    nextToken = nextToken == INT32_MAX ? 0 : nextToken + 1;
  } while (locks.count(token) != 0);
  locks.emplace(token, fd);
  return token;
}

}  // namespace

VEX_API int vexRegistryLock() {
  std::string root;
  const int fd = openLockFile(root);
  if (fd < 0) return -1;
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      fail(0, "cannot lock the registry store " + root + ": " + errnoText(errno));
      close(fd);
      return -1;
    }
  }
  return tokenFor(fd);
}

VEX_API int vexRegistryTryLock() {
  std::string root;
  const int fd = openLockFile(root);
  if (fd < 0) return -1;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    close(fd);
    if (error == EWOULDBLOCK) return -2;
    fail(0, "cannot lock the registry store " + root + ": " + errnoText(error));
    return -1;
  }
  return tokenFor(fd);
}

VEX_API void vexRegistryUnlock(int token) {
  int fd = -1;
  {
    std::lock_guard<std::mutex> lock(locksMutex());
    const auto held = heldLocks().find(token);
    if (held == heldLocks().end()) return;
    fd = held->second;
    heldLocks().erase(held);
  }
  flock(fd, LOCK_UN);
  close(fd);
}
