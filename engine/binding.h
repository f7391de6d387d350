// Publishing the host's objects where the modules read them: the registry values of the DD and screen2
// keys, written under the exclusive lock of the registry store.
#pragma once

#include <cstdint>

namespace vexfx::engine {

// The exclusive lock over the registry store for as long as this lives, so that two hosts of one user
// (two processes, or two instances of one process) never pick up each other's objects between the
// publishing and the last CeateDll reading them. The wait for it can be cut short by interrupt(); after
// about a second it says once, through the log, what it waits for. Throws EngineError
// (VEXFX_ERROR_REGISTRY when the store cannot be opened, VEXFX_ERROR_INTERRUPTED).
class RegistryLock {
 public:
  RegistryLock();
  ~RegistryLock();
  RegistryLock(const RegistryLock&) = delete;
  RegistryLock& operator=(const RegistryLock&) = delete;

 private:
  int token_;
};

// Cuts short every wait for the registry lock, now and until it is called again with false.
// Async-signal-safe.
void setInterrupted(bool interrupted);
bool interrupted();

// The DirectDraw object's handle in the four DD values, the frame surface's in the two surface values,
// in the order the modules read them, and WindowScreen in the screen2 key. Throws EngineError
// (VEXFX_ERROR_REGISTRY) naming the key or value that cannot be written. The caller holds a RegistryLock.
void publishBinding(uint32_t directDrawHandle, uint32_t frameSurfaceHandle, uint32_t windowScreen);
// Its two halves: the DD key's six values, and screen2's WindowScreen.
void publishDirectDraw(uint32_t directDrawHandle, uint32_t frameSurfaceHandle);
void publishWindowScreen(uint32_t windowScreen);

// 1 when an offscreen GL context can be made here (what WindowScreen says), probed once per process on
// the first call, on a thread of its own so that the caller's own GL context is never touched.
int32_t offscreenGlAvailable();

}  // namespace vexfx::engine
