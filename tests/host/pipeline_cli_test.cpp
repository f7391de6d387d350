// The pipeline in the program: an output that fails in the middle of a render stops every thread with
// one line, and Ctrl-C in the middle of a video input leaves a file holding every frame the chain made.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <functional>
#include <set>

#include "tests/host/cli_support.h"

using namespace vexfx::cli_test;

namespace {

int frameCalls(const std::vector<std::string>& log) {
  int frames = 0;
  for (const std::string& line : log) frames += line.find("EffectOut") != std::string::npos;
  return frames;
}

std::set<std::string> filesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Files of the child that grow past `bytes` fail to grow with EFBIG (SIGXFSZ ignored, so the write
// returns the error instead of ending the process); the child inherits both from the fork.
class FileSizeLimitForChildren {
 public:
  explicit FileSizeLimitForChildren(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &previous_);
    previousHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimitForChildren() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit previous_{};
  sighandler_t previousHandler_;
};

constexpr const char* kOld = "an older render";

}  // namespace

TEST_F(Vexfx, AnOutputThatFailsMidStreamStopsEveryThreadWithOneLine) {
  constexpr int kInputFrames = 200;
  const auto input = writeRaw("in.raw", randomPixels(kFramePixels * kInputFrames, 21));
  for (const char* name : {"out.mp4", "out.raw"}) {
    SCOPED_TRACE(name);
    const fs::path output = dir / name;
    writeFile(output, kOld, strlen(kOld));
    fs::remove(logPath);
    const std::set<std::string> before = filesIn(dir);
    const fs::path outPath = dir / "stdout", errPath = dir / "stderr";
    pid_t pid = 0;
    {
      // 1 MB: some frames of noise go out (each is 150 KB raw, tens of KB in H.264), then writing fails.
      FileSizeLimitForChildren limit(1 << 20);
      pid = spawn({"render", "-m", fixture("recorder_a"), "-i", input.string(), "-o", output.string()},
                  {{"VEXFX_RECORDER_LOG", logPath.string()}}, outPath, errPath);
    }
    const Result result = finishWithin(pid, outPath, errPath, std::chrono::milliseconds(30000));
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(lineCount(result.err), 1) << result.err;
    EXPECT_NE(result.err.find(name), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(std::strerror(EFBIG)), std::string::npos) << result.err;
    const auto log = calls();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.back(), "recorder_a ReleaseDll");
    const int frames = frameCalls(log);
    EXPECT_GT(frames, 3) << "the output failed before the render was under way";
    EXPECT_LT(frames, kInputFrames) << "the chain went on after the output had failed";
    EXPECT_EQ(readFile(output), kOld);
    std::set<std::string> after = filesIn(dir);
    for (const char* made : {"calls.log", "stdout", "stderr"}) after.erase(made);
    std::set<std::string> expected = before;
    for (const char* made : {"calls.log", "stdout", "stderr"}) expected.erase(made);
    EXPECT_EQ(after, expected) << "a temporary file was left behind";
  }
}

TEST_F(Vexfx, CtrlCInTheMiddleOfAVideoInputLeavesEveryFrameTheChainMadeInAPlayableFile) {
  constexpr int kInputFrames = 3000;
  const fs::path input = dir / "long.mp4";
  const std::string make = "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=320x240:rate=30 -frames:v " +
                           std::to_string(kInputFrames) + " -c:v libx264 -preset ultrafast '" + input.string() + "'";
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  const fs::path output = dir / "cut.mp4";
  const fs::path outPath = dir / "stdout", errPath = dir / "stderr";
  const pid_t pid = spawn({"render", "-m", fixture("recorder_a"), "-i", input.string(), "-o", output.string()},
                          {{"VEXFX_RECORDER_LOG", logPath.string()}}, outPath, errPath);
  ASSERT_TRUE(waitForText(logPath, "clock=2000"));  // frame 30
  kill(pid, SIGINT);
  const Result result = finishWithin(pid, outPath, errPath, std::chrono::milliseconds(30000));
  EXPECT_EQ(result.exitCode, 130) << result.err;
  EXPECT_EQ(lineCount(result.err), 1) << result.err;
  const auto log = calls();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log.back(), "recorder_a ReleaseDll");
  const int frames = frameCalls(log);
  EXPECT_GE(frames, 31);
  EXPECT_LT(frames, kInputFrames) << "the render ended before the interrupt";
  EXPECT_NE(result.err.find("after " + std::to_string(frames) + " frames"), std::string::npos) << result.err;
  const std::string probe = ffprobe(output, "stream=nb_read_frames");
  EXPECT_NE(probe.find("nb_read_frames=" + std::to_string(frames)), std::string::npos) << probe;
}

// An output that cannot be finished after Ctrl-C is an error, not an interrupt: the status of an interrupt
// says the frames so far are in a complete file, and here no file holds them.
TEST_F(Vexfx, AnOutputThatCannotBeFinishedAfterCtrlCIsAnError) {
  const fs::path input = dir / "long.mp4";
  const std::string make =
      "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=320x240:rate=30 -frames:v 3000 "
      "-c:v libx264 -preset ultrafast '" +
      input.string() + "'";
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  struct Case {
    const char* name;
    fs::path output;
    std::vector<std::string> extra;
    std::function<void()> meanwhile;
    const char* said;
  };
  const fs::path appears = dir / "appears.mp4", gone = dir / "gone" / "out.mp4";
  const Case cases[] = {
      {"the output appears under -n",
       appears,
       {"-n"},
       [&] { writeFile(appears, kOld, strlen(kOld)); },
       "appeared during the render"},
      {"its folder goes", gone, {}, [&] { fs::remove_all(gone.parent_path()); }, std::strerror(ENOENT)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(c.output.parent_path());
    fs::remove(logPath);
    std::vector<std::string> args = {"render",       "-m", fixture("recorder_a"), "-i",
                                     input.string(), "-o", c.output.string()};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const fs::path outPath = dir / "stdout", errPath = dir / "stderr";
    const pid_t pid = spawn(args, {{"VEXFX_RECORDER_LOG", logPath.string()}}, outPath, errPath);
    ASSERT_TRUE(waitForText(logPath, "clock=2000"));
    c.meanwhile();
    kill(pid, SIGINT);
    const Result result = finishWithin(pid, outPath, errPath, std::chrono::milliseconds(30000));
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
    EXPECT_EQ(calls().back(), "recorder_a ReleaseDll");
  }
  EXPECT_EQ(readFile(appears), kOld);
}
