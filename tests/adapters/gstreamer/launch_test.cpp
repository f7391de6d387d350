// The plug-in as its users meet it: found by a registry scan, listed by gst-inspect-1.0, run by
// gst-launch-1.0. (Not in the sanitizer build: those programs and the plug-in scanner are not
// instrumented and cannot load its plug-in.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/adapters/gstreamer/gst_test_support.h"
#include "tests/support/test_host.h"
#include "vexplatform/registry.h"

namespace fs = std::filesystem;
using namespace vexfx::test;

namespace {

constexpr int kFrames = 24;

using Environment = std::vector<std::pair<std::string, std::string>>;

// The build's plug-in on the plug-in path, and the system's from a registry of the build's own.
Environment launchEnvironment() {
  return {{"GST_PLUGIN_PATH", VEXFX_GST_PLUGIN_DIR}, {"GST_REGISTRY", VEXFX_GST_LAUNCH_REGISTRY}};
}

class GstLaunch : public ::testing::Test {
 protected:
  TempRegistry registry;
  TempFolder folder;
};

TEST_F(GstLaunch, AScanListsEveryElementAndNeverWaitsForTheRegistryLock) {
  // Another host holds the lock of the registry store for as long as the scan runs; a scan that wanted it
  // would wait until `timeout` ends it.
  const int held = vexRegistryLock();
  ASSERT_GE(held, 0);
  // A registry of its own that has never seen the plug-in, and no system plug-ins: gst-plugin-scanner
  // loads it afresh.
  const CommandResult result =
      runCommand({"timeout", "30", "gst-inspect-1.0", "vexfx"}, {{"GST_PLUGIN_PATH", VEXFX_GST_PLUGIN_DIR},
                                                                 {"GST_PLUGIN_SYSTEM_PATH", ""},
                                                                 {"GST_REGISTRY", (folder.path / "r.bin").string()}});
  vexRegistryUnlock(held);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const char* listed[] = {"vexfx-raster-scroll: RasterScroll Effect",
                          "vexfx-converge: Converge Effect",
                          "vexfx-delay: Delay Effect",
                          "vexfx-edge: Edge Effect",
                          "vexfx-emboss: Emboss Effect",
                          "vexfx-smooth: Smooth Effect",
                          "vexfx-glass: Glass Effect",
                          "vexfx-gl-tunnel: GL Tunnel Effect",
                          "vexfx-gl-flat-wave: GL Flat Wave Effect",
                          "vexfx-gl-wire-circle: GL Wire Circle Effect",
                          "vexfx-gl-sphere-rotation: GL Sphere Rotation Effect",
                          "vexfx-time-generator: Time Generator",
                          "vexfx-news-generator: News Generator"};
  for (const char* line : listed) EXPECT_NE(result.out.find(line), std::string::npos) << line << "\n" << result.out;
  EXPECT_NE(result.out.find("13 features"), std::string::npos) << result.out;
  EXPECT_EQ(result.err, "");
}

TEST_F(GstLaunch, GstInspectShowsPropertiesWithTheirRangesAndTheKeyAction) {
  struct Case {
    const char* element;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"vexfx-edge",
       {"Filter/Effect/Video", "level", "Integer. Range: 0 - 7 Default: 2", "native-size",
        "Enum \"GstVexfxFit\" Default: 1, \"pad\"", "changeable in NULL, READY, PAUSED or PLAYING state",
        "Element Actions:", "\"key\""}},
      {"vexfx-glass", {"Enum \"GstVexfxGlassLevel\" Default: 2, \"8x8\"", "(5): 64x64            - 64 x 64"}},
      {"vexfx-time-generator", {"Source/Video", "is-live", "style", "(2): hours-and-minutes"}},
  };
  for (const Case& c : cases) {
    const CommandResult result = runCommand({"gst-inspect-1.0", c.element}, launchEnvironment());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (const std::string& line : c.shown) {
      EXPECT_NE(result.out.find(line), std::string::npos) << c.element << ": " << line << "\n" << result.out;
    }
  }
}

TEST_F(GstLaunch, FilePipelinesGiveTheBytesOfVexfxRender) {
  struct Case {
    const char* module;
    const char* element;
    const char* layout;
    const char* format;
  };
  const Case cases[] = {{"edge", "vexfx-edge", "rgb565", "rgb16"},
                        {"raster_scroll", "vexfx-raster-scroll", "rgb565", "rgb16"},
                        {"raster_scroll", "vexfx-raster-scroll", "rgb555", "rgb15"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.element) + " " + c.format);
    const fs::path in = makeRawInput(folder.path, kFrames, c.layout);
    const fs::path out = folder.path / "out.raw";
    const fs::path expected = folder.path / "expected.raw";
    const CommandResult result =
        runCommand({"gst-launch-1.0", "-q", "filesrc", "location=" + in.string(), "!", "rawvideoparse",
                    std::string("format=") + c.format, "width=320", "height=240", "framerate=30/1", "!", c.element, "!",
                    "filesink", "location=" + out.string()},
                   launchEnvironment());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    runVexfx({"render", "-m", c.module, "-i", in.string(), "--pixel-format", c.layout, "-o", expected.string()});
    const std::string got = readFile(out);
    EXPECT_EQ(got.size(), kFrames * kFrameBytes16);
    EXPECT_EQ(firstDifferentFrame(got, readFile(expected), kFrameBytes16), -1);
  }
}

TEST_F(GstLaunch, GstLaunchSaysWhatIsWrong) {
  const fs::path in = makeRawInput(folder.path, 2, "rgb565");
  struct Case {
    std::vector<std::string> pipeline;
    int exitCode;
    const char* said;  // on standard error
    // gst-launch-1.0 quits its main loop from the bus's sync handler when an error is posted. An error
    // posted by a streaming thread while the main thread is still setting the pipeline to PAUSED quits a
    // loop that is not running yet, and g_main_loop_run then waits for good: gst-launch has printed the
    // error and hangs (about once in 900 runs here, more under load). For such a case a run that `timeout`
    // ends after the error is on standard error passes; the error is what is tested, not gst-launch's exit.
    bool errorDuringPreroll;
  };
  const Case cases[] = {
      {{"filesrc", "location=" + in.string(), "!", "rawvideoparse", "format=rgb16", "width=640", "height=120", "!",
        "vexfx-edge", "!", "fakesink"},
       1,
       "vexfx-edge takes RGB16 or RGB15 at 320 x 240, or RGBA, BGRA, RGBx or BGRx at 1 x 1 to 16384 x 16384; it "
       "cannot take video/x-raw, format=(string)RGB16, width=(int)640, height=(int)120",
       true},
      {{"videotestsrc", "num-buffers=1", "!", "vexfx-no-such-module", "!", "fakesink"},
       1,
       "no element \"vexfx-no-such-module\"", false},
      {{"filesrc", "location=" + in.string(), "!", "rawvideoparse", "format=rgb16", "width=320", "height=240", "!",
        "vexfx-edge", "level=9", "!", "fakesink"},
       0,
       "vexfx-edge: level 9 is out of its range 0 to 7; clamped to 7", false},
  };
  for (const Case& c : cases) {
    constexpr int kTimedOut = 124;  // timeout's exit code
    std::vector<std::string> argv{"timeout", "20", "gst-launch-1.0", "-q"};
    argv.insert(argv.end(), c.pipeline.begin(), c.pipeline.end());
    const CommandResult result = runCommand(argv, launchEnvironment());
    if (!(c.errorDuringPreroll && result.exitCode == kTimedOut)) {
      EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    }
    EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
  }
}

}  // namespace
