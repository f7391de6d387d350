/*
 * Sets up GStreamer inside the test process, runs pipelines there and other programs as child
 * processes, and compares the raw frames that both give. loadPlugin has to run before a vexfx
 * element is made, and vanishingModulePath means something only after it, because it fills the
 * folder they share. makeRawInput goes through runVexfx, which goes through runCommand;
 * runPipeline parses a description and leaves the playing to runToEnd, which reads the outcome
 * from the bus. A pipeline's failure comes back as text, empty for success, while a failing vexfx
 * run is recorded as a test failure.
 */
#include "tests/adapters/gstreamer/gst_test_support.h"

#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

#include "tests/support/test_host.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer allocator's public interface (GCC installs no header for it).
extern "C" int __sanitizer_get_ownership(const volatile void* pointer);
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* pointer);
#endif

namespace fs = std::filesystem;

namespace vexfx::test {

namespace {

#if defined(__SANITIZE_ADDRESS__)
// GLib keeps its quarks in a table of 2048 that it makes when it is loaded; a process with more quarks
// (GStreamer makes about 2000 at gst_init, and a pipeline more) moves to a larger copy and leaves the first
// table behind on purpose, for lock-free readers that may still hold it. LeakSanitizer would call that a
// leak, and cannot be told otherwise: GLib has no frame pointers, so the leak's stack stops at g_malloc.
// The first table is found here while it is still GLib's, and kept: the one pointer in GLib's writable
// data to a 16 KiB block of this allocator that holds the strings of quarks 1 and 2.
void* keptQuarkTable = nullptr;

// Called by dl_iterate_phdr for one loaded object after another: 0 moves on to the next object, 1
// ends the walk once GLib has been searched, whether or not the table was found.
int findQuarkTable(dl_phdr_info* info, size_t, void*) {
  if (info->dlpi_name == nullptr || std::strstr(info->dlpi_name, "libglib-2.0.so") == nullptr) return 0;
  const char* first = g_quark_to_string(1);
  const char* second = g_quark_to_string(2);
  for (int i = 0; i < info->dlpi_phnum && keptQuarkTable == nullptr; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) == 0) continue;
    auto* word = reinterpret_cast<void* const*>(info->dlpi_addr + segment.p_vaddr);
    // p_vaddr is relative to the load address, so dlpi_addr is added. p_memsz, unlike the size in
    // the file, also covers the zero-initialised data at the end of the segment.
    auto* end = reinterpret_cast<void* const*>(info->dlpi_addr + segment.p_vaddr + segment.p_memsz);
    for (; word < end; ++word) {
      void* block = *word;
      // Ownership is asked first because the size may only be asked of a block that this allocator
      // handed out, and most words here are no such pointers. The size is 2048 entries of 8 bytes,
      // 16384.
      if (block == nullptr || !__sanitizer_get_ownership(block) || __sanitizer_get_allocated_size(block) != 16384) {
        continue;
      }
      auto* const* strings = static_cast<const char* const*>(block);
      // Comparing the pointers is enough, without strcmp: a quark has one string, and
      // g_quark_to_string returns the very pointer stored in the table.
      if (strings[1] == first && strings[2] == second) {
        keptQuarkTable = block;
        break;
      }
    }
  }
  return 1;
}
#endif

void keepFirstQuarkTable() {
#if defined(__SANITIZE_ADDRESS__)
  dl_iterate_phdr(findQuarkTable, nullptr);
#endif
}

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
    // mkdtemp writes the generated name over the X's, so from here on pattern holds the real
    // folder.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    vanishingFolder() = pattern;
    fs::copy_file(modulePath("delay"), vanishingModulePath());
    setenv("VEXFX_MODULE_PATH", pattern, 1);
    // Has to come before gst_init, whose many quarks can make GLib move to a larger table; after
    // that the first one could no longer be found through GLib's data.
    keepFirstQuarkTable();
    gst_init(nullptr, nullptr);
    GError* error = nullptr;
    GstPlugin* plugin = gst_plugin_load_file(VEXFX_GST_PLUGIN, &error);
    ASSERT_NE(plugin, nullptr) << VEXFX_GST_PLUGIN << ": " << (error != nullptr ? error->message : "");
    gst_object_unref(plugin);
    // The static path was constructed before this handler is registered, so at exit the handler
    // runs first and still finds the path intact.
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(vanishingFolder(), ignored);
    });
  });
}

fs::path vanishingModulePath() { return vanishingFolder() / "vanishing.so"; }

TempFolder::TempFolder() {
  char pattern[] = "/tmp/vexfx-gst-XXXXXX";
  path = mkdtemp(pattern);
}

TempFolder::~TempFolder() {
  // The overload with an error code does not throw when the folder cannot be removed, which would
  // end the process from inside a destructor.
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// Reads without translating line ends. A file that cannot be opened gives an empty string, so
// callers check the size where that matters.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

CommandResult runCommand(const std::vector<std::string>& argv,
                         const std::vector<std::pair<std::string, std::string>>& env) {
  // The pointers borrow from argv, which outlives the synchronous call below; the array ends with
  // a null pointer, as g_spawn_sync expects.
  std::vector<gchar*> args;
  for (const std::string& a : argv) args.push_back(const_cast<gchar*>(a.c_str()));
  args.push_back(nullptr);
  gchar** environment = g_get_environ();
  // g_environ_setenv takes over the array and may move it, so its result replaces the old pointer.
  // TRUE lets the given value win over an inherited one.
  for (const auto& [name, value] : env) environment = g_environ_setenv(environment, name.c_str(), value.c_str(), TRUE);
  CommandResult result;
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint status = 0;
  GError* error = nullptr;
  if (g_spawn_sync(nullptr, args.data(), environment, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err, &status,
                   &error)) {
    // A program ended by a signal has no exit status and gives -1, the same value that stays when
    // it could not be started; in that case err holds the reason.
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

fs::path makeRawInput(const fs::path& folder, int frames, const std::string& layout) {
  const fs::path file = folder / ("input-" + layout + ".raw");
  runVexfx(
      {"render", "-i", "testsrc", "--frames", std::to_string(frames), "--pixel-format", layout, "-o", file.string()});
  return file;
}

std::string popMessage(GstBus* bus, GstMessageType type, GstClockTime timeout) {
  // Messages of other types that come earlier in the queue are dropped, so a later call cannot
  // find them. A timeout of 0 only looks at what is already there.
  GstMessage* message = gst_bus_timed_pop_filtered(bus, timeout, type);
  if (message == nullptr) return "";
  GError* error = nullptr;
  gchar* debug = nullptr;
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
    gst_message_parse_error(message, &error, &debug);
  } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING) {
    gst_message_parse_warning(message, &error, &debug);
  }
  // Messages without an error are named by their type, so an end of stream gives "eos", which
  // tests compare with.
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
  // Done on success and failure alike: elements must be in NULL before their last reference goes,
  // and a filesink has closed its file by then, so it can be read.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(bus);
  return failure;
}

std::string runPipeline(const std::string& description) {
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  // gst_parse_launch can return a pipeline and an error together, for a mistake it could recover
  // from; that counts as a failure here too, and both are released.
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

long firstDifferentFrame(const std::string& a, const std::string& b, size_t frameBytes) {
  // The extra round covers a partial last frame. Two files of 24 whole frames give 25 rounds, the
  // last comparing nothing with nothing; with 23 frames against 24, round 23 compares an empty
  // piece with a frame and returns 23. The min calls keep the position within the string, as
  // compare throws beyond its end.
  const size_t frames = std::max(a.size(), b.size()) / frameBytes + 1;
  for (size_t i = 0; i < frames; ++i) {
    if (a.compare(std::min(a.size(), i * frameBytes), frameBytes, b, std::min(b.size(), i * frameBytes), frameBytes) !=
        0) {
      return static_cast<long>(i);
    }
  }
  return -1;
}

GstBuffer* exactBuffer(const void* data, size_t size, GstClockTime pts, GstClockTime duration) {
  // Allocated with g_malloc because the wrapping buffer takes the memory over and releases it with
  // g_free.
  void* copy = g_malloc(size);
  std::memcpy(copy, data, size);
  GstBuffer* buffer = gst_buffer_new_wrapped(copy, size);
  GST_BUFFER_PTS(buffer) = pts;
  GST_BUFFER_DURATION(buffer) = duration;
  return buffer;
}

}  // namespace vexfx::test
