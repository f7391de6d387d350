// vexfx: runs video through the plug-in modules.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "host/engine.h"
#include "host/error.h"
#include "host/live_display.h"
#include "host/png_io.h"
#include "host/render.h"
#include "vexplatform/notice.h"

using namespace vexfx::host;

namespace {

std::atomic<bool> interrupted{false};
std::atomic<int> caughtSignal{0};  // the first signal that asked the program to stop
static_assert(std::atomic<int>::is_always_lock_free);

void onSignal(int number) {
  int none = 0;
  caughtSignal.compare_exchange_strong(none, number);
  interrupted.store(true);
  vexfx_interrupt(1);  // a start waiting for the registry lock gives up at once
}

// Ctrl-C, SIGTERM and SIGHUP all end the render the same way: the frames so far are finished into a
// complete file. Whatever arrives while that is being done changes nothing; the render is finished once.
// A closed pipe on standard output is seen as a failed write (EPIPE), not as a signal that kills.
void catchInterrupts() {
  struct sigaction action {};
  action.sa_handler = &onSignal;
  sigemptyset(&action.sa_mask);
  // One handler at a time, so the first signal to arrive is the one the exit status reports.
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, number);
  action.sa_flags = 0;  // no SA_RESTART: a blocking read returns EINTR and looks at the flag
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

// 128 + the signal's number, as a shell reports a program the signal ended: 130 for Ctrl-C.
int interruptedExitCode() { return 128 + (caughtSignal.load() != 0 ? caughtSignal.load() : SIGINT); }

// The engine's lines that are not failures (a wait for the registry lock that lasts): on stderr.
void printEngineLine(int32_t level, const char* line, void*) {
  std::fprintf(stderr, "vexfx: %s%s\n", level >= 1 ? "warning: " : "", line);
}

const char* kindName(int32_t type) { return type == 2 ? "effect" : type == 3 ? "generator" : "unknown"; }

// What a module file answers, with the file it was found in.
struct ListedModule {
  std::string file;
  vexfx_module_info info;
};

int listModules(bool json) {
  size_t count = 0;
  check(vexfx_list_modules(&count));
  std::vector<ListedModule> modules;
  int broken = 0;
  for (size_t i = 0; i < count; ++i) {
    char name[256];
    check(vexfx_module_name(i, name, sizeof name));
    ListedModule module;
    module.file = resolveModule(name);
    if (vexfx_module_info_get(module.file.c_str(), &module.info) != VEXFX_OK) {
      std::fprintf(stderr, "vexfx: warning: %s\n", vexfx_last_error());
      ++broken;
      continue;
    }
    modules.push_back(module);
  }
  if (json) {
    // One object per line. A name that is not UTF-8 (a module may answer in CP932) has U+FFFD for each
    // byte that is not, so that the output stays JSON.
    std::printf("[");
    for (size_t i = 0; i < modules.size(); ++i) {
      const vexfx_module_info& a = modules[i].info;
      const nlohmann::ordered_json module = {
          {"module", a.name}, {"file", modules[i].file}, {"name", a.display_name},     {"kind", kindName(a.type)},
          {"type", a.type},   {"version", a.version},    {"capability", a.capability}, {"check_dll", a.check_dll}};
      std::printf("%s\n  %s", i == 0 ? "" : ",",
                  module.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    }
    std::printf("%s]\n", modules.empty() ? "" : "\n");
    return 0;
  }
  if (modules.empty()) {
    std::printf("no modules found (looked in");
    for (const std::string& folder : moduleFolders()) std::printf(" %s", folder.c_str());
    std::printf(")\n");
    return broken == 0 ? 0 : 1;
  }
  std::printf("%-20s %-27s %-9s %7s %10s %8s  %s\n", "MODULE", "NAME", "KIND", "VERSION", "CAPABILITY", "CHECKDLL",
              "FILE");
  for (const ListedModule& module : modules) {
    const vexfx_module_info& a = module.info;
    std::printf("%-20s %-27s %-9s %7d %10d %8d  %s\n", a.name, a.display_name, kindName(a.type), a.version,
                a.capability, a.check_dll, module.file.c_str());
  }
  return 0;
}

int writeThumbnail(const std::string& module, const std::string& output, int scale) {
  uint8_t rgba[kThumbnailPixels * 4];
  check(vexfx_module_thumbnail(module.c_str(), rgba));
  uint32_t width = 0, height = 0;
  const std::vector<uint8_t> rgb = scaleThumbnail(rgba, scale, width, height);
  writeRgbPng(output, rgb.data(), width, height);
  return 0;
}

constexpr const char* kDescription =
    "vexfx runs video through live video effect and generator modules: 320 x 240 frames of 16-bit pixels,\n"
    "handed to each module of a chain in turn, the way a live mixing host drives them.";

constexpr const char* kFooter = R"(COMMANDS
  render      decode an input, run every frame through the chain of modules, encode the output
  live        the same in a window, with the arrow keys going to the modules
  list        show every module found, with its name, kind, version, capability and CheckDll answer
  thumbnail   write a module's 20 x 15 thumbnail as a PNG

  `vexfx COMMAND --help` describes each command.

ENVIRONMENT
  VEXFX_MODULE_PATH   extra folders (':'-separated) searched for modules before the installed and built ones
  VEXFX_REGISTRY      the per-user registry store where the host publishes its objects
                      (default $XDG_CONFIG_HOME/vexfx/registry)
  VEXFX_SIMD=LEVEL    the widest vector kernels used: c (the plain references), sse2, ssse3 or avx2;
                      default what the processor has
  VEXFX_NO_SIMD=1     the same as VEXFX_SIMD=c

EXIT STATUS
  0 on success, 1 on an error (one line on stderr saying what and where), 2 for a bad command line,
  128 + the signal's number when Ctrl-C (130), SIGTERM (143) or SIGHUP (129) stopped a render: the frames
  written so far are a complete, playable file; stopped before any frame, every file is left as it was.
)";

constexpr const char* kRenderFooter = R"(INPUT
  testsrc          a built-in moving colour pattern (bars, rainbow, a bouncing ball, the frame number);
                   it never ends, so give --frames or stop it with Ctrl-C
  FILE.raw         320 x 240 frames of 16-bit little-endian pixels in the --pixel-format layout, back to
                   back, no header, at --fps
  anything else    a video, an image or a device (/dev/video0) opened with FFmpeg, scaled into 320 x 240
                   as --fit says; its own timestamps drive the clock

OUTPUT
  FILE.raw         the frames exactly as the modules left them
  NAME%04d.png     one PNG per frame, numbered from 0 (%d, %Nd or %0Nd; %% for a '%')
  FILE.EXT         a video file through FFmpeg, by extension: .mp4 and .mkv are H.264 (libx264, else MPEG-4
                   part 2), .webm is VP9, .avi, .mov, ...
  An existing output is overwritten, but only once every module has been created.

CLOCK
  The modules animate on timeGetTime. During frame i it reads 1000 + the frame's timestamp in whole
  milliseconds counted from the first frame (raw and testsrc: floor(i * 1000 / fps)), so a render is the
  same byte for byte however fast the machine is.

KEYS
  --keys "30:up,60:up,90:down,120:57" sends OnKeyTrigered to every module of the chain, in chain order,
  before the output call of that frame (frames count from 0): up is 200, down is 208, any other number is
  passed as it is. Several keys of one frame go in the order written.

EXAMPLES
  vexfx render -m raster_scroll --frames 150 -o wave.mp4
  vexfx render -m edge -m raster_scroll -i holiday.mp4 --fit crop -o holiday-fx.mkv
  vexfx render -m news_generator --workdir texts --frames 300 -o news%04d.png
  vexfx render -m smooth -i /dev/video0 -o camera.mp4          (Ctrl-C to stop)
  vexfx render -i in.raw -o out.raw                             (no module: a copy)
)";

constexpr const char* kLiveFooter =
    R"(The frames of the input go through the chain as with `vexfx render` (the same options, the same
frame-locked clock) and are shown in a window, at the input's own pace; -o also records them.

KEYS IN THE WINDOW
  Up, Down    OnKeyTrigered 200 or 208 to every module of the chain, before the next frame
  Esc, Q      end the session (as does closing the window or Ctrl-C)

EXAMPLES
  vexfx live -m raster_scroll
  vexfx live -m gl_sphere_rotation -i /dev/video0 --scale 3
)";

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{kDescription, "vexfx"};
  app.footer(kFooter);
  app.require_subcommand(1);

  RenderOptions options;
  std::string pixelFormat = "rgb565", fit = "pad", rate = "30";
  int64_t frames = -1;
  bool quiet = false;
  int windowScale = 2;
  // render and live take the same options; live shows the frames in a window and -o is optional there.
  auto addRenderOptions = [&](CLI::App* command, bool outputRequired) {
    command
        ->add_option("-m,--module", options.modules,
                     "a module by name (as `vexfx list` shows it) or by path to its .so; repeat it for a "
                     "chain, applied in the order given")
        ->type_name("NAME|PATH");
    command->add_option("-i,--input", options.input, "testsrc, FILE.raw, or a video, image or device")
        ->type_name("INPUT")
        ->capture_default_str();
    CLI::Option* output = command->add_option("-o,--output", options.output, "FILE.raw, NAME%04d.png, or a video file")
                              ->type_name("OUTPUT");
    if (outputRequired) output->required();
    command->add_option("--pixel-format", pixelFormat, "the frames' 16-bit layout")
        ->check(CLI::IsMember({"rgb565", "rgb555"}).description(""))
        ->type_name("rgb565|rgb555")
        ->capture_default_str();
    command->add_option("--frames", frames, "stop after N frames")
        ->type_name("N")
        ->check(CLI::Validator(
            [](const std::string& value) {
              const bool whole = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
              return whole ? std::string() : "'" + value + "' is not a whole number of frames";
            },
            ""));
    command->add_option("--fps", rate, "frame rate of raw and testsrc input (30, 29.97, 30000/1001)")
        ->type_name("R")
        ->capture_default_str();
    command
        ->add_option("--fit", fit,
                     "how an input of another size or shape fills the frame: stretch it, pad it with black bars, "
                     "or crop its overflow")
        ->check(CLI::IsMember({"stretch", "pad", "crop"}).description(""))
        ->type_name("stretch|pad|crop")
        ->capture_default_str();
    command->add_option("--keys", options.keys, "scripted key presses, F:up, F:down or F:CODE, comma-separated")
        ->type_name("LIST");
    command->add_flag("-q,--quiet", quiet, "no progress line");
    command
        ->add_option("--workdir", options.workdir,
                     "change into DIR before loading the modules (the news generator reads vi_rodo.txt from "
                     "there)")
        ->type_name("DIR");
  };
  CLI::App* renderCommand = app.add_subcommand("render", "run video through a chain of modules");
  renderCommand->footer(kRenderFooter);
  addRenderOptions(renderCommand, true);
  CLI::App* liveCommand = app.add_subcommand("live", "show a chain of modules at work in a window");
  liveCommand->footer(kLiveFooter);
  addRenderOptions(liveCommand, false);
  liveCommand->add_option("--scale", windowScale, "the window shows each frame N times its size")
      ->check(CLI::Range(1, 8))
      ->type_name("N")
      ->capture_default_str();

  bool json = false;
  CLI::App* listCommand = app.add_subcommand("list", "show every module found");
  listCommand->add_flag("--json", json, "one JSON object per module");

  std::string thumbnailModule, thumbnailOutput;
  int scale = 1;
  CLI::App* thumbnailCommand = app.add_subcommand("thumbnail", "write a module's thumbnail as a PNG");
  thumbnailCommand->add_option("MODULE", thumbnailModule, "a module by name or path")->required();
  thumbnailCommand->add_option("-o,--output", thumbnailOutput, "the PNG to write")->type_name("FILE.png")->required();
  thumbnailCommand->add_option("--scale", scale, "draw each thumbnail pixel N x N")
      ->check(CLI::Range(1, 64))
      ->type_name("N")
      ->capture_default_str();

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::ParseError& error) {
    std::fprintf(stderr, "vexfx: error: %s (see vexfx --help)\n", error.what());
    return 2;
  }

  // The platform says where what it draws depends on the machine, such as a face that is not installed.
  vexSetNoticeHandler([](void*, const char* message) { std::fprintf(stderr, "vexfx: note: %s\n", message); }, nullptr);
  vexfx_set_log_callback(&printEngineLine, nullptr);
  try {
    if (*listCommand) return listModules(json);
    if (*thumbnailCommand) return writeThumbnail(thumbnailModule, thumbnailOutput, scale);
    options.layout = pixelFormat == "rgb555" ? VEX_RGB555 : VEX_RGB565;
    options.fit = fit == "stretch" ? Fit::Stretch : fit == "crop" ? Fit::Crop : Fit::Pad;
    options.rate = parseRate(rate);
    if (frames >= 0) options.frames = frames;
    options.progress = !quiet;
    catchInterrupts();
    std::unique_ptr<FrameDisplay> display;
    if (*liveCommand) {
      std::string title = "vexfx live:";
      for (const std::string& module : options.modules) title += " " + moduleNameOf(module);
      if (options.modules.empty()) title += " (no module)";
      const bool camera = options.input.rfind("/dev/", 0) == 0;
      display = openLiveDisplay(title, options.layout, windowScale, !camera);
      options.display = display.get();
    }
    const RenderResult result = render(options, interrupted);
    if (!result.problem.empty()) {
      std::fprintf(stderr, "vexfx: error: %s\n", result.problem.c_str());
      return 1;
    }
    if (result.interrupted) {
      std::fprintf(stderr, "vexfx: interrupted after %lld frames%s%s\n", static_cast<long long>(result.frames),
                   options.output.empty() ? "" : "; all of them are in ", options.output.c_str());
      return interruptedExitCode();
    }
    return 0;
  } catch (const HostError& error) {
    if (interrupted.load()) {
      // Stopped before the render began (waiting for the registry lock): the outputs were never opened.
      const std::string message = error.what();
      std::fprintf(stderr, "vexfx: %s%s\n", message.rfind("interrupted", 0) == 0 ? "" : "error: ", message.c_str());
      return interruptedExitCode();
    }
    std::fprintf(stderr, "vexfx: error: %s\n", error.what());
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vexfx: error: %s\n", error.what());
    return 1;
  }
}

#if defined(__SANITIZE_ADDRESS__)
// Sanitizer builds only: the session-bus library that SDL's window code loads keeps one buffer for the life
// of the process, and fontconfig loses a few hundred bytes while it parses its configuration (the
// generators and the test pattern's frame number draw in fontconfig faces); nothing here can free either.
// LeakSanitizer reads this hook from the program itself.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\nleak:libfontconfig.so\n";
}
// ... and says nothing of them, so that the program's stderr is only its own lines.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_options() {
  return "print_suppressions=0";
}
#endif
