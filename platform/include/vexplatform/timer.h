// The millisecond clock.
#pragma once

#include "vexplatform/types.h"

// Milliseconds, wrapping at 32 bits: the calling thread's source, else the process-wide installed source,
// else the monotonic clock.
VEX_API DWORD timeGetTime();

// An installed source replaces the monotonic clock for the whole process (an offline render runs the
// modules on the video's timestamps). Pass null to go back to the monotonic clock.
using VexClockSource = DWORD (*)(void* context);
VEX_API void vexSetClockSource(VexClockSource source, void* context);

// A source for the calling thread only, read before the process-wide one: a host that runs several
// instances of the modules, each on its own clock, installs the instance's clock around every call into
// its modules. Returns what the thread had before ({null, null}: none), to be put back afterwards.
struct VexThreadClock {
  VexClockSource source;
  void* context;
};
VEX_API VexThreadClock vexSetThreadClockSource(VexClockSource source, void* context);
