#include "engine/environment.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>

#include "engine/error.h"

namespace vexfx::engine {

ModuleEnvironment::ModuleEnvironment() : folderFd_(AT_FDCWD), files_{AT_FDCWD, nullptr, nullptr} {}

ModuleEnvironment::~ModuleEnvironment() {
  if (folderFd_ >= 0) close(folderFd_);
}

void ModuleEnvironment::setFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw EngineError(VEXFX_ERROR_INVALID_ARGUMENT, "workdir " + folder + ": " + std::strerror(errno));
  if (folderFd_ >= 0) close(folderFd_);
  folderFd_ = fd;
  files_.folderFd = fd;
}

void ModuleEnvironment::redirectFile(const std::string& name, const std::string& path) {
  redirectName_ = name;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  redirectPath_ = error ? path : absolute.lexically_normal().string();
  files_.redirectName = redirectName_.c_str();
  files_.redirectPath = redirectPath_.c_str();
}

void ModuleEnvironment::setTimestamp(int64_t timestampMs) {
  constexpr int64_t kLongestStepMs = 1000;
  const int64_t last = clockTimestampMs_.load(std::memory_order_relaxed);
  int64_t clock = 0;
  if (__builtin_add_overflow(timestampMs, clockOffsetMs_, &clock)) clock = last;
  if (timed_ && clock < last) {
    // 0, 33, 66, then 0 again: the clock reads 1000, 1033, 1066, then 1099 (offset 99).
    clock = last + lastStepMs_;
    clockOffsetMs_ = clock - timestampMs;
  } else if (timed_ && clock > last) {
    lastStepMs_ = std::min(clock - last, kLongestStepMs);
  }
  timed_ = true;
  timestampMs_.store(timestampMs, std::memory_order_relaxed);
  clockTimestampMs_.store(clock, std::memory_order_relaxed);
}

uint32_t ModuleEnvironment::clockMs() const {
  if (clock_ == VEXFX_CLOCK_REAL) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                                 static_cast<uint64_t>(now.tv_nsec) / 1000000u);
  }
  // Wraps at 32 bits as timeGetTime does: unsigned arithmetic on the low 32 bits of the sum.
  return kClockStartMs +
         static_cast<uint32_t>(static_cast<uint64_t>(clockTimestampMs_.load(std::memory_order_relaxed)));
}

time_t ModuleEnvironment::calendarTime() const {
  if (!calendarLocked_) return time(nullptr);
  const int64_t ms = timestamp();
  const int64_t seconds = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);  // whole seconds, rounded down
  // A timestamp near either end of int64 would run the sum past it: the calendar stops at the end.
  int64_t calendarS = 0;
  if (__builtin_add_overflow(calendarStartS_, seconds, &calendarS)) {
    calendarS = seconds < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  return static_cast<time_t>(calendarS);
}

DWORD ModuleEnvironment::readClock(void* self) { return static_cast<const ModuleEnvironment*>(self)->clockMs(); }

time_t ModuleEnvironment::readCalendar(void* self) {
  return static_cast<const ModuleEnvironment*>(self)->calendarTime();
}

ModuleCall::ModuleCall(const ModuleEnvironment& environment) {
  void* self = const_cast<ModuleEnvironment*>(&environment);
  clock_ = vexSetThreadClockSource(&ModuleEnvironment::readClock, self);
  // An unlocked calendar is the system's: no source of the thread's own, so that the process's source
  // (if the program installed one) or time() answers.
  calendar_ =
      vexSetThreadCalendarSource(environment.calendarLocked_ ? &ModuleEnvironment::readCalendar : nullptr, self);
  files_ = vexSetThreadFileContext(&environment.files_);
}

ModuleCall::~ModuleCall() {
  vexSetThreadFileContext(files_);
  vexSetThreadCalendarSource(calendar_.source, calendar_.context);
  vexSetThreadClockSource(clock_.source, clock_.context);
}

}  // namespace vexfx::engine
