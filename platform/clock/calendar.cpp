/*
 * Answers calendar time from the calling thread's source if one is set, else from the process-wide
 * one, else from the C library's time().
 */
#include <mutex>

#include "vexplatform/calendar.h"

namespace {

std::mutex sourceMutex;
VexCalendarTimeSource installedSource = nullptr;
void* installedContext = nullptr;
thread_local VexThreadCalendar threadCalendar = {nullptr, nullptr};

}  // namespace

VEX_API time_t vexCalendarTime(time_t* out) {
  VexCalendarTimeSource source = threadCalendar.source;
  void* context = threadCalendar.context;
  if (source == nullptr) {
    // Source and context are copied as a pair under the lock, so neither meets the other's
    // replacement; the call comes after release, so a source may itself install another.
    std::lock_guard<std::mutex> lock(sourceMutex);
    source = installedSource;
    context = installedContext;
  }
  const time_t now = source != nullptr ? source(context) : time(nullptr);
  if (out != nullptr) *out = now;
  return now;
}

VEX_API void vexSetCalendarTimeSource(VexCalendarTimeSource source, void* context) {
  std::lock_guard<std::mutex> lock(sourceMutex);
  installedSource = source;
  installedContext = context;
}

VEX_API VexThreadCalendar vexSetThreadCalendarSource(VexCalendarTimeSource source, void* context) {
  const VexThreadCalendar previous = threadCalendar;
  threadCalendar = VexThreadCalendar{source, source != nullptr ? context : nullptr};
  return previous;
}
