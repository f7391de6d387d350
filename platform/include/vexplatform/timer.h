// The millisecond clock.
#pragma once

#include "vexplatform/types.h"

// Milliseconds, wrapping at 32 bits: the monotonic clock, or the installed source.
VEX_API DWORD timeGetTime();

// An installed source replaces the monotonic clock for the whole process (an offline render runs the
// modules on the video's timestamps). Pass null to go back to the monotonic clock.
using VexClockSource = DWORD (*)(void* context);
VEX_API void vexSetClockSource(VexClockSource source, void* context);
