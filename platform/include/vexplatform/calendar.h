// The calendar clock: seconds since 1970 as the run-time's time() gives them, or an installed source.
#pragma once

#include <ctime>

#include "vexplatform/types.h"

// The calling thread's source, else the process-wide one, else time(); stores the result into *out when
// out is not null.
VEX_API time_t vexCalendarTime(time_t* out);

// An installed source replaces the system's calendar clock for the whole process (a test fixes the
// date; an offline render runs on the video's own time). Pass null to go back to the system's.
using VexCalendarTimeSource = time_t (*)(void* context);
VEX_API void vexSetCalendarTimeSource(VexCalendarTimeSource source, void* context);

// A source for the calling thread only, read before the process-wide one (see vexSetThreadClockSource).
// Returns what the thread had before ({null, null}: none).
struct VexThreadCalendar {
  VexCalendarTimeSource source;
  void* context;
};
VEX_API VexThreadCalendar vexSetThreadCalendarSource(VexCalendarTimeSource source, void* context);
