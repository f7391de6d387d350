// What the modules of one chain see of the world while they are called: their clock (timeGetTime),
// their calendar (vexCalendarTime) and the folder their files are opened in. The platform keeps these
// per thread; a ModuleCall installs the chain's on the calling thread for the length of one call into
// the modules, so instances running at the same moment on different threads each read their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "vexfx/vexfx.h"
#include "vexplatform/calendar.h"
#include "vexplatform/files.h"
#include "vexplatform/timer.h"

namespace vexfx::engine {

// timeGetTime during a frame at timestamp t reads this plus t in whole milliseconds (frame clock), as long
// as the timestamps do not go back (setTimestamp).
inline constexpr uint32_t kClockStartMs = 1000;

class ModuleEnvironment {
 public:
  ModuleEnvironment();
  ~ModuleEnvironment();
  ModuleEnvironment(const ModuleEnvironment&) = delete;
  ModuleEnvironment& operator=(const ModuleEnvironment&) = delete;

  void setClock(vexfx_clock_mode mode) { clock_ = mode; }
  // Calendar time = startS + the timestamp's whole seconds; unlocked: the system's calendar clock.
  void lockCalendar(int64_t startS) {
    calendarLocked_ = true;
    calendarStartS_ = startS;
  }
  // The folder relative file names are opened in (throws EngineError naming it when it cannot be
  // opened), and the file that stands for `name` (a relative path is taken from the current folder now).
  void setFolder(const std::string& folder);
  void redirectFile(const std::string& name, const std::string& path);

  // The frame's timestamp, for the clock and the calendar. The frame clock never goes back, as the
  // modules' timers assume (they subtract one reading from the next): a frame earlier than the one
  // before (a seek back, a loop in an editor) reads one frame step after it, the step the frames took
  // last (at most a second), and the frames after it count on from there. The calendar keeps the
  // frame's own time.
  void setTimestamp(int64_t timestampMs);
  int64_t timestamp() const { return timestampMs_.load(std::memory_order_relaxed); }
  // What timeGetTime reads now for these modules.
  uint32_t clockMs() const;
  time_t calendarTime() const;

 private:
  friend class ModuleCall;
  static DWORD readClock(void* self);
  static time_t readCalendar(void* self);

  vexfx_clock_mode clock_ = VEXFX_CLOCK_FRAME;
  bool calendarLocked_ = false;
  int64_t calendarStartS_ = 0;
  std::atomic<int64_t> timestampMs_{0};
  std::atomic<int64_t> clockTimestampMs_{0};  // the timestamp the frame clock reads, never going back
  int64_t clockOffsetMs_ = 0;                 // clock timestamp - frame timestamp, since the last step back
  int64_t lastStepMs_ = 1;                    // the last forward step of the clock timestamp
  bool timed_ = false;                        // a frame has set the timestamp
  int folderFd_;
  std::string redirectName_, redirectPath_;
  VexFileContext files_;
};

// The environment installed on this thread while it lives; what was there before comes back after.
class ModuleCall {
 public:
  explicit ModuleCall(const ModuleEnvironment& environment);
  ~ModuleCall();
  ModuleCall(const ModuleCall&) = delete;
  ModuleCall& operator=(const ModuleCall&) = delete;

 private:
  VexThreadClock clock_;
  VexThreadCalendar calendar_;
  const VexFileContext* files_;
};

}  // namespace vexfx::engine
