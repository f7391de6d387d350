/*
 * Supplies timeGetTime's milliseconds from the calling thread's source if set, else from the
 * process-wide one, else from the monotonic system clock.
 */
#include <time.h>

#include <mutex>

#include "vexplatform/timer.h"

namespace {

std::mutex sourceMutex;
VexClockSource installedSource = nullptr;
void* installedContext = nullptr;
// Plain pointers: nothing to destroy when a thread ends.
thread_local VexThreadClock threadClock = {nullptr, nullptr};

DWORD monotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Widened to 64 bits before multiplying, so only the final cast drops bits: 4294968 s is
  // 4294968000 ms, which reads as 704.
  const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<DWORD>(ms);  // wraps every 49.7 days, as the modules expect
}

}  // namespace

VEX_API DWORD timeGetTime() {
  if (threadClock.source != nullptr) return threadClock.source(threadClock.context);
  VexClockSource source;
  void* context;
  {
    // The lock covers only the copying of the pair; calling the source while holding it would
    // deadlock one that installs another.
    std::lock_guard<std::mutex> lock(sourceMutex);
    source = installedSource;
    context = installedContext;
  }
  return source != nullptr ? source(context) : monotonicMs();
}

VEX_API void vexSetClockSource(VexClockSource source, void* context) {
  std::lock_guard<std::mutex> lock(sourceMutex);
  installedSource = source;
  installedContext = context;
}

VEX_API VexThreadClock vexSetThreadClockSource(VexClockSource source, void* context) {
  const VexThreadClock previous = threadClock;
  threadClock = VexThreadClock{source, source != nullptr ? context : nullptr};
  return previous;
}
