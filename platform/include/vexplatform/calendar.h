// The calendar clock: seconds since 1970 as the run-time's time() gives them, or an installed source.
#pragma once

#include <ctime>

#include "vexplatform/types.h"

// time(), unless a source is installed; stores the result into *out when out is not null.
VEX_API time_t vexCalendarTime(time_t* out);

// An installed source replaces the system's calendar clock for the whole process (a test fixes the
// date; an offline render runs on the video's own time). Pass null to go back to the system's.
using VexCalendarTimeSource = time_t (*)(void* context);
VEX_API void vexSetCalendarTimeSource(VexCalendarTimeSource source, void* context);
