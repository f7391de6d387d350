// The plug-ins inside the real programs: ffmpeg, MLT's melt and GStreamer's gst-launch-1.0 run the frames
// this test makes, and their output is compared, on the top 5 and 6 bits of each channel, with
// `vexfx render` of the same 16-bit frames at the same rate.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/adapters/frei0r/frei0r_support.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace vexfx::test;

namespace {

constexpr int kWidth = 320, kHeight = 240, kFrames = 8;
constexpr size_t kFramePixels = static_cast<size_t>(kWidth) * kHeight;

// The modules whose frames must equal vexfx render's in every host.
const std::vector<std::string> kCompared = {"edge", "emboss", "smooth", "glass", "raster_scroll", "converge", "delay"};

std::vector<uint8_t> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

class Frei0rHosts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("vexfx-frei0r-hosts-" + std::to_string(getpid()));
    fs::create_directories(dir_ / "registry");
    // Frames that survive 16 bits: the host reads the RGBA version, vexfx render the 16-bit one. Two more
    // than compared, so that no host's idea of the last frame matters.
    std::vector<uint32_t> rgba;
    std::vector<uint16_t> rgb565;
    for (int i = 0; i < kFrames + 2; ++i) {
      for (uint32_t p : representablePicture(kWidth, kHeight, i)) {
        rgba.push_back(p);
        const uint32_t r = p & 0xFF, g = (p >> 8) & 0xFF, b = (p >> 16) & 0xFF;
        rgb565.push_back(static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)));
      }
    }
    writeFile(dir_ / "in.rgba", rgba.data(), rgba.size() * 4);
    writeFile(dir_ / "in.raw", rgb565.data(), rgb565.size() * 2);
    std::ofstream(dir_ / "profile") << "description=320x240 30 fps\nframe_rate_num=30\nframe_rate_den=1\nwidth=320\n"
                                       "height=240\nprogressive=1\nsample_aspect_num=1\nsample_aspect_den=1\n"
                                       "display_aspect_num=4\ndisplay_aspect_den=3\ncolorspace=601\n";
    std::ofstream(dir_ / "vi_rodo.txt") << "vexfx news one\nvexfx news two\nvexfx news three\n";
    // MLT reads the same RGBA frames from a file of raw video frames.
    ASSERT_EQ(run({"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgba", "-s", "320x240", "-framerate",
                   "30", "-i", "in.rgba", "-c:v", "rawvideo", "-pix_fmt", "rgba", "in.nut"}),
              0);
  }
  static void TearDownTestSuite() {
    std::error_code error;
    fs::remove_all(dir_, error);
  }

  // Runs a program in the test's folder, its output in `name`.log; the exit status, or -1.
  static int run(const std::vector<std::string>& argv, const std::string& name = "setup") {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.push_back("FREI0R_PATH=" + frei0rDir());
    env.push_back("VEXFX_REGISTRY=" + (dir_ / "registry").string());
    env.push_back("GST_REGISTRY=" + (dir_ / "gst-registry.bin").string());
    std::vector<char*> envp, args;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argvCopy = argv;
    for (std::string& a : argvCopy) args.push_back(a.data());
    args.push_back(nullptr);
    const std::string log = (dir_ / (name + ".log")).string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static std::string logOf(const std::string& name) {
    const auto bytes = readFile(dir_ / (name + ".log"));
    return std::string(bytes.begin(), bytes.end());
  }

  // `vexfx render` of the 16-bit frames through `modules`, with `keys`: kFrames 16-bit frames.
  static std::vector<uint16_t> render(const std::vector<std::string>& modules, const std::string& keys = "") {
    std::string name = "render";
    std::vector<std::string> argv = {VEXFX_PROGRAM,          "render", "-q", "-i", "in.raw", "--fps", "30", "--frames",
                                     std::to_string(kFrames)};
    for (const std::string& m : modules) {
      argv.insert(argv.end(), {"-m", m});
      name += "-" + m;
    }
    if (!keys.empty()) argv.insert(argv.end(), {"--keys", keys});
    const std::string out = name + (keys.empty() ? "" : "-keys") + ".raw";
    argv.insert(argv.end(), {"-o", out});
    EXPECT_EQ(run(argv, name), 0) << logOf(name);
    const auto bytes = readFile(dir_ / out);
    std::vector<uint16_t> frames(bytes.size() / 2);
    std::memcpy(frames.data(), bytes.data(), frames.size() * 2);
    return frames;
  }

  // The host's RGBA frames in `file`, at least kFrames of them.
  static std::vector<uint32_t> hostFrames(const std::string& file) {
    const auto bytes = readFile(dir_ / file);
    std::vector<uint32_t> frames(bytes.size() / 4);
    std::memcpy(frames.data(), bytes.data(), frames.size() * 4);
    return frames;
  }

  // Whether the first kFrames frames of `host` are `expected` on the top 5 and 6 bits; says where not.
  static ::testing::AssertionResult sameFrames(const std::vector<uint32_t>& host,
                                               const std::vector<uint16_t>& expected) {
    if (host.size() < kFramePixels * kFrames) {
      return ::testing::AssertionFailure() << "the host gave " << host.size() / kFramePixels << " frames";
    }
    if (expected.size() < kFramePixels * kFrames) {
      return ::testing::AssertionFailure() << "vexfx render gave " << expected.size() / kFramePixels << " frames";
    }
    for (size_t i = 0; i < kFramePixels * kFrames; ++i) {
      const uint32_t p = host[i];
      const auto top = static_cast<uint16_t>((((p & 0xFF) >> 3) << 11) | ((((p >> 8) & 0xFF) >> 2) << 5) |
                                             (((p >> 16) & 0xFF) >> 3));
      if (top != expected[i]) {
        return ::testing::AssertionFailure()
               << "frame " << i / kFramePixels << " differs first at x " << i % kFramePixels % kWidth << ", y "
               << i % kFramePixels / kWidth << ": " << std::hex << top << " instead of " << expected[i];
      }
    }
    return ::testing::AssertionSuccess();
  }

  // Moving and not black: the first and the last of `count` frames differ, and every frame has a bright
  // pixel.
  static ::testing::AssertionResult movingPicture(const std::vector<uint32_t>& frames, int count) {
    if (frames.size() < kFramePixels * count) {
      return ::testing::AssertionFailure() << "only " << frames.size() / kFramePixels << " frames";
    }
    for (int f = 0; f < count; ++f) {
      bool bright = false;
      for (size_t i = f * kFramePixels; i < (f + 1) * kFramePixels && !bright; ++i) {
        const uint32_t p = frames[i];
        bright = (p & 0xFF) > 96 || ((p >> 8) & 0xFF) > 96 || ((p >> 16) & 0xFF) > 96;
      }
      if (!bright) return ::testing::AssertionFailure() << "frame " << f << " is black";
    }
    if (std::equal(frames.begin(), frames.begin() + kFramePixels, frames.begin() + (count - 1) * kFramePixels)) {
      return ::testing::AssertionFailure() << "the picture does not move";
    }
    return ::testing::AssertionSuccess();
  }

  // ffmpeg's filter graph on the RGBA frames: each chain of `chains` (a frei0r filter list) to its own file.
  static int ffmpeg(const std::vector<std::pair<std::string, std::string>>& chains, const std::string& name) {
    std::string graph = "[0:v]split=" + std::to_string(chains.size());
    for (size_t i = 0; i < chains.size(); ++i) graph += "[s" + std::to_string(i) + "]";
    std::vector<std::string> outputs;
    for (size_t i = 0; i < chains.size(); ++i) {
      graph += ";[s" + std::to_string(i) + "]" + chains[i].second + "[o" + std::to_string(i) + "]";
      outputs.insert(outputs.end(), {"-map", "[o" + std::to_string(i) + "]", "-frames:v", std::to_string(kFrames), "-f",
                                     "rawvideo", "-pix_fmt", "rgba", chains[i].first});
    }
    std::vector<std::string> argv = {
        "ffmpeg", "-v",      "error",      "-y", "-f", "rawvideo", "-pix_fmt",        "rgba",
        "-s",     "320x240", "-framerate", "30", "-i", "in.rgba",  "-filter_complex", graph};
    argv.insert(argv.end(), outputs.begin(), outputs.end());
    return run(argv, name);
  }

  // melt: `producer` (with its arguments) into `out` as raw RGBA, one render thread unless said otherwise.
  // Without a profile melt takes the input's and builds the whole graph again, opening every plug-in anew.
  static int melt(std::vector<std::string> producer, const std::string& out, const std::string& realTime = "-1",
                  bool withProfile = true) {
    constexpr int kTimedOut = 124;  // timeout's exit code
    std::vector<std::string> argv = {"timeout", "120", "melt", "-quiet"};
    if (withProfile) argv.insert(argv.end(), {"-profile", (dir_ / "profile").string()});
    argv.insert(argv.end(), producer.begin(), producer.end());
    argv.insert(argv.end(), {"-consumer", "avformat:" + out, "f=rawvideo", "vcodec=rawvideo", "pix_fmt=rgba", "an=1",
                             "real_time=" + realTime});
    // MLT's avformat consumer starts its thread before it marks itself running. A thread that reaches its
    // loop first sees "not running" and ends before taking a frame; melt then either exits 0 with an empty
    // file or, when it marks the consumer running after the thread has gone, waits for it for ever. Seen on
    // a loaded machine with no filter at all: about one run of this suite in 15 ends empty, one melt in
    // 600 hangs. A run that wrote nothing and succeeded or timed out is that race, and runs again; any
    // other result stands.
    int status = -1;
    for (int attempt = 0; attempt < 3; ++attempt) {
      status = run(argv, out);
      std::error_code error;
      const bool wroteNothing = fs::file_size(dir_ / out, error) == 0 && !error;
      if (!wroteNothing || (status != 0 && status != kTimedOut)) break;
    }
    return status;
  }

  static int gstLaunch(const std::string& pipeline, const std::string& name) {
    std::vector<std::string> argv = {"gst-launch-1.0", "-q"};
    // gst-launch takes the pipeline as words.
    size_t start = 0;
    while (start < pipeline.size()) {
      size_t end = pipeline.find(' ', start);
      if (end == std::string::npos) end = pipeline.size();
      if (end > start) argv.push_back(pipeline.substr(start, end - start));
      start = end + 1;
    }
    return run(argv, name);
  }

  static std::string gstSource() {
    return "filesrc location=in.rgba ! rawvideoparse width=320 height=240 format=rgba framerate=30/1";
  }

  static std::map<std::string, std::vector<uint16_t>>& expected() {
    static std::map<std::string, std::vector<uint16_t>> frames;
    if (frames.empty()) {
      for (const std::string& module : kCompared) frames[module] = render({module});
    }
    return frames;
  }

  static fs::path dir_;
};

fs::path Frei0rHosts::dir_;

}  // namespace

TEST_F(Frei0rHosts, FfmpegGivesTheFramesOfVexfxRender) {
  std::vector<std::pair<std::string, std::string>> chains;
  for (const std::string& module : kCompared) {
    chains.emplace_back("ffmpeg-" + module + ".rgba", "frei0r=filter_name=vexfx_" + module);
  }
  ASSERT_EQ(ffmpeg(chains, "ffmpeg-compared"), 0) << logOf("ffmpeg-compared");
  for (const std::string& module : kCompared) {
    EXPECT_TRUE(sameFrames(hostFrames("ffmpeg-" + module + ".rgba"), expected()[module])) << module;
  }
}

TEST_F(Frei0rHosts, MeltGivesTheFramesOfVexfxRender) {
  std::vector<std::future<int>> runs;
  for (const std::string& module : kCompared) {
    runs.push_back(std::async(std::launch::async, [module] {
      return melt({"in.nut", "in=0", "out=" + std::to_string(kFrames - 1), "-filter", "frei0r.vexfx_" + module},
                  "melt-" + module + ".rgba");
    }));
  }
  for (size_t i = 0; i < kCompared.size(); ++i) {
    const std::string& module = kCompared[i];
    ASSERT_EQ(runs[i].get(), 0) << logOf("melt-" + module + ".rgba");
    EXPECT_TRUE(sameFrames(hostFrames("melt-" + module + ".rgba"), expected()[module])) << module;
  }
}

TEST_F(Frei0rHosts, GstLaunchGivesTheFramesOfVexfxRender) {
  std::string pipeline = gstSource() + " ! tee name=t";
  for (const std::string& module : kCompared) {
    std::string element = "frei0r-filter-vexfx-" + module;
    std::replace(element.begin(), element.end(), '_', '-');
    pipeline += " t. ! queue ! " + element + " ! filesink location=gst-" + module + ".rgba";
  }
  ASSERT_EQ(gstLaunch(pipeline, "gst-compared"), 0) << logOf("gst-compared");
  for (const std::string& module : kCompared) {
    EXPECT_TRUE(sameFrames(hostFrames("gst-" + module + ".rgba"), expected()[module])) << module;
  }
}

// A GL module and both generators, in each host: moving pictures that are not black. The generators run
// 40 frames (1.3 s: the clock passes a second, the ticker's lines change every second at interval 0.05).
TEST_F(Frei0rHosts, AGlModuleAndTheGeneratorsMoveInEveryHost) {
  constexpr int kLong = 40;
  const std::string frames = std::to_string(kLong);
  // ffmpeg
  ASSERT_EQ(run({"ffmpeg",
                 "-v",
                 "error",
                 "-y",
                 "-f",
                 "rawvideo",
                 "-pix_fmt",
                 "rgba",
                 "-s",
                 "320x240",
                 "-framerate",
                 "30",
                 "-i",
                 "in.rgba",
                 "-vf",
                 "frei0r=filter_name=vexfx_gl_tunnel",
                 "-f",
                 "rawvideo",
                 "-pix_fmt",
                 "rgba",
                 "ffmpeg-gl.rgba"},
                "ffmpeg-gl"),
            0)
      << logOf("ffmpeg-gl");
  EXPECT_TRUE(movingPicture(hostFrames("ffmpeg-gl.rgba"), kFrames)) << "ffmpeg gl_tunnel";
  for (const auto& [module, parameters] : {std::pair{"time_generator", "0.1"}, std::pair{"news_generator", "0.05"}}) {
    const std::string out = std::string("ffmpeg-") + module + ".rgba";
    ASSERT_EQ(run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                   std::string("frei0r_src=size=320x240:framerate=30:filter_name=vexfx_") + module +
                       ":filter_params=" + parameters,
                   "-frames:v", frames, "-f", "rawvideo", "-pix_fmt", "rgba", out},
                  out),
              0)
        << logOf(out);
    EXPECT_TRUE(movingPicture(hostFrames(out), kLong)) << "ffmpeg " << module << "\n" << logOf(out);
  }
  // melt
  ASSERT_EQ(melt({"in.nut", "in=0", "out=" + std::to_string(kFrames - 1), "-filter", "frei0r.vexfx_gl_tunnel"},
                 "melt-gl.rgba"),
            0)
      << logOf("melt-gl.rgba");
  EXPECT_TRUE(movingPicture(hostFrames("melt-gl.rgba"), kFrames)) << "melt gl_tunnel";
  for (const auto& [module, parameters] :
       {std::pair{"time_generator", "style=0.1"}, std::pair{"news_generator", "interval=0.05"}}) {
    const std::string out = std::string("melt-") + module + ".rgba";
    ASSERT_EQ(
        melt({std::string("frei0r.vexfx_") + module, "in=0", "out=" + std::to_string(kLong - 1), parameters}, out), 0)
        << logOf(out);
    EXPECT_TRUE(movingPicture(hostFrames(out), kLong)) << "melt " << module << "\n" << logOf(out);
  }
  // gst-launch
  ASSERT_EQ(gstLaunch(gstSource() + " ! frei0r-filter-vexfx-gl-tunnel ! filesink location=gst-gl.rgba", "gst-gl"), 0)
      << logOf("gst-gl");
  EXPECT_TRUE(movingPicture(hostFrames("gst-gl.rgba"), kFrames)) << "gst gl_tunnel";
  for (const auto& [element, property] :
       {std::pair{"time-generator", "style=0.1"}, std::pair{"news-generator", "interval=0.05"}}) {
    const std::string out = std::string("gst-") + element + ".rgba";
    ASSERT_EQ(gstLaunch(std::string("frei0r-src-vexfx-") + element + " " + property + " num-buffers=" + frames +
                            " ! video/x-raw,format=RGBA,width=320,height=240,framerate=30/1 ! filesink location=" + out,
                        out),
              0)
        << logOf(out);
    EXPECT_TRUE(movingPicture(hostFrames(out), kLong)) << "gst " << element << "\n" << logOf(out);
  }
}

// Two frei0r filters of one module in one graph are two instances, and the chain is vexfx render's chain.
TEST_F(Frei0rHosts, RasterScrollTwiceInOneFfmpegGraphIsTheChainOfTwo) {
  ASSERT_EQ(
      ffmpeg({{"ffmpeg-twice.rgba", "frei0r=filter_name=vexfx_raster_scroll,frei0r=filter_name=vexfx_raster_scroll"}},
             "ffmpeg-twice"),
      0)
      << logOf("ffmpeg-twice");
  EXPECT_TRUE(sameFrames(hostFrames("ffmpeg-twice.rgba"), render({"raster_scroll", "raster_scroll"})));
}

// Glass's level set from 2 to 5 at frame 3 in each host's own way (ffmpeg's sendcmd, MLT's discrete key
// frames; GStreamer's property, set before the first frame) is three up presses in vexfx render.
TEST_F(Frei0rHosts, AParameterChangedByTheHostIsTheKeysOfVexfxRender) {
  ASSERT_EQ(ffmpeg({{"ffmpeg-keys.rgba",
                     "sendcmd=c='0.09 frei0r filter_params 0.95',frei0r=filter_name=vexfx_glass:filter_params=0.42"}},
                   "ffmpeg-keys"),
            0)
      << logOf("ffmpeg-keys");
  const auto keys = render({"glass"}, "3:up,3:up,3:up");
  EXPECT_TRUE(sameFrames(hostFrames("ffmpeg-keys.rgba"), keys)) << "ffmpeg";
  ASSERT_EQ(melt({"in.nut", "in=0", "out=" + std::to_string(kFrames - 1), "-filter", "frei0r.vexfx_glass",
                  "level=0|=0.42;3|=0.95"},
                 "melt-keys.rgba"),
            0)
      << logOf("melt-keys.rgba");
  EXPECT_TRUE(sameFrames(hostFrames("melt-keys.rgba"), keys)) << "melt";
  ASSERT_EQ(
      gstLaunch(gstSource() + " ! frei0r-filter-vexfx-glass level=0.95 ! filesink location=gst-keys.rgba", "gst-keys"),
      0)
      << logOf("gst-keys");
  EXPECT_TRUE(sameFrames(hostFrames("gst-keys.rgba"), render({"glass"}, "0:up,0:up,0:up"))) << "gst-launch";
}

// MLT's parallel ways: four render threads (each its own instance, frames out of order) give Edge's whole
// frames; four slices of each frame pass the frames through whole, with one warning naming the setting.
TEST_F(Frei0rHosts, MeltsThreadsAndSlicesGiveWholeFramesOrTheDocumentedPassThrough) {
  const std::vector<std::string> edge = {"in.nut", "in=0", "out=" + std::to_string(kFrames - 1), "-filter",
                                         "frei0r.vexfx_edge"};
  ASSERT_EQ(melt(edge, "melt-rt4.rgba", "-4"), 0) << logOf("melt-rt4.rgba");
  EXPECT_TRUE(sameFrames(hostFrames("melt-rt4.rgba"), expected()["edge"])) << "real_time=-4";
  std::vector<std::string> sliced = edge;
  sliced.push_back("threads=4");
  ASSERT_EQ(melt(sliced, "melt-threads4.rgba"), 0) << logOf("melt-threads4.rgba");
  EXPECT_TRUE(sameFrames(hostFrames("melt-threads4.rgba"), render({}))) << "threads=4 passes the frames through";
  // One warning a process, though melt without a profile opens and closes the plug-in more than once.
  ASSERT_EQ(melt(sliced, "melt-threads4-guessed.rgba", "-1", false), 0) << logOf("melt-threads4-guessed.rgba");
  for (const char* out : {"melt-threads4.rgba", "melt-threads4-guessed.rgba"}) {
    const std::string log = logOf(out);
    const size_t first = log.find("threads=1");
    EXPECT_NE(first, std::string::npos) << out << ": " << log;
    EXPECT_EQ(log.find("threads=1", first + 1), std::string::npos) << out << ", one warning: " << log;
  }
}
