/*
 * Carries the GStreamer tests from one-time set-up to a result given as text or a number. The
 * plug-in is loaded once per process, after the environment it runs in has been arranged. Raw
 * input comes from running the vexfx program as a child process, and pipelines are parsed, played
 * until end of stream or an error, and torn down. Pipeline runs report through a string that is
 * empty on success, so a test can compare it with "" and print the reason otherwise.
 */
#include "tests/gstreamer/gst_test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

#include "tests/support/test_host.h"

namespace fs = std::filesystem;

namespace vexfx::test {

namespace {

fs::path& vanishingFolder() {
  static fs::path folder;
  return folder;
}

}  // namespace

void loadPlugin() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The system's plug-ins from a registry of the build's own, and nothing from the user's settings.
    setenv("GST_REGISTRY", VEXFX_GST_TEST_REGISTRY, 1);
    unsetenv("GST_PLUGIN_PATH");
    char pattern[] = "/tmp/vexfx-gst-modules-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    vanishingFolder() = pattern;
    // A copy, so a test can delete this module and leave the built one in place.
    fs::copy_file(modulePath("delay"), vanishingModulePath());
    // The environment is complete before gst_init and the plug-in load, so code that reads it
    // there finds the test's values.
    setenv("VEXFX_MODULE_PATH", pattern, 1);
    gst_init(nullptr, nullptr);
    GError* error = nullptr;
    GstPlugin* plugin = gst_plugin_load_file(VEXFX_GST_PLUGIN, &error);
    ASSERT_NE(plugin, nullptr) << VEXFX_GST_PLUGIN << ": " << (error != nullptr ? error->message : "");
    gst_object_unref(plugin);
    // Registered after the folder's static path was constructed, so at exit this handler runs
    // before that path is destroyed.
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(vanishingFolder(), ignored);
    });
  });
}

// Until loadPlugin has set the folder, this is just the relative name vanishing.so.
fs::path vanishingModulePath() { return vanishingFolder() / "vanishing.so"; }

TempFolder::TempFolder() {
  char pattern[] = "/tmp/vexfx-gst-XXXXXX";
  path = mkdtemp(pattern);
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The exit code is the program's own, or -1 when a signal ended it; if the program could not be
// started, err holds GLib's message.
CommandResult runCommand(const std::vector<std::string>& argv,
                         const std::vector<std::pair<std::string, std::string>>& env) {
  std::vector<gchar*> args;
  for (const std::string& a : argv) args.push_back(const_cast<gchar*>(a.c_str()));
  args.push_back(nullptr);
  // A copy of this process's environment: entries of env replace inherited ones for the child
  // alone. Setting one may reallocate the array, hence the reassignment.
  gchar** environment = g_get_environ();
  for (const auto& [name, value] : env) environment = g_environ_setenv(environment, name.c_str(), value.c_str(), TRUE);
  CommandResult result;
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint status = 0;
  GError* error = nullptr;
  if (g_spawn_sync(nullptr, args.data(), environment, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err, &status,
                   &error)) {
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = out != nullptr ? out : "";
    result.err = err != nullptr ? err : "";
  } else {
    result.err = error->message;
    g_error_free(error);
  }
  g_free(out);
  g_free(err);
  g_strfreev(environment);
  return result;
}

void runVexfx(const std::vector<std::string>& args) {
  std::vector<std::string> argv{VEXFX_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.emplace_back("--quiet");
  const CommandResult result = runCommand(argv);
  ASSERT_EQ(result.exitCode, 0) << result.err;
}

// The name depends only on the layout, so a second call in the same folder with that layout writes
// to the same file, whatever the frame count.
fs::path makeRawInput(const fs::path& folder, int frames, const std::string& layout) {
  const fs::path file = folder / ("input-" + layout + ".raw");
  runVexfx(
      {"render", "-i", "testsrc", "--frames", std::to_string(frames), "--pixel-format", layout, "-o", file.string()});
  return file;
}

// Messages of other types met while waiting are discarded. A timeout gives "", an error or warning
// its text, and another type its type name, such as "eos".
std::string popMessage(GstBus* bus, GstMessageType type, GstClockTime timeout) {
  GstMessage* message = gst_bus_timed_pop_filtered(bus, timeout, type);
  if (message == nullptr) return "";
  GError* error = nullptr;
  gchar* debug = nullptr;
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
    gst_message_parse_error(message, &error, &debug);
  } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING) {
    gst_message_parse_warning(message, &error, &debug);
  }
  std::string text = error != nullptr ? error->message : GST_MESSAGE_TYPE_NAME(message);
  if (error != nullptr) g_error_free(error);
  g_free(debug);
  gst_message_unref(message);
  return text;
}

std::string runToEnd(GstElement* pipeline, GstClockTime timeout) {
  GstBus* bus = gst_element_get_bus(pipeline);
  std::string failure;
  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    failure = popMessage(bus, GST_MESSAGE_ERROR);
    if (failure.empty()) failure = "the pipeline would not play";
  } else {
    GstMessage* message =
        gst_bus_timed_pop_filtered(bus, timeout, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
    if (message == nullptr) {
      failure = "no end of stream within the time allowed";
    } else {
      if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        failure = error->message;
        g_error_free(error);
        g_free(debug);
      }
      gst_message_unref(message);
    }
  }
  // An element must be back in the NULL state before its last reference goes; the caller still
  // owns the pipeline.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(bus);
  return failure;
}

std::string runPipeline(const std::string& description) {
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  // gst_parse_launch can return a pipeline and an error together, so either sign counts as failure
  // and both are released.
  if (pipeline == nullptr || error != nullptr) {
    std::string text = error != nullptr ? error->message : "cannot make the pipeline";
    if (error != nullptr) g_error_free(error);
    if (pipeline != nullptr) gst_object_unref(pipeline);
    return text;
  }
  std::string failure = runToEnd(pipeline);
  gst_object_unref(pipeline);
  return failure;
}

// Gives -1 for equal strings. The extra round covers a partial last frame: with 10 and 8 bytes and
// frames of 4, rounds 0 to 2 run, and round 2 compares two bytes with none, giving 2. Offsets are
// clamped because compare throws when a position lies past the end.
long firstDifferentFrame(const std::string& a, const std::string& b, size_t frameBytes) {
  const size_t frames = std::max(a.size(), b.size()) / frameBytes + 1;
  for (size_t i = 0; i < frames; ++i) {
    if (a.compare(std::min(a.size(), i * frameBytes), frameBytes, b, std::min(b.size(), i * frameBytes), frameBytes) !=
        0) {
      return static_cast<long>(i);
    }
  }
  return -1;
}

// The buffer owns a heap copy of exactly size bytes, with no padding, and releases it with g_free;
// the caller keeps data.
GstBuffer* exactBuffer(const void* data, size_t size, GstClockTime pts, GstClockTime duration) {
  void* copy = g_malloc(size);
  std::memcpy(copy, data, size);
  GstBuffer* buffer = gst_buffer_new_wrapped(copy, size);
  GST_BUFFER_PTS(buffer) = pts;
  GST_BUFFER_DURATION(buffer) = duration;
  return buffer;
}

}  // namespace vexfx::test
