#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "vexplatform/registry.h"

// A value file holds the 4-byte little-endian type followed by the data.

namespace {

struct OpenKey {
  std::string path;  // the key's directory
};

std::mutex keysMutex;
std::unordered_set<OpenKey*>& openKeys() {
  static auto* keys = new std::unordered_set<OpenKey*>();
  return *keys;
}

thread_local std::string rootBuffer;

std::string resolveRoot() {
  if (const char* explicitRoot = std::getenv("VEXFX_REGISTRY"); explicitRoot != nullptr && *explicitRoot) {
    return explicitRoot;
  }
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/') {
    return std::string(config) + "/vexfx/registry";
  }
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr && *home ? home : "/tmp") + "/.config/vexfx/registry";
}

// Creates dir and its parents. Returns 1 if dir was created, 0 if it existed, -1 on failure.
int makeDirectories(const std::string& dir) {
  if (mkdir(dir.c_str(), 0700) == 0) return 1;
  if (errno == EEXIST) {
    struct stat info {};
    return (stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) ? 0 : -1;
  }
  if (errno != ENOENT) return -1;
  const auto slash = dir.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return -1;
  if (makeDirectories(dir.substr(0, slash)) < 0) return -1;
  if (mkdir(dir.c_str(), 0700) == 0) return 1;
  return errno == EEXIST ? 0 : -1;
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

OpenKey* lookUp(HKEY key) {
  auto* candidate = reinterpret_cast<OpenKey*>(key);
  std::lock_guard<std::mutex> lock(keysMutex);
  return openKeys().count(candidate) ? candidate : nullptr;
}

bool readWholeFile(const std::string& path, std::vector<BYTE>& out, LONG& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = (errno == ENOENT || errno == ENOTDIR) ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
    return false;
  }
  BYTE buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      close(fd);
      error = ERROR_ACCESS_DENIED;
      return false;
    }
    if (got == 0) break;
    out.insert(out.end(), buffer, buffer + got);
  }
  close(fd);
  return true;
}

std::atomic<uint32_t> tempCounter{0};

}  // namespace

VEX_API const char* vexRegistryRoot() {
  rootBuffer = resolveRoot();
  return rootBuffer.c_str();
}

VEX_API LONG RegCreateKeyExA(HKEY root, const char* subKey, DWORD /*reserved*/, char* /*keyClass*/,
                             DWORD /*options*/, REGSAM /*access*/, void* /*security*/, HKEY* result,
                             DWORD* disposition) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::string path;
  if (root == HKEY_CURRENT_USER) {
    path = resolveRoot() + "/HKEY_CURRENT_USER";
  } else if (OpenKey* parent = lookUp(root)) {
    path = parent->path;
  } else {
    return ERROR_INVALID_HANDLE;
  }
  int created = makeDirectories(path) < 0 ? -1 : 0;
  if (created < 0) return ERROR_ACCESS_DENIED;

  const std::string sub = subKey != nullptr ? subKey : "";
  size_t start = 0;
  while (start <= sub.size() && !sub.empty()) {
    size_t end = sub.find('\\', start);
    if (end == std::string::npos) end = sub.size();
    const std::string component = sub.substr(start, end - start);
    if (component.empty() || component == "." || component == "..") return ERROR_INVALID_PARAMETER;
    path += "/" + escapeName(component.c_str());
    created = makeDirectories(path);
    if (created < 0) return ERROR_ACCESS_DENIED;
    start = end + 1;
  }

  auto* key = new (std::nothrow) OpenKey{path};
  if (key == nullptr) return ERROR_OUTOFMEMORY;
  {
    std::lock_guard<std::mutex> lock(keysMutex);
    openKeys().insert(key);
  }
  *result = reinterpret_cast<HKEY>(key);
  if (disposition != nullptr) *disposition = created == 1 ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

VEX_API LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* /*reserved*/, DWORD* type, BYTE* data,
                              DWORD* size) {
  OpenKey* openKey = lookUp(key);
  if (openKey == nullptr) return ERROR_INVALID_HANDLE;
  if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
  std::vector<BYTE> contents;
  LONG error = ERROR_SUCCESS;
  if (!readWholeFile(openKey->path + "/" + valueFileName(valueName), contents, error)) return error;
  if (contents.size() < 4) return ERROR_FILE_NOT_FOUND;  // not a value file of ours
  const DWORD valueType = contents[0] | (contents[1] << 8) | (contents[2] << 16) | (static_cast<DWORD>(contents[3]) << 24);
  const DWORD valueSize = static_cast<DWORD>(contents.size() - 4);
  if (type != nullptr) *type = valueType;
  if (data != nullptr && *size < valueSize) {
    *size = valueSize;
    return ERROR_MORE_DATA;
  }
  if (data != nullptr) std::memcpy(data, contents.data() + 4, valueSize);
  if (size != nullptr) *size = valueSize;
  return ERROR_SUCCESS;
}

VEX_API LONG RegSetValueExA(HKEY key, const char* valueName, DWORD /*reserved*/, DWORD type, const BYTE* data,
                            DWORD size) {
  OpenKey* openKey = lookUp(key);
  if (openKey == nullptr) return ERROR_INVALID_HANDLE;
  if (data == nullptr && size != 0) return ERROR_INVALID_PARAMETER;
  const std::string finalPath = openKey->path + "/" + valueFileName(valueName);
  const std::string tempPath = openKey->path + "/.tmp." + std::to_string(getpid()) + "." + std::to_string(tempCounter++);
  const int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return ERROR_ACCESS_DENIED;
  std::vector<BYTE> contents(4 + static_cast<size_t>(size));
  for (int i = 0; i < 4; ++i) contents[i] = static_cast<BYTE>(type >> (8 * i));
  if (size != 0) std::memcpy(contents.data() + 4, data, size);
  size_t written = 0;
  while (written < contents.size()) {
    const ssize_t n = write(fd, contents.data() + written, contents.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      unlink(tempPath.c_str());
      return ERROR_ACCESS_DENIED;
    }
    written += static_cast<size_t>(n);
  }
  if (close(fd) != 0 || rename(tempPath.c_str(), finalPath.c_str()) != 0) {
    unlink(tempPath.c_str());
    return ERROR_ACCESS_DENIED;
  }
  return ERROR_SUCCESS;
}

VEX_API LONG RegDeleteValueA(HKEY key, const char* valueName) {
  OpenKey* openKey = lookUp(key);
  if (openKey == nullptr) return ERROR_INVALID_HANDLE;
  if (unlink((openKey->path + "/" + valueFileName(valueName)).c_str()) != 0) {
    return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
  }
  return ERROR_SUCCESS;
}

VEX_API LONG RegCloseKey(HKEY key) {
  if (key == HKEY_CURRENT_USER) return ERROR_SUCCESS;
  auto* candidate = reinterpret_cast<OpenKey*>(key);
  {
    std::lock_guard<std::mutex> lock(keysMutex);
    if (openKeys().erase(candidate) == 0) return ERROR_INVALID_HANDLE;
  }
  delete candidate;
  return ERROR_SUCCESS;
}

VEX_API int vexRegistryLock() {
  const std::string root = resolveRoot();
  if (makeDirectories(root) < 0) return -1;
  const int fd = open((root + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      close(fd);
      return -1;
    }
  }
  return fd;
}

VEX_API int vexRegistryTryLock() {
  const std::string root = resolveRoot();
  if (makeDirectories(root) < 0) return -1;
  const int fd = open((root + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int busy = errno == EWOULDBLOCK;
    close(fd);
    return busy ? -2 : -1;
  }
  return fd;
}

VEX_API void vexRegistryUnlock(int token) {
  if (token < 0) return;
  flock(token, LOCK_UN);
  close(token);
}
