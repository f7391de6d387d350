// What an instance's modules see around them: their folder and news file, their calendar, the registry
// they are published in; and what the engine says of a module without creating it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <thread>

#include "core/module_abi.h"
#include "tests/engine/engine_test_support.h"
#include "vexplatform/registry.h"

namespace fs = std::filesystem;
using namespace vexfx::test;

namespace {

// A folder of the test's own, removed at the end.
struct TempFolder {
  TempFolder() {
    char pattern[] = "/tmp/vexfx-engine-XXXXXX";
    // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a
    // string literal.
    path = mkdtemp(pattern);
  }
  ~TempFolder() {
    // The error_code overload reports a failed removal through its argument, so the destructor
    // does not throw over a file it cannot delete.
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  void write(const std::string& name, const std::string& text) const {
    // The stream is a temporary: it is flushed and closed at the end of the statement, so the text
    // is on disk before an engine call reads it.
    std::ofstream(path / name, std::ios::binary) << text;
  }
  fs::path path;
};

size_t litPixels(const std::vector<uint16_t>& frame) {
  size_t lit = 0;
  for (const uint16_t p : frame) lit += p != 0;
  return lit;
}

// The first frame of the News Generator with these options.
std::vector<uint16_t> firstNewsFrame(const vexfx_options& options) {
  // No caller picture is passed to vexfx_process; the result is read from the instance's own
  // 16-bit frame, which has to be copied out before the close.
  const vexfx_instance instance = openOrFail({"news_generator"}, &options);
  EXPECT_EQ(vexfx_process(instance, 0, nullptr, nullptr), VEXFX_OK) << vexfx_last_error();
  auto frame = framePixelsOf(instance);
  vexfx_close(instance);
  return frame;
}

// Collects the engine's log lines for as long as it lives. The callback gets this object's
// address, so the destructor unregisters it before the members go away. Lines can arrive from a
// thread other than the test's, hence the mutex around both the append and the read.
struct LogLines {
  LogLines() { vexfx_set_log_callback(&LogLines::add, this); }
  ~LogLines() { vexfx_set_log_callback(nullptr, nullptr); }
  static void add(int32_t, const char* line, void* self) {
    auto* me = static_cast<LogLines*>(self);
    std::lock_guard<std::mutex> lock(me->mutex);
    me->lines.emplace_back(line);
  }
  // Returns a copy and leaves the list as it is, so a later size still counts from construction
  // on.
  std::vector<std::string> taken() {
    std::lock_guard<std::mutex> lock(mutex);
    return lines;
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

}  // namespace

TEST(EngineEnvironment, TheNewsGeneratorReadsItsFileInTheInstancesFolderOrTheFileNamed) {
  TempRegistry registry;
  TempFolder hello, empty, other;
  hello.write("vi_rodo.txt", "HELLO\r\n");
  other.write("news.txt", "WORLD WIDE\r\n");
  // A news file that was already in the process's folder would make the last check fail for no
  // reason, so that check only runs if there was none.
  const bool cwdHadNews = fs::exists("vi_rodo.txt");

  vexfx_options options;
  vexfx_options_init(&options);
  // The options hold bare char pointers, so these strings have to outlive each call that uses
  // them.
  const std::string helloFolder = hello.path.string(), emptyFolder = empty.path.string();
  options.workdir = helloFolder.c_str();
  const auto helloFrame = firstNewsFrame(options);
  EXPECT_GT(litPixels(helloFrame), 50u) << "no text from " << helloFolder;

  // A folder without the file: the module's own rule, it creates an empty one there and shows nothing.
  options.workdir = emptyFolder.c_str();
  EXPECT_EQ(litPixels(firstNewsFrame(options)), 0u);
  EXPECT_TRUE(fs::exists(empty.path / "vi_rodo.txt"));

  // A file named by the caller is read in its place, whatever the folder.
  const std::string newsFile = (other.path / "news.txt").string();
  // The workdir is still the empty folder, whose news file shows nothing, so lit pixels can only
  // come from the file named here.
  options.news_file = newsFile.c_str();
  const auto otherFrame = firstNewsFrame(options);
  EXPECT_GT(litPixels(otherFrame), 50u);
  // Lit pixels alone could be the first text again; the frames have to differ as well.
  EXPECT_NE(otherFrame, helloFrame);

  // A named file that is missing is not created: there is nothing to show.
  const std::string missing = (other.path / "missing.txt").string();
  options.news_file = missing.c_str();
  EXPECT_EQ(litPixels(firstNewsFrame(options)), 0u);
  EXPECT_FALSE(fs::exists(missing)) << "the engine created the caller's news file";

  if (!cwdHadNews) {
    EXPECT_FALSE(fs::exists("vi_rodo.txt")) << "a module opened its file in the process's folder";
  }
}

TEST(EngineEnvironment, TwoNewsInstancesOnTwoThreadsEachReadTheirOwnFolder) {
  TempRegistry registry;
  TempFolder first, second;
  first.write("vi_rodo.txt", "FIRST\r\n");
  second.write("vi_rodo.txt", "SECOND LINE\r\n");
  const std::string folders[2] = {first.path.string(), second.path.string()};
  // Frames made one after the other serve as the reference for those made at the same time.
  std::vector<uint16_t> alone[2], together[2];
  for (int i = 0; i < 2; ++i) {
    vexfx_options options;
    vexfx_options_init(&options);
    options.workdir = folders[i].c_str();
    alone[i] = firstNewsFrame(options);
  }
  // If both folders gave the same frame, the comparisons below could not tell a swapped folder
  // from the right one.
  ASSERT_NE(alone[0], alone[1]);
  // Several rounds give the two threads more chances to overlap while opening and reading.
  for (int round = 0; round < 4; ++round) {
    std::thread threads[2];
    for (int i = 0; i < 2; ++i) {
      // The index is captured by value because the loop changes it while the thread runs. Each
      // thread writes only its own slot of together, which is read after both joins.
      threads[i] = std::thread([&, i] {
        vexfx_options options;
        vexfx_options_init(&options);
        options.workdir = folders[i].c_str();
        together[i] = firstNewsFrame(options);
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(together[0], alone[0]);
    EXPECT_EQ(together[1], alone[1]);
  }
}

TEST(EngineEnvironment, ALockedCalendarIsTheStartPlusTheTimestamp) {
  TempRegistry registry;
  auto clockFrame = [](int64_t startS, int64_t timestampMs) {
    vexfx_options options;
    vexfx_options_init(&options);
    options.calendar_locked = 1;
    options.calendar_start_s = startS;
    const vexfx_instance instance = openOrFail({"time_generator"}, &options);
    EXPECT_EQ(vexfx_process(instance, timestampMs, nullptr, nullptr), VEXFX_OK) << vexfx_last_error();
    auto frame = framePixelsOf(instance);
    vexfx_close(instance);
    return frame;
  };
  // Rounds down to midnight UTC and adds twelve hours: 1700000000 % 86400 is 80000, so this is
  // 1699920000 + 43200 = 1699963200.
  const int64_t noon = 1700000000 - 1700000000 % 86400 + 12 * 3600;
  const auto first = clockFrame(noon, 0);
  EXPECT_GT(litPixels(first), 50u);
  EXPECT_EQ(clockFrame(noon, 0), first) << "a locked calendar does not follow the wall clock";
  // The start and the timestamp have to add up to the same second: noon - 60 s + 60000 ms is noon
  // again.
  EXPECT_EQ(clockFrame(noon - 60, 60000), first) << "60 s later from a start 60 s earlier";
  EXPECT_NE(clockFrame(noon + 3 * 3600 + 17 * 60, 0), first);
  // The ends of the timestamp's range stop the calendar there instead of running past them.
  for (const int64_t timestampMs : {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()}) {
    // The frames are dropped here; what counts is that the checks inside clockFrame still see a
    // successful open and process.
    clockFrame(noon, timestampMs);
    // Here the start lies at the same end as the timestamp. In milliseconds each is already about
    // the int64_t limit, so a plain sum of the two would overflow.
    clockFrame(timestampMs / 1000, timestampMs);
  }
}

TEST(EngineEnvironment, TheRegistryWaitSaysWhatItWaitsForAndCanBeInterrupted) {
  TempRegistry registry;
  LogLines log;
  // The test holds the registry lock itself, so the vexfx_start on the other thread has to wait
  // for it.
  const int held = vexRegistryLock();
  ASSERT_GE(held, 0);
  // Opening creates nothing, so it does not wait for the lock.
  const vexfx_instance instance = openOrFail({"raster_scroll"});
  // Written by the starter thread and read only after the join below.
  vexfx_status started = VEXFX_OK;
  std::thread starter([&] { started = vexfx_start(instance); });
  const auto begin = std::chrono::steady_clock::now();
  // Polls for the first log line, and gives up after 10 seconds so that a silent engine fails the
  // test instead of hanging it.
  while (log.taken().empty() && std::chrono::steady_clock::now() - begin < std::chrono::seconds(10)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const auto lines = log.taken();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(registry.root()), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("lock"), std::string::npos) << lines[0];
  // The line must not come at once: a start that gets the lock quickly should log nothing. The
  // clock was read just after the thread was launched, so the time measured here can be slightly
  // shorter than the real wait.
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(900));
  // Ends the wait while the lock is still held, so the starter can return only through the
  // interruption.
  vexfx_interrupt(1);
  starter.join();
  EXPECT_EQ(started, VEXFX_ERROR_INTERRUPTED);
  // The interrupt is a flag that stays set until it is cleared; left on, it would cut short the
  // wait of later calls too.
  vexfx_interrupt(0);
  vexRegistryUnlock(held);
  // The same instance is started again, which shows that an interrupted start leaves it usable.
  EXPECT_EQ(vexfx_start(instance), VEXFX_OK) << vexfx_last_error();
  EXPECT_EQ(log.taken().size(), 1u) << "said once";
  vexfx_close(instance);
}

TEST(EngineModules, InfoThumbnailAndListingWithoutCreatingAnything) {
  TempRegistry registry;
  vexfx_module_info info;
  ASSERT_EQ(vexfx_module_info_get("raster_scroll", &info), VEXFX_OK) << vexfx_last_error();
  EXPECT_STREQ(info.name, "raster_scroll");
  EXPECT_STREQ(info.display_name, "RasterScroll Effect");
  EXPECT_EQ(info.kind, VEXFX_KIND_EFFECT);
  EXPECT_EQ(info.type, 2);
  EXPECT_EQ(info.version, 2);
  EXPECT_EQ(info.capability, 3);
  EXPECT_EQ(info.check_dll, 1);
  // The name may also carry the .so suffix.
  ASSERT_EQ(vexfx_module_info_get("news_generator.so", &info), VEXFX_OK) << vexfx_last_error();
  EXPECT_EQ(info.kind, VEXFX_KIND_GENERATOR);

  // The thumbnail, against the module's own resource decoded here.
  uint8_t rgba[1200];
  ASSERT_EQ(vexfx_module_thumbnail("raster_scroll", rgba), VEXFX_OK) << vexfx_last_error();
  LoadedModule module(modulePath("raster_scroll"));
  const uint8_t* resource = module.thumbnail();
  for (int y = 0; y < 15; ++y) {
    for (int x = 0; x < 20; ++x) {
      // Two pixels share a byte, the left one in the high half. The palette starts at byte 40 with
      // 16 entries of 4 bytes, so the rows start at byte 104; they are stored bottom up, 10 bytes
      // of pixels padded to 12. Pixel x = 3, y = 0 is the low half of byte 104 + 14 * 12 + 1 =
      // 273.
      const uint8_t pair = resource[40 + 64 + (14 - y) * 12 + x / 2];
      const uint8_t* bgr = resource + 40 + 4 * (x % 2 == 0 ? pair >> 4 : pair & 15);
      const uint8_t* got = rgba + (y * 20 + x) * 4;
      // Palette entries store blue first, while the engine returns red first with an opaque alpha.
      ASSERT_EQ(got[0], bgr[2]) << x << "," << y;
      ASSERT_EQ(got[1], bgr[1]) << x << "," << y;
      ASSERT_EQ(got[2], bgr[0]) << x << "," << y;
      ASSERT_EQ(got[3], 255) << x << "," << y;
    }
  }

  size_t count = 0;
  ASSERT_EQ(vexfx_list_modules(&count), VEXFX_OK);
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i) {
    char name[64];
    ASSERT_EQ(vexfx_module_name(i, name, sizeof name), VEXFX_OK);
    names.emplace_back(name);
  }
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_NE(std::find(names.begin(), names.end(), "raster_scroll"), names.end());
  char name[8];
  // Valid indexes end at count - 1, so count itself is the first one refused.
  EXPECT_EQ(vexfx_module_name(count, name, sizeof name), VEXFX_ERROR_INVALID_ARGUMENT);

  char path[4096];
  ASSERT_EQ(vexfx_resolve_module("edge", path, sizeof path), VEXFX_OK);
  // Comparing as paths goes element by element, so a doubled slash does not count as a difference.
  EXPECT_EQ(fs::path(path), fs::path(modulePath("edge")));

  // The folders searched, the one edge was found in among them, $VEXFX_MODULE_PATH's first.
  const char* before = std::getenv("VEXFX_MODULE_PATH");
  // Copied because the setenv below may invalidate the pointer that getenv returned.
  const std::string kept = before != nullptr ? before : "";
  setenv("VEXFX_MODULE_PATH", "/first/folder:/second/folder", 1);
  size_t folderCount = 0;
  ASSERT_EQ(vexfx_module_folders(&folderCount), VEXFX_OK);
  std::vector<std::string> folders;
  for (size_t i = 0; i < folderCount; ++i) {
    char folder[4096];
    ASSERT_EQ(vexfx_module_folder(i, folder, sizeof folder), VEXFX_OK);
    folders.emplace_back(folder);
  }
  // A variable that was not set is removed again instead of being left as an empty string.
  if (before != nullptr) {
    setenv("VEXFX_MODULE_PATH", kept.c_str(), 1);
  } else {
    unsetenv("VEXFX_MODULE_PATH");
  }
  // The two folders set above and at least one more, where edge was found.
  ASSERT_GE(folders.size(), 3u);
  EXPECT_EQ(folders[0], "/first/folder");
  EXPECT_EQ(folders[1], "/second/folder");
  bool found = false;
  for (const std::string& folder : folders) found = found || fs::path(folder) == fs::path(path).parent_path();
  EXPECT_TRUE(found) << path;
  char folder[8];
  EXPECT_EQ(vexfx_module_folder(folderCount, folder, sizeof folder), VEXFX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(vexfx_module_folders(nullptr), VEXFX_ERROR_INVALID_ARGUMENT);
  // A buffer that is too small still gives VEXFX_OK: the 6 bytes receive the first 5 characters
  // and the terminating null.
  char cut[6];
  ASSERT_EQ(vexfx_resolve_module("edge", cut, sizeof cut), VEXFX_OK);
  EXPECT_EQ(std::string(cut), std::string(path).substr(0, 5));
}

// A module that stays mapped after its instance closes keeps the name it was loaded under, so the engine
// never hands that name to another copy: each instance after it starts from a fresh copy (its CeateDll
// count starts at 1 again), while several copies stay loaded side by side.
TEST(EngineModules, AModuleThatStaysLoadedIsNeverGivenToTheNextInstance) {
  TempFolder folder;
  const fs::path log = folder.path / "calls.log";
  // Set before the first open, so that the module finds it when it is loaded, and removed again
  // before the log is read.
  setenv("VEXFX_RECORDER_LOG", log.c_str(), 1);
  const std::string resident = std::string(VEXFX_FIXTURE_MODULE_DIR) + "/recorder_resident.so";
  for (int round = 0; round < 3; ++round) {
    const vexfx_instance instance = openOrFail({resident});
    EXPECT_EQ(vexfx_start(instance), VEXFX_OK) << vexfx_last_error();
    vexfx_close(instance);
  }
  unsetenv("VEXFX_RECORDER_LOG");
  std::ifstream in(log);
  int creations = 0;
  for (std::string line; std::getline(in, line);) {
    // rfind with position 0 only matches at the start of the line, so this skips the lines of
    // other calls.
    if (line.rfind("recorder_resident CeateDll ", 0) != 0) continue;
    ++creations;
    // The space after the 1 matters: without it a count of 10 or 12 would pass as well.
    EXPECT_EQ(line.rfind("recorder_resident CeateDll 1 ", 0), 0u) << line;
  }
  // Also catches a log that was never written, for which the loop above checks nothing.
  EXPECT_EQ(creations, 3);
}

TEST(EngineModules, ABareNameIsNeverAFileInTheCurrentFolder) {
  // A folder holding emboss under edge's file name, and a module file that is nowhere else.
  const fs::path folder = fs::temp_directory_path() / ("vexfx-cwd-" + std::to_string(getpid()));
  fs::create_directories(folder);
  fs::copy_file(modulePath("emboss"), folder / "edge.so", fs::copy_options::overwrite_existing);
  fs::copy_file(modulePath("emboss"), folder / "only_here.so", fs::copy_options::overwrite_existing);
  // The current folder belongs to the whole process. All results are collected first and checked
  // only after it is restored and the test folder removed, because a failing ASSERT returns from
  // the test at once.
  const fs::path kept = fs::current_path();
  fs::current_path(folder);
  char path[4096];
  const vexfx_status bare = vexfx_resolve_module("edge.so", path, sizeof path);
  // The next call reuses the buffer, so each result is copied before it.
  const std::string barePath = path;
  vexfx_module_info info;
  const vexfx_status infoStatus = vexfx_module_info_get("edge.so", &info);
  const vexfx_status dotted = vexfx_resolve_module("./edge.so", path, sizeof path);
  const std::string dottedPath = path;
  const vexfx_status missing = vexfx_resolve_module("only_here.so", path, sizeof path);
  const std::string missingError = vexfx_last_error();
  fs::current_path(kept);
  fs::remove_all(folder);

  ASSERT_EQ(bare, VEXFX_OK);
  EXPECT_EQ(fs::path(barePath), fs::path(modulePath("edge")));
  ASSERT_EQ(infoStatus, VEXFX_OK);
  // The edge.so in the current folder is really emboss, so this name shows which of the two files
  // was opened.
  EXPECT_STREQ(info.display_name, "Edge Effect");
  ASSERT_EQ(dotted, VEXFX_OK);
  // A name with a slash is taken as a path and comes back as it was given.
  EXPECT_EQ(dottedPath, "./edge.so");
  EXPECT_EQ(missing, VEXFX_ERROR_NOT_FOUND);
  EXPECT_NE(missingError.find("no module named 'only_here.so'"), std::string::npos) << missingError;
  // The message also has to name the form that would have reached the file in the current folder.
  EXPECT_NE(missingError.find("./only_here.so"), std::string::npos) << missingError;
}

TEST(EngineModules, AnUnusableRegistryGivesCheckDllMinusOneAndOneLogLine) {
  TempRegistry registry;
  LogLines log;
  // /dev/null is not a folder, so nothing can be opened or created below it, whatever the user's
  // rights.
  setenv("VEXFX_REGISTRY", "/dev/null/registry", 1);
  vexfx_module_info info;
  const vexfx_status status = vexfx_module_info_get("raster_scroll", &info);
  // Points back to the temporary registry before the first check that could leave the test.
  setenv("VEXFX_REGISTRY", registry.root().c_str(), 1);
  ASSERT_EQ(status, VEXFX_OK) << vexfx_last_error();
  // The call itself succeeds and the other fields are filled in; only the CheckDll answer is
  // marked as not available.
  EXPECT_EQ(info.check_dll, -1);
  EXPECT_STREQ(info.display_name, "RasterScroll Effect");
  const auto lines = log.taken();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("raster_scroll"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("/dev/null/registry"), std::string::npos) << lines[0];
}

TEST(EngineModules, DescribeAsksNoCheckDllAndLeavesTheRegistryAlone) {
  TempRegistry registry;
  // Held, and every wait cut short: a describe that wanted the lock would answer "interrupted".
  const int held = vexRegistryLock();
  ASSERT_GE(held, 0);
  vexfx_interrupt(1);
  struct Case {
    const char* module;
    const char* displayName;
    vexfx_module_kind kind;
    int32_t nativeSize;
  };
  // Covers a bare name and one with the suffix, effects and a generator, and both values of
  // native_size.
  const Case cases[] = {{"gl_tunnel", "GL Tunnel Effect", VEXFX_KIND_EFFECT, 0},
                        {"edge.so", "Edge Effect", VEXFX_KIND_EFFECT, 1},
                        {"time_generator", "Time Generator", VEXFX_KIND_GENERATOR, 0}};
  for (const Case& c : cases) {
    vexfx_module_info info;
    const vexfx_status status = vexfx_module_describe(c.module, &info);
    // Non-fatal checks, so a wrong answer still lets the test reach the end, where the interrupt
    // is cleared and the lock released.
    EXPECT_EQ(status, VEXFX_OK) << c.module << ": " << vexfx_last_error();
    EXPECT_STREQ(info.display_name, c.displayName);
    EXPECT_EQ(info.kind, c.kind) << c.module;
    EXPECT_EQ(info.native_size, c.nativeSize) << c.module;
    EXPECT_EQ(info.check_dll, -1) << c.module;
    EXPECT_EQ(info.version, 2) << c.module;
    EXPECT_GT(info.parameter_count, 0) << c.module;
  }
  vexfx_module_info info;
  // The counterpart that makes the loop above meaningful: under the same lock and flag, the call
  // that does ask CheckDll is interrupted.
  EXPECT_EQ(vexfx_module_info_get("gl_tunnel", &info), VEXFX_ERROR_INTERRUPTED) << "the lock is held";
  vexfx_interrupt(0);
  vexRegistryUnlock(held);
  EXPECT_FALSE(registry.keyExists(vexfx::abi::kDirectDrawKeyPath)) << "nothing was published";
  // By now the flag is cleared and the lock free, so the error can only come from the unknown
  // name, which the message has to repeat.
  EXPECT_EQ(vexfx_module_describe("no_such_module", &info), VEXFX_ERROR_NOT_FOUND);
  EXPECT_NE(std::string(vexfx_last_error()).find("no_such_module"), std::string::npos) << vexfx_last_error();
}
