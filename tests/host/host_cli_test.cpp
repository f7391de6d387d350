// vexfx as its users run it: a separate process, its files, its exit status and its one-line errors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/host/cli_support.h"
#include "tests/support/installed.h"
#include "tests/support/test_host.h"
#include "tests/support/virtual_screen.h"
#include "vexplatform/wgl.h"

namespace fs = std::filesystem;
using namespace vexfx::test;
using namespace vexfx::cli_test;

// Runs the vexfx program as a child process and judges it by its exit status, its captured output
// streams and the files it leaves in dir. A typical test writes input there, hands a command line
// to run and reads the result back, while tests that must signal a process or overlap several use
// spawn and finish. Expected pixels come from the input itself, from the simple arithmetic of the
// recorder modules, or from a TestHost driving the same module inside this process. The recorder
// modules also log the calls they receive, and calls() returns that log so that order and clock
// values can be compared.
TEST_F(Vexfx, RawInToRawOutWithoutModulesIsByteExact) {
  const auto input = writeRaw("in.raw", randomPixels(kFramePixels * 7, 3));
  const Result result = run({"render", "-i", input.string(), "-o", (dir / "out.raw").string()});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "") << "no progress line when stderr is not a terminal";
  EXPECT_EQ(readFile(dir / "out.raw"), readFile(input));
}

// An output that is a symbolic link is written where the link leads, dangling or not, and the link
// stays; a file that is replaced keeps its permissions.
TEST_F(Vexfx, AnOutputLinkIsWrittenThroughAndAReplacedFileKeepsItsMode) {
  const auto input = writeRaw("frames.raw", randomPixels(kFramePixels * 2, 5));
  const std::string old = "older frames";
  writeFile(dir / "real.raw", old.data(), old.size());
  // Relative targets resolve against the folder that holds the link, so both lead into dir
  // wherever vexfx runs. The second one names a file that does not exist yet.
  fs::create_symlink("real.raw", dir / "link.raw");
  fs::create_symlink("absent.raw", dir / "dangling.raw");
  for (const char* name : {"link.raw", "dangling.raw"}) {
    SCOPED_TRACE(name);
    const Result result = run({"render", "-i", input.string(), "-o", (dir / name).string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Reading a path follows links, so the content checks below could not tell if the link itself
    // had been replaced by a regular file, as renaming a finished file onto it would do.
    EXPECT_TRUE(fs::is_symlink(dir / name));
  }
  EXPECT_EQ(readFile(dir / "real.raw"), readFile(input));
  EXPECT_EQ(readFile(dir / "absent.raw"), readFile(input));

  writeFile(dir / "private.raw", old.data(), old.size());
  // Mode 0640 differs from the 0644 that a newly created file gets under the common umask 022, so
  // a file made afresh without copying the old mode would show.
  fs::permissions(dir / "private.raw", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(run({"render", "-i", input.string(), "-o", (dir / "private.raw").string()}).exitCode, 0);
  EXPECT_EQ(readFile(dir / "private.raw"), readFile(input));
  EXPECT_EQ(fs::status(dir / "private.raw").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// Joins the process fixture with a pixel layout parameter, so one comparison runs once for each
// 16-bit layout listed in the instantiation below.
class VexfxLayouts : public Vexfx, public ::testing::WithParamInterface<VexPixelLayout> {};

// Renders 12 frames through the command line, then replays the same frames, clock values and key
// presses on an in-process TestHost and compares the two frame by frame.
TEST_P(VexfxLayouts, RasterScrollRenderEqualsTheTestHostOnTheSameFramesAndClock) {
  const VexPixelLayout layout = GetParam();
  constexpr int kFrames = 12;
  std::vector<uint16_t> frames;
  for (int i = 0; i < kFrames; ++i) {
    // Even frames are a smooth gradient and odd ones noise, requested with 101, 103 and so on up
    // to 111, so that neighbouring frames differ.
    const auto frame = i % 2 == 0 ? gradientFrame(layout) : randomPixels(kFramePixels, 100 + i);
    frames.insert(frames.end(), frame.begin(), frame.end());
  }
  const auto input = writeRaw("in.raw", frames);
  // At 2 fps the clock moves 500 ms a frame, so the wave is well under way within a few frames.
  const Result result =
      run({"render", "-m", "raster_scroll", "-i", input.string(), "-o", (dir / "out.raw").string(), "--fps", "2",
           "--keys", "3:up,5:up,5:up,9:down", "--pixel-format", layout == VEX_RGB555 ? "rgb555" : "rgb565"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto rendered = readFrames(dir / "out.raw");
  // The loop below slices rendered by frame index, so a short output has to end the test here,
  // before the iterators run past its end.
  ASSERT_EQ(rendered.size(), frames.size());

  TestHostOptions options;
  options.layout = layout;
  TestHost host("raster_scroll", options);
  ASSERT_EQ(host.createAndPlay(), 1);
  for (int i = 0; i < kFrames; ++i) {
    // Follows the clock of the child: it starts at 1000 and moves 1000 / 2 = 500 ms a frame, so
    // frame 3 is drawn at 2500 and frame 11 at 6500.
    host.clock.set(1000 + i * 500);
    // Repeats the --keys list by hand: one up before frame 3, two before frame 5 and one down
    // before frame 9. Code 200 is up and 208 is down. They must precede runFrame, because vexfx
    // delivers keys ahead of the frame they name.
    for (int up = 0; up < (i == 3 ? 1 : i == 5 ? 2 : 0); ++up) host.module.OnKeyTrigered(200);
    if (i == 9) host.module.OnKeyTrigered(208);
    host.writeFrame(std::vector<uint16_t>(frames.begin() + i * kFramePixels, frames.begin() + (i + 1) * kFramePixels));
    host.runFrame();
    const auto expected = host.readFrame();
    const std::vector<uint16_t> actual(rendered.begin() + i * kFramePixels, rendered.begin() + (i + 1) * kFramePixels);
    // FAIL returns from the test at once, so the two pictures show the first frame that differs.
    if (actual != expected) {
      writeFramePng((dir / "expected.png").string(), expected, 320, 240, layout);
      writeFramePng((dir / "actual.png").string(), actual, 320, 240, layout);
      FAIL() << "frame " << i << " differs";
    }
  }
  // Both sides would also agree if the module passed its input through untouched. The last frame
  // must therefore differ from its input, or the comparison above proves little.
  EXPECT_NE(std::vector<uint16_t>(rendered.end() - kFramePixels, rendered.end()),
            std::vector<uint16_t>(frames.end() - kFramePixels, frames.end()))
      << "the effect changed nothing";
}

// The lambda turns the parameter into a readable test name suffix. Google Test accepts only
// letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Layouts, VexfxLayouts, ::testing::Values(VEX_RGB565, VEX_RGB555),
                         [](const auto& p) { return p.param == VEX_RGB555 ? "rgb555" : "rgb565"; });

// An unknown VEXFX_SIMD value is a warning, not a failure: the run still exits with 0, names the
// accepted levels and gives the same pixels as an explicit "c".
TEST_F(Vexfx, AnUnknownSimdLevelIsRefusedInOneLineAndRunsTheReference) {
  const auto input = writeRaw("in.raw", randomPixels(kFramePixels * 2, 31));
  const fs::path reference = dir / "c.raw", refused = dir / "neon.raw";
  const Result plain =
      run({"render", "-m", "raster_scroll", "-m", "edge", "-i", input.string(), "-o", reference.string()},
          {{"VEXFX_SIMD", "c"}});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  // An accepted level must pass without a word about the variable, otherwise the message checked
  // below would say nothing about the bad value.
  EXPECT_EQ(plain.err.find("VEXFX_SIMD"), std::string::npos) << plain.err;
  const Result result =
      run({"render", "-m", "raster_scroll", "-m", "edge", "-i", input.string(), "-o", refused.string()},
          {{"VEXFX_SIMD", "neon"}});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // The newline is part of the match, so the line has to end right after the fallback is named.
  EXPECT_NE(result.err.find("vexfx: VEXFX_SIMD=neon is not one of c, sse2, ssse3, avx2; using c\n"), std::string::npos)
      << result.err;
  EXPECT_EQ(readFrames(refused), readFrames(reference));
}

// The whole call log is compared with a list built here, so a missing, extra or reordered call in
// either module fails the test.
TEST_F(Vexfx, DrivesTheChainInTheCallingOrderWithKeysBeforeTheirFrame) {
  const auto input = writeRaw("in.raw", randomPixels(kFramePixels * 3, 9));
  // At 10 fps a frame lasts 100 ms, giving clocks 1000, 1100 and 1200. The keys are deliberately
  // not sorted by frame: 1:up and 1:57 both belong to frame 1 and arrive in the order written,
  // with 2:down kept for frame 2. A bare number such as 57 is passed on as the key code.
  const Result result = run({"render", "-m", fixture("recorder_a"), "-m", fixture("recorder_b"), "-i", input.string(),
                             "-o", (dir / "out.raw").string(), "--fps", "10", "--keys", "1:up,2:down,1:57"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // Whether a module is offered a window screen depends on the machine's offscreen OpenGL, so the
  // expected text is worked out at run time.
  const std::string screen = " WindowScreen=" + std::to_string(vexOffscreenGlAvailable() != 0 ? 1 : 0);
  std::vector<std::string> expected;
  // After the initial queries each step goes through the whole chain, recorder_a and then
  // recorder_b, before the next step begins.
  auto both = [&](const std::string& call) {
    expected.push_back("recorder_a " + call);
    expected.push_back("recorder_b " + call);
  };
  // The queries are grouped the other way round: a module answers all four before the next module
  // is asked anything.
  for (const char* module : {"recorder_a", "recorder_b"}) {
    for (const char* query : {"GetPluginName", "GetPluginType", "GetPluginVersion", "GetCapabilitySurfaceSize"}) {
      expected.push_back(std::string(module) + " " + query);
    }
  }
  both("CheckDll");
  both("CeateDll 1 binding=ok" + screen);
  both("StreamOutPlay");
  both("EffectOut clock=1000 frame=published");
  both("OnKeyTrigered 200");
  both("OnKeyTrigered 57");
  both("EffectOut clock=1100 frame=published");
  both("OnKeyTrigered 208");
  both("EffectOut clock=1200 frame=published");
  both("StreamOutStop");
  both("ReleaseDll");
  EXPECT_EQ(calls(), expected);

  // recorder_a adds 1, then recorder_b triples: (p + 1) * 3, not p * 3 + 1.
  const auto in = readFrames(input), out = readFrames(dir / "out.raw");
  ASSERT_EQ(out.size(), in.size());
  // The step of 997 shares no factor with the width of 320, so the samples wander over the columns
  // instead of returning to the same few.
  for (size_t i = 0; i < in.size(); i += 997) {
    // The sum is done on the whole 16-bit word, not on colour channels, and the cast wraps it as a
    // 16-bit pixel must: 0x5555 gives 0x5556 * 3 = 0x10002, stored as 0x0002.
    ASSERT_EQ(out[i], static_cast<uint16_t>((in[i] + 1) * 3)) << "pixel " << i;
  }
}

TEST_F(Vexfx, GeneratorsGetGenerateOutAndVideoTimestampsDriveTheClock) {
  // A 15 fps video made by vexfx itself, then run back through a generator and an effect.
  ASSERT_EQ(run({"render", "--frames", "10", "--fps", "15", "-o", (dir / "in.mp4").string()}).exitCode, 0);
  // The generator stands first, so its picture replaces the decoded one, while the video still
  // decides how many frames there are and at what time each is drawn.
  const Result result = run({"render", "-m", fixture("recorder_generator"), "-m", fixture("recorder_a"), "-i",
                             (dir / "in.mp4").string(), "-o", (dir / "out.raw").string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  std::vector<std::string> frameCalls;
  for (const std::string& line : calls()) {
    // Only the per-frame calls are kept, since this test is about which entry point is used and
    // which clock value it sees.
    if (line.find("EffectOut") != std::string::npos || line.find("GenerateOut") != std::string::npos) {
      frameCalls.push_back(line);
    }
  }
  std::vector<std::string> expected;
  for (int i = 0; i < 10; ++i) {
    // Multiplying before dividing keeps the rounding from adding up: frame 2 is 2000 / 15 = 133,
    // where twice the rounded 66 would give 132.
    const std::string clock = "clock=" + std::to_string(1000 + i * 1000 / 15);  // 1000, 1066, 1133, ...
    expected.push_back("recorder_generator GenerateOut " + clock);
    expected.push_back("recorder_a EffectOut " + clock + " frame=published");
  }
  EXPECT_EQ(frameCalls, expected);
  const auto out = readFrames(dir / "out.raw");
  ASSERT_EQ(out.size(), 10 * kFramePixels);
  // recorder_a adds 1, so the generator must have left 0x1234 in these pixels. Seeing it in the
  // first and the last frame shows that the effect worked on the generated picture, not on the
  // video's.
  EXPECT_EQ(out.front(), 0x1235);
  EXPECT_EQ(out.back(), 0x1235);
}

TEST_F(Vexfx, AModuleNamedTwiceRunsAsTwoInstances) {
  const auto input = writeRaw("in.raw", randomPixels(kFramePixels, 8));
  const Result result = run({"render", "-m", fixture("recorder_a"), "-m", fixture("recorder_a"), "-i", input.string(),
                             "-o", (dir / "out.raw").string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  int firstCreations = 0;  // each instance counts its own
  // rfind with position 0 is a "starts with" test, and its bool adds 0 or 1. If both names shared
  // one instance, the second creation would be logged as 2 and the sum would stay at 1.
  for (const std::string& line : calls()) firstCreations += line.rfind("recorder_a CeateDll 1 binding=ok", 0) == 0;
  EXPECT_EQ(firstCreations, 2);
  const auto in = readFrames(input), out = readFrames(dir / "out.raw");
  ASSERT_EQ(out.size(), in.size());
  // Adding 2 means the frame went through both instances, each of which adds 1. The cast wraps
  // 0xFFFF to 0x0001.
  for (size_t i = 0; i < in.size(); i += 101) ASSERT_EQ(out[i], static_cast<uint16_t>(in[i] + 2)) << "pixel " << i;
}

// Makes the second module of a chain refuse, first at CeateDll and then at CheckDll, and checks
// what is undone, what is reported and that the earlier output file survives.
TEST_F(Vexfx, ACheckDllOrCeateDllOfZeroStopsBeforeAnyFrameAndReleasesWhatWasCreated) {
  const auto input = writeRaw("in.raw", randomPixels(kFramePixels * 2, 1));
  // Recognisable old content at the output path. vexfx may touch that file only once the whole
  // chain has been created.
  const std::string kept = "an older render";
  writeFile(dir / "out.raw", kept.data(), kept.size());
  // A bare module name in VEXFX_RECORDER_FAIL makes its CeateDll answer 0, while the form
  // "name:CheckDll" used further down picks the other call.
  const Result result = run({"render", "-m", fixture("recorder_a"), "-m", fixture("recorder_b"), "-i", input.string(),
                             "-o", (dir / "out.raw").string()},
                            {{"VEXFX_RECORDER_FAIL", "recorder_b"}});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(lineCount(result.err), 1) << result.err;
  EXPECT_NE(result.err.find("recorder_b"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("CeateDll"), std::string::npos) << result.err;
  const auto log = calls();
  // Guards the indexing below: size() is unsigned, so on an empty log size() - 2 would wrap to a
  // huge index.
  ASSERT_GE(log.size(), 4u);
  // Release runs in reverse order of creation, and the module whose own CeateDll failed is
  // released as well.
  EXPECT_EQ(log[log.size() - 2], "recorder_b ReleaseDll");
  EXPECT_EQ(log[log.size() - 1], "recorder_a ReleaseDll");
  for (const std::string& line : log) {
    EXPECT_EQ(line.find("EffectOut"), std::string::npos) << line;
    EXPECT_EQ(line.find("StreamOutPlay"), std::string::npos) << line;
  }
  EXPECT_EQ(readFile(dir / "out.raw"), kept) << "the output of a render that never started was overwritten";

  // A CheckDll of 0 stops before anything is created.
  fs::remove(logPath);
  const Result check = run({"render", "-m", fixture("recorder_a"), "-m", fixture("recorder_b"), "-i", input.string(),
                            "-o", (dir / "out.raw").string()},
                           {{"VEXFX_RECORDER_FAIL", "recorder_b:CheckDll"}});
  EXPECT_EQ(check.exitCode, 1);
  EXPECT_EQ(lineCount(check.err), 1) << check.err;
  EXPECT_NE(check.err.find("recorder_b.so: CheckDll answered 0"), std::string::npos) << check.err;
  for (const std::string& line : calls()) EXPECT_EQ(line.find("CeateDll"), std::string::npos) << line;
  EXPECT_EQ(readFile(dir / "out.raw"), kept);
}

TEST_F(Vexfx, WorkdirIsWhereModulesRunWhilePathsKeepTheirMeaning) {
  const auto input = writeRaw("in.raw", randomPixels(kFramePixels * 2, 5));
  fs::create_directory(dir / "texts");
  // The last argument starts the child in dir, and the three paths are relative to it. Only the
  // modules are moved into texts. If vexfx changed folder before resolving -i and -o, it would
  // look for in.raw inside texts and fail.
  const Result result =
      run({"render", "-m", fixture("recorder_a"), "-i", "in.raw", "-o", "out.raw", "--workdir", "texts"},
          {{"VEXFX_RECORDER_CWD", "1"}}, dir);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // With a single module the four queries and CheckDll fill entries 0 to 4, so the folder is entry
  // 5. canonical is needed because a process sees its working folder with links resolved, and the
  // temporary folder may be reached through one. at throws on a short log instead of reading past
  // it.
  EXPECT_EQ(calls().at(5), "recorder_a cwd " + fs::canonical(dir / "texts").string());
  EXPECT_EQ(readFrames(dir / "out.raw").size(), 2 * kFramePixels) << "-o is relative to where vexfx was started";
  EXPECT_FALSE(fs::exists(dir / "texts" / "out.raw"));

  const Result missing = run({"render", "-o", "out.raw", "--workdir", "no_such_folder"}, {}, dir);
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("no_such_folder"), std::string::npos) << missing.err;
}

// Six renders of the same module are released together and each output is checked against a
// private reference, so state shared between processes would show up as wrong pixels.
TEST_F(Vexfx, RendersStartedAtTheSameMomentEachGetTheirOwnBinding) {
  constexpr int kProcesses = 6;
  int gate[2];
  // A read on a pipe reports its end only when every copy of the write end is closed. The parent
  // keeps its copy open while it spawns, which holds the children back until the last one exists.
  ASSERT_EQ(pipe(gate), 0);
  std::vector<pid_t> pids;
  for (int p = 0; p < kProcesses; ++p) {
    // Each process gets its own noise, requested with 50 to 55, so output or frames that crossed
    // over between processes could not match.
    writeRaw("in" + std::to_string(p) + ".raw", randomPixels(kFramePixels * 4, 50 + p));
    const std::string tag = std::to_string(p);
    pids.push_back(spawn({"render", "-m", "raster_scroll", "-i", (dir / ("in" + tag + ".raw")).string(), "-o",
                          (dir / ("out" + tag + ".raw")).string(), "--fps", "2"},
                         {}, dir / ("stdout" + tag), dir / ("stderr" + tag), gate));
  }
  close(gate[0]);
  close(gate[1]);  // every child starts now
  for (int p = 0; p < kProcesses; ++p) {
    const std::string tag = std::to_string(p);
    const Result result = finish(pids[p], dir / ("stdout" + tag), dir / ("stderr" + tag));
    // EXPECT rather than ASSERT lets the loop go on after a failure, so that the remaining
    // children are still waited for.
    EXPECT_EQ(result.exitCode, 0) << "process " << p << ": " << result.err;
  }
  for (int p = 0; p < kProcesses; ++p) {
    const auto input = readFrames(dir / ("in" + std::to_string(p) + ".raw"));
    const auto output = readFrames(dir / ("out" + std::to_string(p) + ".raw"));
    ASSERT_EQ(output.size(), input.size()) << "process " << p;
    // A fresh host for each process starts from the same state as a fresh vexfx. The clock steps
    // of 500 ms below repeat --fps 2.
    TestHost host("raster_scroll");
    ASSERT_EQ(host.createAndPlay(), 1);
    for (int i = 0; i < 4; ++i) {
      host.clock.set(1000 + i * 500);
      host.writeFrame(std::vector<uint16_t>(input.begin() + i * kFramePixels, input.begin() + (i + 1) * kFramePixels));
      host.runFrame();
      ASSERT_TRUE(std::equal(output.begin() + i * kFramePixels, output.begin() + (i + 1) * kFramePixels,
                             host.readFrame().begin()))
          << "process " << p << " frame " << i;
    }
  }
}

TEST_F(Vexfx, VideoFilesHoldExactlyTheFramesAndDurationAskedFor) {
  // The durations follow from frames divided by rate: 45 / 15 = 3 s, and 30 * 1001 / 30000 = 1.001
  // s. The second case shows that a fractional rate is kept exact and not rounded to 30, which
  // would give 1 s.
  const struct {
    const char* file;
    const char* frames;
    const char* fps;
    const char* frameLine;
    const char* durationLine;
  } cases[] = {
      {"a.mp4", "45", "15", "nb_read_frames=45", "duration=3.000000"},
      {"b.mkv", "30", "30000/1001", "nb_read_frames=30", "duration=1.001000"},
  };
  for (const auto& c : cases) {
    const Result result =
        run({"render", "-m", "raster_scroll", "--frames", c.frames, "--fps", c.fps, "-o", (dir / c.file).string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // nb_read_frames is counted by reading through the stream, so it tells what the file holds and
    // not what a header claims.
    const std::string probe = ffprobe(dir / c.file, "stream=nb_read_frames:format=duration");
    EXPECT_NE(probe.find(c.frameLine), std::string::npos) << c.file << ":\n" << probe;
    EXPECT_NE(probe.find(c.durationLine), std::string::npos) << c.file << ":\n" << probe;
  }
}

// Goes through inputs, outputs and option values that cannot work. Each must end in an ordinary
// failure with a single line that names the culprit, and files that were there before must stay
// whole.
TEST_F(Vexfx, BadInputGetsOneClearLineAndNothingIsLost) {
  const auto whole = randomPixels(kFramePixels * 3, 4);
  auto partial = whole;
  // Adds 1000 pixels of two bytes each, less than a whole frame. These are the 2000 bytes that the
  // message at the end of the test has to mention.
  partial.resize(whole.size() + 1000);
  const auto truncated = writeRaw("truncated.raw", partial);
  const auto good = writeRaw("good.raw", whole);
  const std::string garbage(20000, '\x5a');
  writeFile(dir / "corrupt.mp4", garbage.data(), garbage.size());
  // A folder with a video's name exists and can be found, yet cannot be read as a file, which is a
  // different failure from a missing path.
  fs::create_directory(dir / "folder.mp4");
  const std::string kept = "an older render";
  writeFile(dir / "kept.raw", kept.data(), kept.size());
  const std::string out = (dir / "out.raw").string();
  // In each row, mentions is the text the error line must contain. It is mostly the user's own
  // wording, so the mistake can be found on the command line. For missing entry points it is the
  // function's name, and for a rate that is too low it is the accepted range.
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* mentions;
  } cases[] = {
      {"unknown module", {"render", "-m", "no_such_module", "-o", out, "--frames", "1"}, "no_such_module"},
      {"not a module", {"render", "-m", fixture("not_a_module"), "-o", out, "--frames", "1"}, "GetPluginName"},
      {"a missing entry point",
       {"render", "-m", fixture("recorder_partial"), "-o", out, "--frames", "1"},
       "StreamOutPause"},
      {"missing input", {"render", "-i", (dir / "nothing.raw").string(), "-o", out}, "nothing.raw"},
      {"missing video", {"render", "-i", (dir / "nothing.mp4").string(), "-o", out}, "nothing.mp4"},
      {"unreadable input", {"render", "-i", (dir / "folder.mp4").string(), "-o", out}, "folder.mp4"},
      {"corrupt video", {"render", "-i", (dir / "corrupt.mp4").string(), "-o", out}, "corrupt.mp4"},
      {"unwritable output",
       {"render", "-i", good.string(), "-o", (dir / "no" / "such" / "out.raw").string()},
       "out.raw"},
      {"unwritable video", {"render", "--frames", "2", "-o", (dir / "no" / "out.mp4").string()}, "out.mp4"},
      {"unknown container", {"render", "--frames", "2", "-o", (dir / "out.nosuchformat").string()}, "nosuchformat"},
      {"malformed keys", {"render", "-i", good.string(), "-o", out, "--keys", "10:sideways"}, "10:sideways"},
      {"malformed keys", {"render", "-i", good.string(), "-o", out, "--keys", "ten:up"}, "ten:up"},
      {"bad png pattern", {"render", "--frames", "1", "-o", (dir / "f%s.png").string()}, "f%s.png"},
      {"output is the input",
       {"render", "-i", (dir / "kept.raw").string(), "-o", (dir / "kept.raw").string()},
       "kept.raw"},
      {"bad pixel format", {"render", "--pixel-format", "rgb888", "-o", out}, "rgb888"},
      {"bad rate", {"render", "--fps", "fast", "-o", out}, "fast"},
      {"bad frame count", {"render", "--frames", "-3", "-o", out}, "--frames"},
      {"frame count too large", {"render", "--frames", "99999999999999999999", "-o", out}, "99999999999999999999"},
      {"rate too low", {"render", "--fps", "1/100000000000000000", "--frames", "2", "-o", out}, "1/1000 to 1000"},
      {"rate too high", {"render", "--fps", "1000001", "--frames", "2", "-o", out}, "1000001"},
  };
  for (const auto& c : cases) {
    const Result result = run(c.args);
    EXPECT_NE(result.exitCode, 0) << c.what;
    // A crash also counts as a nonzero status in many reports, so the signal is checked
    // separately.
    EXPECT_EQ(result.signal, 0) << c.what << ": crashed";
    EXPECT_EQ(lineCount(result.err), 1) << c.what << ":\n" << result.err;
    EXPECT_NE(result.err.find(c.mentions), std::string::npos) << c.what << ":\n" << result.err;
  }
  // The case where input and output are the same file must be refused before the output is opened
  // for writing, since opening would already empty the input.
  EXPECT_EQ(readFile(dir / "kept.raw"), kept);

  // A raw file with a partial frame at its end: its whole frames are rendered and written, then the error.
  const Result result = run({"render", "-i", truncated.string(), "-o", out});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(lineCount(result.err), 1) << result.err;
  EXPECT_NE(result.err.find("2000 bytes"), std::string::npos) << result.err;
  // Only the three whole frames are written. The error comes after them, and no pixel of the
  // partial frame reaches the output.
  EXPECT_EQ(readFrames(out), whole);
}

// These command lines are refused with status 2, which sets them apart from the status 1 of a run
// that fails at its work, and no output may be created or printed.
TEST_F(Vexfx, ACommandLineThatCannotWorkIsRefusedInOneLineBeforeAnythingStarts) {
  // Numbers of hundreds of digits: too large for a double, or too small to be anything but 0.
  const std::string huge = "1" + std::string(310, '0'), tiny = "0." + std::string(400, '0') + "1";
  const std::string hugeRate = std::string(400, '9');
  const std::string video = (dir / "out.mkv").string();
  // A rate that comes to 0 is refused, so tiny + "M" stands here, while the same tiny value as a
  // start time is accepted at the end of the test. The short form -ss is reported under its long
  // name, --ss.
  const struct {
    std::vector<std::string> args;
    const char* mentions;
  } cases[] = {
      {{"render", "-t", huge, "-o", (dir / "out.raw").string()}, "-t"},
      {{"render", "-ss", huge, "-o", (dir / "out.raw").string()}, "--ss"},
      {{"render", "--bitrate", hugeRate, "-o", video}, "--bitrate"},
      {{"render", "--bitrate", tiny + "M", "-o", video}, "--bitrate"},
      {{"live", "-t", huge}, "-t"},
      {{"live", "--bitrate", hugeRate}, "--bitrate"},
      // --frame picks the frame of one picture; any other output would be cut short by it.
      {{"render", "--frame", "3", "-o", video}, "--frame 3"},
      {{"render", "--frame", "3", "-o", (dir / "out.raw").string()}, "--frame 3"},
      {{"render", "--frame", "3", "-o", (dir / "out%02d.png").string()}, "--frame 3"},
      {{"render", "--frame", "3", "-o", "-"}, "--frame 3"},
      {{"live", "--frame", "3"}, "--frame 3"},
  };
  for (const auto& c : cases) {
    // The shortest rows have three arguments, so index 2 exists in all of them. Cutting it to 20
    // characters keeps the numbers of hundreds of digits out of the trace.
    SCOPED_TRACE(c.args[1] + " " + c.args[2].substr(0, 20));
    // The live rows are meant to stop before any window is made. With the dummy driver a row that
    // gets further still needs no screen.
    const Result result = run(c.args, {{"SDL_VIDEODRIVER", "dummy"}});
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_EQ(lineCount(result.err), 1) << result.err;
    EXPECT_NE(result.err.find(c.mentions), std::string::npos) << result.err;
    // Matters most for the row with "-o -", where frames would go to standard output.
    EXPECT_EQ(result.out, "");
  }
  EXPECT_FALSE(fs::exists(dir / "out.raw"));
  EXPECT_FALSE(fs::exists(video));
  EXPECT_FALSE(fs::exists(dir / "out00.png"));
  // A time of hundreds of digits that is all but 0 is 0.
  const Result tinyStart = run({"render", "-ss", tiny, "--frames", "1", "-o", (dir / "out.raw").string()});
  EXPECT_EQ(tinyStart.exitCode, 0) << tinyStart.err;
  // Exactly one frame shows that the start time was taken as 0 and nothing was skipped or added.
  EXPECT_EQ(fs::file_size(dir / "out.raw"), kFrameBytes);
}

TEST_F(Vexfx, CtrlCEndsTheLifecycleAndLeavesAPlayableFile) {
  const fs::path video = dir / "live.mp4";
  const fs::path outPath = dir / "stdout", errPath = dir / "stderr";
  // spawn is used instead of run because the process must still be running when the signal is
  // sent. The log path is passed explicitly, as the loop below watches that file.
  const pid_t pid = spawn({"render", "-m", fixture("recorder_a"), "-o", video.string()},
                          {{"VEXFX_RECORDER_LOG", logPath.string()}}, outPath, errPath);
  // The test pattern never ends: wait until frames have gone through, then interrupt.
  for (int wait = 0; wait < 600 && readFile(logPath).find("clock=2000") == std::string::npos; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGINT);
  const Result result = finish(pid, outPath, errPath);
  // 130 is 128 plus 2, the number of SIGINT, as shells report it. Here it has to be a normal exit
  // status, which leaves the program time to stop the modules and finish the file.
  EXPECT_EQ(result.exitCode, 130) << result.err;
  EXPECT_NE(result.err.find("interrupted"), std::string::npos) << result.err;
  const auto log = calls();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "recorder_a StreamOutStop");
  EXPECT_EQ(log[log.size() - 1], "recorder_a ReleaseDll");
  // With one effect in the chain each EffectOut is one frame. The file must hold exactly that
  // many, so frames still waiting in the encoder have to be written out before the container is
  // closed.
  int frames = 0;
  for (const std::string& line : log) frames += line.find("EffectOut") != std::string::npos;
  const std::string probe = ffprobe(video, "stream=nb_read_frames");
  EXPECT_NE(probe.find("nb_read_frames=" + std::to_string(frames)), std::string::npos) << probe;
}

TEST_F(Vexfx, LiveShowsAndRecordsTheSameFramesAsRender) {
  const auto input = writeRaw("in.raw", randomPixels(kFramePixels * 3, 12));
  // SDL's window-less video driver: the window is made and drawn into, and nothing needs a screen.
  const Result result = run(
      {"live", "-m", fixture("recorder_a"), "-i", input.string(), "-o", (dir / "out.raw").string(), "--keys", "1:up"},
      {{"SDL_VIDEODRIVER", "dummy"}});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto in = readFrames(input), out = readFrames(dir / "out.raw");
  ASSERT_EQ(out.size(), in.size());
  // The same sum as in a render with recorder_a. It shows that the recording holds the module's
  // result and that showing the frames left them unchanged.
  for (size_t i = 0; i < in.size(); i += 101) ASSERT_EQ(out[i], static_cast<uint16_t>(in[i] + 1)) << "pixel " << i;
  const auto log = calls();
  ASSERT_FALSE(log.empty());
  // Keys given on the command line must reach the modules in live as well, next to whatever the
  // window delivers.
  EXPECT_NE(std::find(log.begin(), log.end(), "recorder_a OnKeyTrigered 200"), log.end());
  EXPECT_EQ(log.back(), "recorder_a ReleaseDll");
}

TEST_F(Vexfx, LiveRunsGlModulesInARealWindow) {
  VEXFX_REQUIRE_INSTALLED(vexOffscreenGlAvailable() != 0, "no offscreen OpenGL on this machine");
  // The window needs an X server. This one belongs to the test, and its log is added to failure
  // messages because the reason is often found there.
  VirtualScreen screen;
  VEXFX_REQUIRE_INSTALLED(!screen.display().empty(), "Xvfb did not start: " + screen.log());
  // The window's own drawing must not take the GL that the module renders with.
  const Result live = run({"live", "-m", "gl_tunnel", "--frames", "20", "-o", (dir / "live.raw").string()},
                          {{"DISPLAY", screen.display()}, {"SDL_VIDEODRIVER", "x11"}});
  ASSERT_EQ(live.exitCode, 0) << live.err << "the X server on " << screen.display() << " said: " << screen.log();
  const Result render = run({"render", "-m", "gl_tunnel", "--frames", "20", "-o", (dir / "render.raw").string()});
  ASSERT_EQ(render.exitCode, 0) << render.err;
  // Both runs take 20 frames from the same module with the same default settings, so window
  // drawing that disturbed the module's OpenGL state would show as a difference here.
  EXPECT_EQ(readFrames(dir / "live.raw"), readFrames(dir / "render.raw"));
}

TEST_F(Vexfx, TheGeneratorsRenderAndTheProgramEndsCleanly) {
  // In the sanitizer build this is vexfx under LeakSanitizer, which must not count fontconfig's one-time
  // allocation as a leak of ours.
  const std::string news = "first line\r\nsecond line\r\n";
  // Put into the folder that is passed as --workdir, so a module that opens the file by its bare
  // name finds it.
  writeFile(dir / "vi_rodo.txt", news.data(), news.size());
  for (const char* module : {"time_generator", "news_generator"}) {
    const fs::path out = dir / (std::string(module) + ".raw");
    const Result result =
        run({"render", "-q", "-m", module, "--frames", "3", "--workdir", dir.string(), "-o", out.string()});
    EXPECT_EQ(result.exitCode, 0) << module << ": " << result.err;
    // Sanitizer reports go to standard error, so together with the status this also catches a
    // complaint made while the program is ending.
    EXPECT_EQ(result.err, "") << module;
    EXPECT_EQ(fs::file_size(out), 3 * kFrameBytes) << module;
  }
}

TEST_F(Vexfx, AStoreThatCannotBeUsedStillListsTheModulesAndStopsARenderWithOneLine) {
  // A store folder anyone can write to is refused; list shows everything but CheckDll and says why once.
  const fs::path store = dir / "open-store";
  fs::create_directory(store);
  // Set in a separate step because the mode of a newly created folder is cut down by the umask,
  // which normally takes away write access for others.
  fs::permissions(store, fs::perms::all);
  const Environment env = {{"VEXFX_REGISTRY", store.string()}};
  Result result = run({"list"}, env);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(lineCount(result.err), 1) << result.err;
  EXPECT_NE(result.err.find(store.string()), std::string::npos) << result.err;
  // The leading newline and trailing space tie the match to a name at the start of a row, so the
  // word inside a path or message does not count.
  const size_t row = result.out.find("\nraster_scroll ");
  ASSERT_NE(row, std::string::npos) << result.out;
  // Cuts out that one row. With the newline before it at 10 and the next at 60, the length is 60 -
  // 10 - 1 = 49, which covers positions 11 to 59.
  const std::string line = result.out.substr(row + 1, result.out.find('\n', row + 1) - row - 1);
  EXPECT_NE(line.find("RasterScroll Effect"), std::string::npos) << line;
  // The question mark stands in the CheckDll column, the one value that cannot be had without the
  // store. The JSON form below gives null for it.
  EXPECT_NE(line.find(" ? "), std::string::npos) << line;

  result = run({"list", "--json"}, env);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(lineCount(result.err), 1) << result.err;
  // The last argument turns exceptions off: text that is not JSON gives a discarded value, which
  // is_array rejects, and the output is printed.
  const nlohmann::json modules = nlohmann::json::parse(result.out, nullptr, false);
  ASSERT_TRUE(modules.is_array()) << result.out;
  bool rasterScroll = false;
  for (const nlohmann::json& module : modules) {
    EXPECT_TRUE(module["check_dll"].is_null()) << module.dump();
    EXPECT_TRUE(module["type"].is_number()) << module.dump();
    rasterScroll = rasterScroll || module.value("module", "") == "raster_scroll";
  }
  EXPECT_TRUE(rasterScroll) << result.out;

  // A render cannot do without the store as list can, so the same message is now an error, and it
  // comes before the output file is created.
  result = run({"render", "-m", "raster_scroll", "--frames", "1", "-o", (dir / "out.raw").string()}, env);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(lineCount(result.err), 1) << result.err;
  EXPECT_NE(result.err.find(store.string()), std::string::npos) << result.err;
  EXPECT_FALSE(fs::exists(dir / "out.raw"));
}

TEST_F(Vexfx, AFaceThatIsNotInstalledIsNamedOnceWithTheFaceStandingInForIt) {
  // A machine with the Liberation faces and IPA's gothics but not Ume P Gothic, which "ＭＳ Ｐゴシック"
  // is drawn in.
  const fs::path config = dir / "fonts.conf";
  // The configuration lists only two font folders, which hides whatever else is installed. Its own
  // cache folder keeps this reduced view apart from the user's font cache.
  const std::string text =
      "<?xml version=\"1.0\"?>\n<fontconfig>\n"
      "  <dir>/usr/share/fonts/truetype/liberation2</dir>\n"
      "  <dir>/usr/share/fonts/opentype/ipafont-gothic</dir>\n"
      "  <cachedir>" +
      (dir / "fontcache").string() + "</cachedir>\n</fontconfig>\n";
  writeFile(config, text.data(), text.size());
  const std::vector<std::string> args = {"render",   "-m", "time_generator", "-m", "news_generator",
                                         "--frames", "3",  "--quiet",        "-o", (dir / "out.raw").string()};
  Result result = run(args, {{"FONTCONFIG_FILE", config.string()}}, dir);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // Both generators ask for the face; it is named once.
  EXPECT_EQ(lineCount(result.err), 1) << result.err;
  EXPECT_NE(result.err.find("vexfx: note: font: \"Ume P Gothic\", the face for \"\xEF\xBC\xAD\xEF\xBC\xB3 "
                            "\xEF\xBC\xB0\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF\", is not installed; "
                            "\"IPAPGothic\" (/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf) stands in for it"),
            std::string::npos)
      << result.err;
  // Where every face is installed, nothing is said.
  result = run(args, {}, dir);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
}

// What the commands print goes to a standard output that takes nothing (/dev/full): each says so in one
// line and fails, rather than leaving an empty listing behind a status of success.
TEST_F(Vexfx, ACommandWhoseOutputCannotBeWrittenFails) {
  const std::vector<std::vector<std::string>> commands = {{"list"},   {"list", "--json"},   {"info", "edge"},
                                                          {"--help"}, {"render", "--help"}, {"--version"}};
  const fs::path errPath = dir / "stderr";
  for (const auto& command : commands) {
    SCOPED_TRACE(command.back());
    int status = 0;
    // The child is waited for directly, since /dev/full delivers zero bytes without end and must
    // not be read back as captured output.
    waitpid(spawn(command, {}, "/dev/full", errPath), &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string err = readFile(errPath);
    // Writing to /dev/full fails with ENOSPC. Short output may sit in a buffer until it is
    // flushed, so the program has to check the flush too, or --version would seem to succeed.
    EXPECT_EQ(err, std::string("vexfx: error: cannot write standard output: ") + std::strerror(ENOSPC) + "\n");
  }
}

// A standard output the caller closed (`>&-`) stays unusable: nothing the program opens takes its place
// (the modules' copies in memory would), so frames and listings meant for it fail with one line.
TEST_F(Vexfx, AClosedStandardOutputIsAnErrorAndNothingElseTakesItsPlace) {
  const std::string program = VEXFX_PROGRAM;
  const fs::path errPath = dir / "stderr";
  const std::vector<std::string> commands = {"render -m edge --frames 3 -q -o - --output-format raw", "list",
                                             "info edge"};
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    // A shell is used because it can start the program with the descriptor closed. The single
    // quotes keep paths with spaces in one piece.
    const std::string line = "'" + program + "' " + command + " >&- 2>'" + errPath.string() + "'";
    // system returns a wait status like that of waitpid, so it needs the same macros to get at the
    // exit code.
    const int status = std::system(line.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string err = readFile(errPath);
    EXPECT_EQ(lineCount(err), 1) << err;
    EXPECT_NE(err.find("standard output"), std::string::npos) << err;
    // open hands out the lowest free descriptor, so with 1 closed the next file opened would
    // become standard output and swallow the data without an error. EBADF shows that this did not
    // happen.
    EXPECT_NE(err.find(std::strerror(EBADF)), std::string::npos) << err;
  }
}

TEST_F(Vexfx, ListShowsTheBuiltModulesAndThumbnailWritesAPng) {
  Result result = run({"list"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("raster_scroll"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("RasterScroll Effect"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("recorder"), std::string::npos) << "test modules are not listed";

  // A folder whose name JSON must escape: a quote, a backslash and a tab.
  const fs::path odd = dir / "odd \"quoted\" \\ folder\t";
  fs::create_directories(odd);
  // The copy has a different file name but the same code inside, which later shows that the module
  // key follows the file name.
  fs::copy_file(fixture("recorder_b"), odd / "odd_recorder.so");
  // The search path is a colon-separated list. The fixture folder also holds a file that is no
  // module, and list must name it on standard error and still succeed.
  result = run({"list", "--json"}, {{"VEXFX_MODULE_PATH", std::string(VEXFX_FIXTURE_MODULE_DIR) + ":" + odd.string()}});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.err.find("not_a_module"), std::string::npos) << "a broken file is named: " << result.err;
  const nlohmann::json modules = nlohmann::json::parse(result.out, nullptr, false);
  ASSERT_TRUE(modules.is_array()) << result.out;
  // One object per line, between the brackets.
  EXPECT_EQ(lineCount(result.out), static_cast<int>(modules.size()) + 2) << result.out;
  const std::vector<std::string> keys = {"module", "file",    "name",       "kind",
                                         "type",   "version", "capability", "check_dll"};
  std::map<std::string, nlohmann::json> byFile;
  for (const nlohmann::json& module : modules) {
    std::vector<std::string> seen;
    for (const auto& item : module.items()) seen.push_back(item.key());
    // Both lists are sorted because the order of keys is not part of the check, only that none is
    // missing and none is extra.
    std::sort(seen.begin(), seen.end());
    std::vector<std::string> expected = keys;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected) << module.dump();
    // Indexed by file and not by module name, as a file path identifies one entry even if two
    // folders hold modules of the same name.
    byFile[module.value("file", "")] = module;
  }
  ASSERT_TRUE(byFile.count(fixture("recorder_a"))) << result.out;
  const nlohmann::json recorderA = byFile[fixture("recorder_a")];
  EXPECT_EQ(recorderA, nlohmann::json({{"module", "recorder_a"},
                                       {"file", fixture("recorder_a")},
                                       {"name", "Recorder recorder_a"},
                                       {"kind", "effect"},
                                       {"type", 2},
                                       {"version", 2},
                                       {"capability", 3},
                                       {"check_dll", 1}}));
  ASSERT_TRUE(byFile.count((odd / "odd_recorder.so").string())) << result.out;
  EXPECT_EQ(byFile[(odd / "odd_recorder.so").string()]["module"], "odd_recorder") << result.out;
  bool rasterScroll = false;
  for (const nlohmann::json& module : modules)
    rasterScroll = rasterScroll || module.value("module", "") == "raster_scroll";
  // The built modules are still listed, so VEXFX_MODULE_PATH adds folders to the search and does
  // not replace the built-in one.
  EXPECT_TRUE(rasterScroll) << result.out;

  const fs::path png = dir / "thumb.png";
  result = run({"thumbnail", "raster_scroll", "-o", png.string(), "--scale", "4"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string bytes = readFile(png);
  // A PNG starts with an 8-byte signature, a 4-byte length and the 4-byte type IHDR, so the width
  // lies at bytes 16 to 19 and the height at 20 to 23. Fewer than 24 bytes could not be read
  // below.
  ASSERT_GT(bytes.size(), 24u);
  EXPECT_EQ(bytes.substr(1, 3), "PNG");
  // PNG numbers are stored with the highest byte first. The uint8_t casts stop a char above 127
  // from turning negative and spoiling the higher bits.
  const auto be32 = [&](size_t at) {
    return (uint8_t(bytes[at]) << 24) | (uint8_t(bytes[at + 1]) << 16) | (uint8_t(bytes[at + 2]) << 8) |
           uint8_t(bytes[at + 3]);
  };
  // --scale 4 divides the frame of 320 by 240: 320 / 4 = 80 here and 240 / 4 = 60 for the height.
  EXPECT_EQ(be32(16), 80u);  // IHDR width
  EXPECT_EQ(be32(20), 60u);

  result = run({"thumbnail", "no_such_module", "-o", png.string()});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(lineCount(result.err), 1) << result.err;
}
