// Stopping vexfx: a wait for the registry lock that says what it waits for and ends on a signal, outputs
// that appear only when complete and never replace a file with a failed one, and a render finished once
// whatever signals arrive.
#include <gtest/gtest.h>

#include <set>

#include "tests/host/cli_support.h"
#include "vexplatform/registry.h"

using namespace vexfx::cli_test;

namespace {

std::set<std::string> filesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

int frameCalls(const std::vector<std::string>& log) {
  int frames = 0;
  for (const std::string& line : log) frames += line.find("EffectOut") != std::string::npos;
  return frames;
}

const char* kOld = "an older render";

}  // namespace

TEST_F(Vexfx, ASignalEndsTheWaitForTheRegistryLockAtOnceAndLeavesEveryFileAsItWas) {
  // Each signal with another kind of output.
  const struct {
    int number;
    const char* output;
  } cases[] = {{SIGINT, "out.mp4"}, {SIGTERM, "out.raw"}, {SIGHUP, "out%02d.png"}};
  for (const char* name : {"out.mp4", "out.raw", "out00.png"}) writeFile(dir / name, kOld, strlen(kOld));
  const std::set<std::string> before = filesIn(dir);
  // Another host of this user holds the lock for as long as it likes.
  const int held = vexRegistryLock();
  ASSERT_GE(held, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const fs::path outPath = dir / "stdout", errPath = dir / "stderr";
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = spawn({"render", "-m", "raster_scroll", "--frames", "5", "-o", (dir / c.output).string()}, {},
                            outPath, errPath);
    ASSERT_TRUE(waitForText(errPath, "waiting for the registry lock")) << readFile(errPath);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500)) << "not at once";
    const std::string said = readFile(errPath);
    EXPECT_NE(said.find(registry.root()), std::string::npos) << said;
    kill(pid, c.number);
    const Result result = finishWithin(pid, outPath, errPath, std::chrono::milliseconds(3000));
    EXPECT_EQ(result.exitCode, 128 + c.number) << result.err;
    EXPECT_EQ(lineCount(result.err), 2) << result.err;
    EXPECT_NE(result.err.find("interrupted"), std::string::npos) << result.err;
    for (const char* name : {"out.mp4", "out.raw", "out00.png"}) EXPECT_EQ(readFile(dir / name), kOld) << name;
    fs::remove(outPath);
    fs::remove(errPath);
    EXPECT_EQ(filesIn(dir), before);
  }
  vexRegistryUnlock(held);
}

TEST_F(Vexfx, AnOutputThatFailsNeverReplacesTheFileThereAndLeavesNothingBehind) {
  const auto input = writeRaw("in.raw", randomPixels(kFramePixels * 3, 2));
  // A whole frame and 46400 bytes of the next.
  writeRaw("partial.raw", randomPixels(100000, 5));
  const struct {
    const char* output;
    std::vector<std::string> more;
    const char* mentions;
  } cases[] = {
      {"out.dv", {}, "out.dv"},                                           // the container refuses 320 x 240
      {"out.nosuchformat", {}, "nosuchformat"},                           // no container at all
      {"missing.raw", {"-i", "missing-input.raw"}, "missing-input.raw"},  // fails before the output
      // The input fails after its first frame: the frame is rendered, but not over the older file.
      {"short.mp4", {"-i", "partial.raw"}, "46400 bytes"},
      {"short.raw", {"-i", "partial.raw"}, "46400 bytes"},
      {"short.png", {"-i", "partial.raw"}, "46400 bytes"},
      // No frame at all: a video without pictures is no video.
      {"none.mp4", {"-t", "0"}, "no frame"},
      {"none.mkv", {"-i", "in.raw", "-ss", "10"}, "no frame"},
      {"none.gif", {"-t", "0"}, "no frame"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    writeFile(dir / c.output, kOld, strlen(kOld));
    const std::set<std::string> before = filesIn(dir);
    std::vector<std::string> args = {"render", "-m", "raster_scroll", "--frames", "3", "-o", (dir / c.output).string()};
    if (c.more.empty()) {
      args.insert(args.end(), {"-i", input.string()});
    } else {
      args.insert(args.end(), c.more.begin(), c.more.end());
    }
    const Result result = run(args, {}, dir);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(lineCount(result.err), 1) << result.err;
    EXPECT_NE(result.err.find(c.mentions), std::string::npos) << result.err;
    EXPECT_EQ(readFile(dir / c.output), kOld);
    std::set<std::string> after = filesIn(dir);
    after.erase("calls.log");
    after.erase("stdout");
    after.erase("stderr");
    std::set<std::string> expected = before;
    expected.erase("calls.log");
    expected.erase("stdout");
    expected.erase("stderr");
    EXPECT_EQ(after, expected) << "a temporary file was left behind";
  }
}

TEST_F(Vexfx, AnOutputAppearsOnlyWhenCompleteAndEverySignalFinishesItOnce) {
  // While the render runs the old file stays; SIGHUP, then a volley of Ctrl-C and SIGTERM while the first
  // is being finished, leave one complete file holding every frame the modules made.
  for (const char* name : {"live.mp4", "live.raw"}) {
    SCOPED_TRACE(name);
    const fs::path output = dir / name;
    writeFile(output, kOld, strlen(kOld));
    fs::remove(logPath);
    const fs::path outPath = dir / "stdout", errPath = dir / "stderr";
    const pid_t pid = spawn({"render", "-m", fixture("recorder_a"), "-o", output.string()},
                            {{"VEXFX_RECORDER_LOG", logPath.string()}}, outPath, errPath);
    ASSERT_TRUE(waitForText(logPath, "clock=1500"));
    EXPECT_EQ(readFile(output), kOld) << "a reader sees half a file";
    kill(pid, SIGHUP);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (int i = 0; i < 20; ++i) {
      kill(pid, i % 2 == 0 ? SIGINT : SIGTERM);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const Result result = finishWithin(pid, outPath, errPath, std::chrono::milliseconds(10000));
    EXPECT_EQ(result.signal, 0) << "killed by a signal";
    EXPECT_EQ(result.exitCode, 128 + SIGHUP) << result.err;
    EXPECT_EQ(lineCount(result.err), 1) << result.err;
    const auto log = calls();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.back(), "recorder_a ReleaseDll");
    const int frames = frameCalls(log);
    ASSERT_GT(frames, 10);
    if (std::string(name).ends_with(".raw")) {
      EXPECT_EQ(fs::file_size(output), frames * kFrameBytes);
    } else {
      const std::string probe = ffprobe(output, "stream=nb_read_frames");
      EXPECT_NE(probe.find("nb_read_frames=" + std::to_string(frames)), std::string::npos) << probe;
    }
  }
}
