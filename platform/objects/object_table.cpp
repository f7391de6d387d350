#include <sys/random.h>

#include <mutex>
#include <unordered_map>

#include "vexplatform/objects.h"
#include "vexplatform/testing.h"

namespace {

struct Entry {
  void* object;
  VexObjectKind kind;
};

struct ObjectTable {
  std::mutex mutex;
  std::unordered_map<uint32_t, Entry> byHandle;
  std::unordered_map<const void*, uint32_t> byObject;
  uint32_t nextHandle = 0;

  ObjectTable() {
    // A random start keeps another process's handles (left in the shared registry) from resolving here.
    uint32_t seed = 0;
    if (getrandom(&seed, sizeof seed, 0) != sizeof seed) seed = 0x5EED1234u;
    nextHandle = (seed & 0x7FFFFFFFu) | 0x10000u;
  }
};

ObjectTable& table() {
  static ObjectTable* instance = new ObjectTable();  // never destroyed: modules may still call at exit
  return *instance;
}

}  // namespace

VEX_API uint32_t vexRegisterObject(void* object, VexObjectKind kind) {
  if (object == nullptr) return 0;
  ObjectTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (auto found = t.byObject.find(object); found != t.byObject.end()) return found->second;
  // The counter comes round after 2^32 registrations (about a year of a module's per-frame DCs at 60 fps
  // with a few a frame); then it passes over 0, which means "none" to the modules, and over any handle an
  // object still holds.
  uint32_t handle = t.nextHandle++;
  while (handle == 0 || t.byHandle.count(handle) != 0) handle = t.nextHandle++;
  t.byHandle[handle] = Entry{object, kind};
  t.byObject[object] = handle;
  return handle;
}

VEX_API void vexUnregisterObject(uint32_t handle) {
  ObjectTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto found = t.byHandle.find(handle);
  if (found == t.byHandle.end()) return;
  t.byObject.erase(found->second.object);
  t.byHandle.erase(found);
}

VEX_API void* vexResolveObject(uint32_t handle, VexObjectKind kind) {
  ObjectTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto found = t.byHandle.find(handle);
  if (found == t.byHandle.end() || found->second.kind != kind) return nullptr;
  return found->second.object;
}

VEX_API uint32_t vexHandleOf(const void* object) {
  ObjectTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto found = t.byObject.find(object);
  return found == t.byObject.end() ? 0 : found->second;
}

VEX_API void vexSetNextObjectHandle(uint32_t next) {
  ObjectTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.nextHandle = next;
}
