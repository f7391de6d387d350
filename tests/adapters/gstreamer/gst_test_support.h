// Helpers for the tests of the GStreamer elements: the plug-in loaded into the test process, raw frame
// files, the vexfx program as the reference, pipelines run to their end.
#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vexfx::test {

constexpr size_t kFrameBytes16 = 320 * 240 * 2;

// gst_init and the build's plug-in loaded from its file (not from a registry scan: the sanitizer build's
// plug-in cannot be loaded by the uninstrumented gst-plugin-scanner). Before that, a copy of the delay
// module named "vanishing" is put in a folder of VEXFX_MODULE_PATH, so that the plug-in registers an
// element for it and a test can take the file away again. Once per process.
void loadPlugin();
// Where the module file behind vexfx-vanishing lies.
std::filesystem::path vanishingModulePath();

// A folder of the test's own, removed at the end.
struct TempFolder {
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::filesystem::path path;
};

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);

struct CommandResult {
  int exitCode = -1;
  std::string out, err;
};
// Runs a program (argv[0] a path or a name looked up in PATH) with extra environment settings, waits for
// it and collects its output.
CommandResult runCommand(const std::vector<std::string>& argv,
                         const std::vector<std::pair<std::string, std::string>>& env = {});
// The vexfx program with `args`; fails the test when it does not exit 0.
void runVexfx(const std::vector<std::string>& args);

// `frames` frames of the vexfx program's test pattern as a raw file in `layout` ("rgb565" or "rgb555").
std::filesystem::path makeRawInput(const std::filesystem::path& folder, int frames, const std::string& layout);

// Runs a gst-launch style pipeline in this process until EOS; the first error's text (empty on success).
std::string runPipeline(const std::string& description);
// The same for a pipeline already made, set to PLAYING here.
std::string runToEnd(GstElement* pipeline, GstClockTime timeout = 60 * GST_SECOND);

// The first error or warning message on a bus, popped within `timeout`; empty when there is none.
std::string popMessage(GstBus* bus, GstMessageType type, GstClockTime timeout = 0);

// The frame number of the first frame that differs between two files of frames of `frameBytes`, or -1.
long firstDifferentFrame(const std::string& a, const std::string& b, size_t frameBytes);

// A buffer of exactly these bytes in memory of exactly that size (so that a read past it is caught by
// the sanitizer build), with a timestamp and a duration.
GstBuffer* exactBuffer(const void* data, size_t size, GstClockTime pts, GstClockTime duration);

}  // namespace vexfx::test
