// The per-thread contexts a host installs around its calls into one instance's modules: the clock, the
// calendar and the folder files are opened in, each read before the process-wide setting and only on the
// thread that installed it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/test_host.h"
#include "vexplatform/calendar.h"
#include "vexplatform/files.h"
#include "vexplatform/registry.h"
#include "vexplatform/timer.h"

namespace fs = std::filesystem;

namespace {

// Installs a source or folder for the calling thread, checks that this thread sees it, and asks
// again from a second thread, which must get the process-wide answer. The time callbacks read a
// local variable through their context pointer, so a test picks the time by choosing the variable.
// The settings are put back to null before those locals go away. The last test covers the two ways
// of taking the registry lock.
DWORD readNumber(void* context) { return *static_cast<DWORD*>(context); }
time_t readTime(void* context) { return *static_cast<time_t*>(context); }

// Takes over the descriptor and closes it. A failed open passed in here makes read fail and gives
// an empty string, so the comparison fails rather than the helper. At most 63 bytes are read.
std::string contentsOf(int fd) {
  char buffer[64] = {};
  const ssize_t got = read(fd, buffer, sizeof buffer - 1);
  close(fd);
  return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
}

}  // namespace

TEST(ThreadContext, AThreadsClockComesBeforeTheProcesssAndStaysOnItsThread) {
  DWORD processMs = 5000, threadMs = 77, innerMs = 9;
  vexSetClockSource(&readNumber, &processMs);
  EXPECT_EQ(timeGetTime(), 5000u);
  const VexThreadClock none = vexSetThreadClockSource(&readNumber, &threadMs);
  EXPECT_EQ(none.source, nullptr);
  EXPECT_EQ(timeGetTime(), 77u);
  DWORD otherThread = 0;
  std::thread([&] { otherThread = timeGetTime(); }).join();
  EXPECT_EQ(otherThread, 5000u) << "another thread read this thread's clock";
  // Nested: the previous one comes back.
  const VexThreadClock outer = vexSetThreadClockSource(&readNumber, &innerMs);
  EXPECT_EQ(timeGetTime(), 9u);
  // The setter returned the source and context it replaced; passing both back restores the 77 ms
  // clock.
  vexSetThreadClockSource(outer.source, outer.context);
  EXPECT_EQ(timeGetTime(), 77u);
  vexSetThreadClockSource(nullptr, nullptr);
  EXPECT_EQ(timeGetTime(), 5000u);
  vexSetClockSource(nullptr, nullptr);
}

TEST(ThreadContext, AThreadsCalendarComesBeforeTheProcesss) {
  time_t processTime = 1000000, threadTime = 42;
  vexSetCalendarTimeSource(&readTime, &processTime);
  const VexThreadCalendar none = vexSetThreadCalendarSource(&readTime, &threadTime);
  EXPECT_EQ(none.source, nullptr);
  time_t out = 0;
  EXPECT_EQ(vexCalendarTime(&out), 42);
  EXPECT_EQ(out, 42);
  time_t otherThread = 0;
  std::thread([&] { otherThread = vexCalendarTime(nullptr); }).join();
  EXPECT_EQ(otherThread, 1000000);
  vexSetThreadCalendarSource(none.source, none.context);
  EXPECT_EQ(vexCalendarTime(nullptr), 1000000);
  vexSetCalendarTimeSource(nullptr, nullptr);
}

TEST(ThreadContext, ModuleFilesOpenInTheThreadsFolderOrTheNamedFileWhichIsNeverCreated) {
  // mkdtemp writes the final name over the X's, so this has to be a writable array.
  char pattern[] = "/tmp/vexfx-files-XXXXXX";
  const fs::path root = mkdtemp(pattern);
  fs::create_directory(root / "instance");
  std::ofstream(root / "instance" / "news.txt") << "folder";
  std::ofstream(root / "mine.txt") << "named";
  // O_PATH gives a descriptor that cannot be read from but can serve as the base for opening files
  // relative to it.
  const int folder = open((root / "instance").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  const std::string named = (root / "mine.txt").string(), missing = (root / "missing.txt").string();

  VexFileContext inFolder{folder, nullptr, nullptr};
  EXPECT_EQ(vexSetThreadFileContext(&inFolder), nullptr);
  EXPECT_EQ(contentsOf(vexOpenModuleFile("news.txt", O_RDONLY | O_CREAT, 0644)), "folder");
  // The module's own rule still holds in its folder: a missing file it opens with O_CREAT is made there.
  const int made = vexOpenModuleFile("new.txt", O_RDONLY | O_CREAT, 0644);
  EXPECT_GE(made, 0);
  if (made >= 0) close(made);
  EXPECT_TRUE(fs::exists(root / "instance" / "new.txt"));
  // Another thread has no context: relative to the process's folder.
  int otherThread = 0;
  // Without O_CREAT, so the failed open leaves no stray file in the process's folder.
  std::thread([&] { otherThread = vexOpenModuleFile("news.txt", O_RDONLY, 0); }).join();
  EXPECT_LT(otherThread, 0);

  VexFileContext redirected{folder, "news.txt", named.c_str()};
  vexSetThreadFileContext(&redirected);
  // Both files exist, so reading "named" shows that the redirection comes before the folder.
  EXPECT_EQ(contentsOf(vexOpenModuleFile("news.txt", O_RDONLY | O_CREAT, 0644)), "named");
  VexFileContext redirectedToNothing{folder, "news.txt", missing.c_str()};
  // The setter hands back the address installed before, so a context has to outlive its
  // installation.
  EXPECT_EQ(vexSetThreadFileContext(&redirectedToNothing), &redirected);
  // The same flags created new.txt above; for a redirected name O_CREAT must have no effect.
  EXPECT_LT(vexOpenModuleFile("news.txt", O_RDONLY | O_CREAT, 0644), 0);
  EXPECT_FALSE(fs::exists(missing)) << "a file the user named was created";
  // Uninstalled before the descriptor it refers to is closed.
  vexSetThreadFileContext(nullptr);
  close(folder);
  fs::remove_all(root);
}

TEST(ThreadContext, TheRegistryLockCanBeTriedWithoutWaiting) {
  vexfx::test::TempRegistry registry;
  const int held = vexRegistryLock();
  ASSERT_GE(held, 0);
  // -2 means the lock is held; -1, below, means it could not be opened at all.
  EXPECT_EQ(vexRegistryTryLock(), -2) << "a second holder in the same process must wait too";
  vexRegistryUnlock(held);
  const int taken = vexRegistryTryLock();
  EXPECT_GE(taken, 0);
  vexRegistryUnlock(taken);
  // /dev/null is not a directory, so nothing can be opened or created beneath it.
  setenv("VEXFX_REGISTRY", "/dev/null/registry", 1);
  EXPECT_EQ(vexRegistryTryLock(), -1);
  // Back to the temporary root, so the unusable path does not stay in the environment.
  setenv("VEXFX_REGISTRY", registry.root().c_str(), 1);
}
