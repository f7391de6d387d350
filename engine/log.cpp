#include "engine/log.h"

#include <cstdio>
#include <mutex>

namespace vexfx::engine {

namespace {

// Recursive, so that a callback may replace itself.
std::recursive_mutex logMutex;
vexfx_log_callback installedCallback = nullptr;
void* installedContext = nullptr;

}  // namespace

void setLogCallback(vexfx_log_callback callback, void* context) {
  std::lock_guard<std::recursive_mutex> lock(logMutex);
  installedCallback = callback;
  installedContext = callback != nullptr ? context : nullptr;
}

void logLine(int32_t level, const std::string& line) {
  // Held during the call, so a callback is never called again after it was replaced.
  std::lock_guard<std::recursive_mutex> lock(logMutex);
  if (installedCallback != nullptr) {
    installedCallback(level, line.c_str(), installedContext);
  } else {
    std::fprintf(stderr, "vexfx: %s%s\n", level >= 1 ? "warning: " : "", line.c_str());
  }
}

}  // namespace vexfx::engine
