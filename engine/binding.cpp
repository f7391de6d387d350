/*
 * Hands the host's object handles to the modules through registry values under HKEY_CURRENT_USER,
 * one host at a time. A caller constructs a RegistryLock, calls publishBinding and keeps the lock
 * until the modules have read the values; the publishing functions do not check that it is held.
 * Each value goes through setValue32, which turns a failed registry call into an EngineError.
 * Setting the interrupt flag from elsewhere makes the lock's polling loop throw.
 */
#include "engine/binding.h"

#include <time.h>

#include <atomic>
#include <string>
#include <thread>

#include "core/module_abi.h"
#include "engine/error.h"
#include "engine/log.h"
#include "vexplatform/registry.h"
#include "vexplatform/wgl.h"

namespace vexfx::engine {

namespace {

// Lock-free, so that a signal handler may set it.
std::atomic<int> interruptFlag{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int64_t kSayWaitingAfterMs = 1000;

int64_t monotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Split into seconds and a remainder because nanosleep rejects a nanosecond field of a full second
// or more. A signal may end the pause early, which only makes the lock loop poll sooner.
void sleepMs(int64_t ms) {
  timespec pause{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
  nanosleep(&pause, nullptr);
}

void setValue32(const char* keyPath, const char* valueName, uint32_t value) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                      &disposition) != ERROR_SUCCESS) {
    throw EngineError(VEXFX_ERROR_REGISTRY, std::string("cannot open registry key ") + keyPath + " in " +
                                                vexRegistryRoot() + ": " + vexRegistryLastError());
  }
  // The result is kept rather than tested at once, so that the key is closed on the failing path
  // too.
  const LONG written = RegSetValueExA(key, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
  RegCloseKey(key);
  if (written != ERROR_SUCCESS) {
    throw EngineError(VEXFX_ERROR_REGISTRY, std::string("cannot write registry value ") + keyPath + "\\" + valueName +
                                                " in " + vexRegistryRoot() + ": " + vexRegistryLastError());
  }
}

}  // namespace

void setInterrupted(bool value) { interruptFlag.store(value ? 1 : 0, std::memory_order_relaxed); }
bool interrupted() { return interruptFlag.load(std::memory_order_relaxed) != 0; }

RegistryLock::RegistryLock() {
  // Polled rather than blocked on, so that an interrupt is seen within a few milliseconds.
  const int64_t startMs = monotonicMs();
  bool said = false;
  int64_t pauseMs = 1;
  for (;;) {
    // Tested before every attempt, so a flag that is already set throws even when the lock is
    // free. A throw here skips the destructor, so nothing is unlocked.
    if (interrupted()) {
      throw EngineError(VEXFX_ERROR_INTERRUPTED,
                        std::string("interrupted while waiting for the registry lock in ") + vexRegistryRoot());
    }
    token_ = vexRegistryTryLock();
    if (token_ >= 0) return;
    // Only -1 ends the wait with an error; any other negative token means another try.
    if (token_ == -1) {
      // The platform's own line names the folder and says what is wrong with it.
      const std::string why = vexRegistryLastError();
      throw EngineError(VEXFX_ERROR_REGISTRY,
                        why.empty() ? std::string("cannot lock the registry store in ") + vexRegistryRoot() : why);
    }
    if (!said && monotonicMs() - startMs >= kSayWaitingAfterMs) {
      said = true;
      logLine(0, std::string("waiting for the registry lock ") + vexRegistryRoot() +
                     "/.lock: another host of this user is publishing its objects");
    }
    sleepMs(pauseMs);
    // The pauses run 1, 2, 4, 8, 16 ms and then stay at 16.
    pauseMs = pauseMs < 16 ? pauseMs * 2 : 16;
  }
}

RegistryLock::~RegistryLock() { vexRegistryUnlock(token_); }

void publishDirectDraw(uint32_t directDrawHandle, uint32_t frameSurfaceHandle) {
  const uint32_t values[6] = {directDrawHandle, directDrawHandle,   directDrawHandle,
                              directDrawHandle, frameSurfaceHandle, frameSurfaceHandle};
  // A throw partway leaves the earlier values written.
  for (int i = 0; i < 6; ++i) setValue32(abi::kDirectDrawKeyPath, abi::kDirectDrawValueNames[i], values[i]);
}

void publishWindowScreen(uint32_t windowScreen) {
  setValue32(abi::kScreen2KeyPath, abi::kWindowScreenValueName, windowScreen);
}

void publishBinding(uint32_t directDrawHandle, uint32_t frameSurfaceHandle, uint32_t windowScreen) {
  publishDirectDraw(directDrawHandle, frameSurfaceHandle);
  publishWindowScreen(windowScreen);
}

int32_t offscreenGlAvailable() {
  static const int32_t available = [] {
    int32_t result = 0;
    std::thread probe([&result] { result = vexOffscreenGlAvailable() != 0 ? 1 : 0; });
    // The join comes before result is read, so a plain int is enough.
    probe.join();
    return result;
  }();
  return available;
}

}  // namespace vexfx::engine
