// vexfx: runs video through the plug-in modules.
#include <fcntl.h>
#include <unistd.h>
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <sstream>

#include "host/engine.h"
#include "host/error.h"
#include "host/live_display.h"
#include "host/parse.h"
#include "host/png_io.h"
#include "host/rate.h"
#include "host/render.h"
#include "vexplatform/notice.h"
#include "vexplatform/wgl.h"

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

// VEXFX_GL_DEVICE naming no device is an error of its own, not a GL module that cannot run.
void checkGlDevice() {
  const char* problem = vexGlDeviceProblem();
  if (*problem != '\0') throw HostError(problem);
}

const char* kindName(int32_t type) { return type == 2 ? "effect" : type == 3 ? "generator" : "unknown"; }

// What a module file answers, with the file it was found in.
struct ListedModule {
  std::string file;
  vexfx_module_info info;
};

// The parameters of a module in words, from the engine's table: "level 0-7, default 2".
std::vector<std::string> parameterLines(const std::string& module, bool detailed) {
  std::vector<std::string> lines;
  for (int32_t p = 0;; ++p) {
    vexfx_parameter_info info{};
    if (vexfx_module_parameter(module.c_str(), p, &info) != VEXFX_OK) break;
    if (info.visible == 0 && !detailed) continue;
    std::string line = std::string(info.name) + " ";
    if (info.value_names != nullptr) {
      for (int32_t i = 0; i < info.value_count; ++i) {
        const int32_t value = info.values != nullptr ? info.values[i] : info.minimum + i;
        line += (i > 0 ? ", " : "") + std::to_string(value) + " " + info.value_names[i];
      }
    } else if (info.values != nullptr) {
      for (int32_t i = 0; i < info.value_count; ++i) line += (i > 0 ? "," : "") + std::to_string(info.values[i]);
    } else {
      line += std::to_string(info.minimum) + "-" + std::to_string(info.maximum);
    }
    line += " (" + std::string(info.label) + "), default " + std::to_string(info.default_value) +
            (info.wraps != 0 ? ", wraps round" : ", stops at the ends");
    if (detailed) line += "\n      " + std::string(info.description);
    lines.push_back(line);
  }
  return lines;
}

// The engine says once per module when CheckDll could not be asked; the listing says it once.
void printFirstEngineLine(int32_t level, const char* line, void* said) {
  if (*static_cast<bool*>(said)) return;
  *static_cast<bool*>(said) = true;
  printEngineLine(level, line, nullptr);
}

int listModules(bool json) {
  size_t count = 0;
  check(vexfx_list_modules(&count));
  std::vector<ListedModule> modules;
  int broken = 0;
  bool said = false;
  vexfx_set_log_callback(&printFirstEngineLine, &said);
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
  vexfx_set_log_callback(&printEngineLine, nullptr);
  // -1: CheckDll could not be asked (no usable registry store), shown as unknown.
  const auto checkDll = [](const vexfx_module_info& a) {
    return a.check_dll < 0 ? std::string("?") : std::to_string(a.check_dll);
  };
  if (json) {
    // One object per line. A name that is not UTF-8 (a module may answer in CP932) has U+FFFD for each
    // byte that is not, so that the output stays JSON.
    std::printf("[");
    for (size_t i = 0; i < modules.size(); ++i) {
      const vexfx_module_info& a = modules[i].info;
      const nlohmann::ordered_json checked =
          a.check_dll < 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(a.check_dll);
      const nlohmann::ordered_json module = {
          {"module", a.name}, {"file", modules[i].file}, {"name", a.display_name},     {"kind", kindName(a.type)},
          {"type", a.type},   {"version", a.version},    {"capability", a.capability}, {"check_dll", checked}};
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
    std::printf("%-20s %-27s %-9s %7d %10d %8s  %s\n", a.name, a.display_name, kindName(a.type), a.version,
                a.capability, checkDll(a).c_str(), module.file.c_str());
    const std::vector<std::string> lines = parameterLines(a.name, false);
    if (lines.empty()) std::printf("    no parameters: the keys change nothing the engine knows of\n");
    for (const std::string& line : lines) std::printf("    %s\n", line.c_str());
  }
  std::printf("\n`vexfx info MODULE` says more of one module; parameters are set with --keys F:NAME=VALUE.\n");
  return 0;
}

// The 20 x 15 thumbnail in characters: the background as '.', the drawing by its brightness.
void printThumbnail(const uint8_t* rgba) {
  static constexpr char kShades[] = " :-=+*#%@";
  const uint8_t* background = rgba;  // index 0 fills the corner of every thumbnail
  for (int y = 0; y < kThumbnailHeight; ++y) {
    std::string row = "  ";
    for (int x = 0; x < kThumbnailWidth; ++x) {
      const uint8_t* p = rgba + (y * kThumbnailWidth + x) * 4;
      char c = '.';
      if (std::memcmp(p, background, 3) != 0) {
        const int light = (p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000;
        c = kShades[(255 - light) * (sizeof kShades - 2) / 255];
        if (c == ' ') c = 'o';
      }
      row += c;
      row += c;  // two characters a pixel: a character cell is about twice as high as it is wide
    }
    std::printf("%s\n", row.c_str());
  }
}

int showModule(const std::string& module) {
  const std::string file = resolveModule(module);
  vexfx_module_info info{};
  check(vexfx_module_info_get(file.c_str(), &info));
  std::printf("%s: %s, %s (type %d), version %d, capability %d, CheckDll %d\n", info.name, info.display_name,
              kindName(info.type), info.type, info.version, info.capability, info.check_dll);
  std::printf("  file: %s\n", file.c_str());
  if (info.description[0] != '\0') std::printf("  %s\n", info.description);
  std::printf("  runs at %s\n",
              info.native_size != 0 ? "any size of at least 3 x 3 (--native), else 320 x 240" : "320 x 240");
  const std::vector<std::string> lines = parameterLines(info.name, true);
  if (info.parameter_count == 0) {
    std::printf("parameters: none the engine knows%s\n",
                info.kind == VEXFX_KIND_EFFECT && info.capability == 3 ? "; the keys change nothing" : "");
  } else {
    std::printf("parameters (--keys F:NAME=VALUE, F:NAME=up, F:NAME=down):\n");
    for (const std::string& line : lines) std::printf("  %s\n", line.c_str());
  }
  std::printf("keys: up is %d, down is %d (--keys F:up, F:down)\n", VEXFX_KEY_UP, VEXFX_KEY_DOWN);
  uint8_t rgba[kThumbnailPixels * 4];
  if (vexfx_module_thumbnail(file.c_str(), rgba) == VEXFX_OK) {
    std::printf("thumbnail (20 x 15; `vexfx thumbnail %s -o FILE.png` writes it):\n", info.name);
    printThumbnail(rgba);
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

// A command-line check made of one of the host's parsers: its message follows the option's name.
template <typename Parser>
CLI::Validator checkedBy(Parser parse) {
  return CLI::Validator(
      [parse](const std::string& value) {
        try {
          parse(value);
          return std::string();
        } catch (const HostError& error) {
          return std::string(error.what());
        }
      },
      "");
}

const std::vector<std::string> kCommands = {"render", "live", "list", "info", "thumbnail"};

constexpr const char* kDescription =
    "vexfx runs video through live video effect and generator modules: 320 x 240 frames of 16-bit pixels,\n"
    "handed to each module of a chain in turn, the way a live mixing host drives them.";

constexpr const char* kFooter = R"(COMMANDS
  render      decode an input, run every frame through the chain of modules, encode the output
  live        the same in a window, with the arrow keys going to the modules
  list        show every module found: name, kind, version, capability, CheckDll and its parameters
  info        show one module: what it does, its parameters and keys, its thumbnail
  thumbnail   write a module's 20 x 15 thumbnail as a PNG

  `vexfx COMMAND --help` describes each command.

ENVIRONMENT
  VEXFX_MODULE_PATH   extra folders (':'-separated) searched for modules before the installed and built ones
  VEXFX_REGISTRY      the per-user registry store where the host publishes its objects
                      (default $XDG_CONFIG_HOME/vexfx/registry)
  VEXFX_GL_DEVICE     the EGL device of the GL modules: software or a device number; one that names no
                      device is an error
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
                   it never ends, so give --frames, -t or stop it with Ctrl-C
  FILE.raw         320 x 240 frames of 16-bit little-endian pixels in the --pixel-format layout, back to
                   back, no header, at --fps
  -                standard input: raw frames with --input-format raw, else anything FFmpeg reads from a
                   pipe (nut, matroska, y4m, mpegts, ...; --input-format names it if it cannot tell)
  anything else    a video, an image or a device (/dev/video0) opened with FFmpeg, turned as its rotation
                   tag says (--no-autorotate: as stored), scaled into the frame as --fit says
  -ss T and -t T start the input T seconds in and stop after T seconds (12.5, 1:02.5, 1:02:03).

OUTPUT
  FILE.raw         the frames exactly as the modules left them (320 x 240, or the --native size)
  -                standard output: raw frames, or the container --output-format names (nut, matroska,
                   y4m, mpegts, ...); a reader that closes the pipe ends the render with what it has
  still.png        one picture: the last frame, or frame N with --frame N (.png, .jpg, .bmp, .tiff)
  NAME%04d.png     one picture per frame, numbered from 0 (%d, %Nd or %0Nd; %% for a '%'; .png, .jpg,
                   .bmp, .tiff)
  FILE.EXT         a video file through FFmpeg, by extension: .mp4, .mkv, .mov and .3gp are H.264
                   (libx264), .webm VP9, .avi and .nut MPEG-4 part 2, .ogv Theora, .mpg MPEG-1, .ts,
                   .m2ts and .mxf MPEG-2, .y4m raw, .gif, .apng; --codec, --crf, --preset and --bitrate
                   choose the encoding
  The output is written at the output frame rate (the input's, or --fps) whatever the container. The
  input's audio is kept where the container can carry it: copied when the container takes its codec,
  encoded again when not; --no-audio leaves it out.
  An existing output is replaced (-y, the default) or never touched (-n). The output is written to a
  temporary file beside it and takes its place only when complete, so a failed render leaves the old
  file as it was.

SIZE
  The output is 320 x 240 unless --size WxH or --size input (the input's own size) says otherwise; the
  frames are scaled to it with --scale (nearest keeps the 16-bit look crisp). With --native the modules
  that can (edge, emboss, smooth) run at the output size itself instead of at 320 x 240.

FRAME RATE
  --fps is the rate of raw and testsrc input. For a video input it is the output's rate: the input's
  frames are dropped or repeated to it, as ffmpeg's -r on an output does.

CLOCK
  The modules animate on timeGetTime. During frame i it reads 1000 + the frame's timestamp in whole
  milliseconds counted from the first frame, floor(i * 1000 / fps), so a render is the same byte for
  byte however fast the machine is. The calendar the Time Generator draws starts at --clock-start
  ("2024-05-01 12:30:00" local time, 2024-05-01T12:30:00Z, @SECONDS; default: when the render starts)
  and moves with the frames' timestamps: with --clock-start a render is the same on any machine.

KEYS
  --keys "30:up,60:up,90:down,120:57,150:level=3,180:speed=up" sends OnKeyTrigered to every module of
  the chain, in chain order, before the output call of that frame (frames count from 0): up is 200, down
  is 208, any other number is passed as it is; NAME=VALUE sets a parameter (`vexfx info MODULE` lists
  them) of every module that has it by sending the presses that reach it, NAME=up and NAME=down move it
  one value. Several keys of one frame go in the order written.

EXAMPLES
  vexfx render -m raster_scroll --frames 150 -o wave.mp4
  vexfx render -m edge -m raster_scroll -i holiday.mp4 --fit crop --size input -o holiday-fx.mkv
  vexfx render -m edge -i phone.mp4 --native --size 1280x720 --crf 20 -o edges.mp4
  vexfx render -m news_generator --workdir texts --frames 300 -o news%04d.png
  vexfx render -m time_generator --clock-start "2024-01-01 00:00:00" -t 5 -o clock.mp4
  ffmpeg -i in.mkv -f nut - | vexfx render -m glass -i - -o - --output-format nut | ffplay -
  vexfx render -m smooth -i /dev/video0 -o camera.mp4          (Ctrl-C to stop)
  vexfx render -i in.raw -o out.raw                             (no module: a copy)
)";

constexpr const char* kLiveFooter =
    R"(The frames of the input go through the chain as with `vexfx render` (the same options, the same
frame-locked clock for timeGetTime) and are shown in a window, at the input's own pace; -o also records
them. The calendar the Time Generator draws is the real one. Without a display live fails at once.

KEYS IN THE WINDOW
  Up, Down    OnKeyTrigered 200 or 208 to every module of the chain, before the next frame
  Esc, Q      end the session (as does closing the window or Ctrl-C)

EXAMPLES
  vexfx live -m raster_scroll
  vexfx live -m gl_sphere_rotation -i /dev/video0 --zoom 3
)";

// CLI11 takes one-letter short options only; ffmpeg's -ss becomes --ss.
std::vector<std::string> ffmpegSpellings(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    args.push_back(arg == "-ss" ? "--ss" : arg);
  }
  std::reverse(args.begin(), args.end());  // CLI11 takes them last first
  return args;
}

std::string oneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

}  // namespace

// --help and --version: the text goes into standard output's buffer, unflushed (CLI11 ends the version
// with std::endl), so that main's one check of the output sees a failed write with its cause.
static int printedFor(const CLI::App& app, const CLI::Error& request) {
  std::ostringstream text;
  const int status = app.exit(request, text);
  std::fputs(text.str().c_str(), stdout);
  return status;
}

static int runCommand(int argc, char** argv) {
  CLI::App app{kDescription, "vexfx"};
  app.footer(kFooter);
  app.require_subcommand(0, 1);
  app.set_version_flag("--version", std::string("vexfx ") + vexfx_version() + " (libvexfx " + vexfx_version() + ")");

  // An unknown command is named, with the command it is closest to.
  if (argc >= 2 && argv[1][0] != '-' &&
      std::find(kCommands.begin(), kCommands.end(), std::string(argv[1])) == kCommands.end()) {
    const std::string suggestion = closestWord(argv[1], kCommands);
    std::fprintf(stderr, "vexfx: error: unknown command '%s'%s (see vexfx --help)\n", argv[1],
                 suggestion.empty() ? "" : ("; did you mean '" + suggestion + "'?").c_str());
    return 2;
  }

  RenderOptions options;
  std::string pixelFormat = "rgb565", fit = "pad", rate = "30", frames, start, duration, size = "320x240";
  std::string scaleFilter = "bicubic", crf, bitrate, clockStart, stillFrame;
  bool quiet = false, overwrite = false, never = false, noAudio = false, noAutorotate = false;
  int windowScale = 2;
  CLI::Option* rateOption = nullptr;
  // render and live take the same options; live shows the frames in a window and -o is optional there.
  auto addRenderOptions = [&](CLI::App* command, bool live) {
    command
        ->add_option("-m,--module", options.modules,
                     "a module by name (as `vexfx list` shows it) or by path to its .so; repeat it for a "
                     "chain, applied in the order given")
        ->type_name("NAME|PATH");
    command
        ->add_option("-i,--input", options.input, "testsrc, FILE.raw, - (standard input), or a video, image or device")
        ->type_name("INPUT")
        ->capture_default_str();
    command->add_option("--input-format", options.inputFormat, "what -i is: raw, or an FFmpeg format (nut, y4m, ...)")
        ->type_name("FORMAT");
    CLI::Option* output =
        command->add_option("-o,--output", options.output, "FILE.raw, a picture, NAME%04d.png, a video file or -")
            ->type_name("OUTPUT");
    if (!live) output->required();
    command
        ->add_option("--output-format", options.outputFormat,
                     "what -o is: raw, or an FFmpeg format (nut, matroska, y4m, mpegts, ...)")
        ->type_name("FORMAT");
    command->add_option("--pixel-format", pixelFormat, "the frames' 16-bit layout")
        ->check(CLI::IsMember({"rgb565", "rgb555"}).description(""))
        ->type_name("rgb565|rgb555")
        ->capture_default_str();
    command->add_option("--frames", frames, "stop after N frames")->type_name("N")->check(checkedBy(parseFrameCount));
    CLI::Option* fps = command
                           ->add_option("--fps", rate,
                                        "frame rate of raw and testsrc input; for a video input, the output's "
                                        "rate, to which its frames are dropped or repeated (30, 29.97, 30000/1001; "
                                        "1/1000 to 1000 frames a second)")
                           ->type_name("R")
                           ->check(checkedBy(parseRate))
                           ->capture_default_str();
    if (!live) rateOption = fps;
    command->add_option("--ss", start, "start T seconds into the input (also -ss)")
        ->type_name("T")
        ->check(checkedBy(parseSeconds));
    command->add_option("-t", duration, "stop after T seconds of input")
        ->type_name("T")
        ->check(checkedBy(parseSeconds));
    command
        ->add_option("--fit", fit,
                     "how an input of another size or shape fills the frame: stretch it, pad it with black bars, "
                     "or crop its overflow")
        ->check(CLI::IsMember({"stretch", "pad", "crop"}).description(""))
        ->type_name("stretch|pad|crop")
        ->capture_default_str();
    command->add_flag("--no-autorotate", noAutorotate, "take a video as stored, not turned as its rotation tag says");
    command->add_option("--size", size, "the output's size, or input for the input's own")
        ->type_name("WxH|input")
        ->check(checkedBy(parseSize))
        ->capture_default_str();
    if (!live) {
      command->add_option("--scale", scaleFilter, "how frames are scaled to the output size")
          ->type_name("nearest|bilinear|bicubic|lanczos")
          ->check(checkedBy(parseScaleFilter))
          ->capture_default_str();
    }
    command->add_flag("--native", options.native,
                      "run the modules that can (edge, emboss, smooth) at the output size, not at 320 x 240");
    command->add_option("--frame", stillFrame, "the frame a single picture output shows (default: the last)")
        ->type_name("N")
        ->check(CLI::Validator(
            [](const std::string& value) {
              const bool whole =
                  !value.empty() && value.size() <= 18 && value.find_first_not_of("0123456789") == std::string::npos;
              return whole ? std::string() : "'" + value + "' is not a frame number";
            },
            ""));
    command->add_option("--codec", options.codec, "the video encoder (libx264, libx265, libvpx-vp9, mpeg4, ffv1, ...)")
        ->type_name("NAME");
    command->add_option("--crf", crf, "constant quality of the encoder (x264 and x265: 0-51, VP9: 0-63)")
        ->type_name("N")
        ->check(CLI::Validator(
            [](const std::string& value) {
              const bool whole =
                  !value.empty() && value.size() <= 3 && value.find_first_not_of("0123456789") == std::string::npos;
              return whole ? std::string() : "'" + value + "' is not a quality from 0 up";
            },
            ""));
    command->add_option("--preset", options.preset, "the encoder's preset (x264, x265: ultrafast ... veryslow)")
        ->type_name("NAME");
    command->add_option("--bitrate", bitrate, "the video bit rate (2M, 800k)")
        ->type_name("R")
        ->check(checkedBy(parseBitrate));
    command->add_flag("--no-audio", noAudio, "leave the input's audio out");
    command->add_flag("-y", overwrite, "replace an existing output (the default)");
    command->add_flag("-n", never, "never replace an existing output: stop with an error instead");
    if (!live) {
      command
          ->add_option("--clock-start", clockStart,
                       "the calendar time of the first frame (default: now), \"2024-05-01 12:30:00\" local time, "
                       "...Z for UTC, or @SECONDS")
          ->type_name("DATE")
          ->check(checkedBy(parseClockStart));
    }
    command
        ->add_option("--keys", options.keys,
                     "scripted key presses, F:up, F:down, F:CODE or F:PARAMETER=VALUE, comma-separated")
        ->type_name("LIST");
    command->add_flag("-q,--quiet", quiet, "no progress line");
    command->add_flag("--verbose", options.verbose, "let FFmpeg and the encoders print their own lines too");
    command
        ->add_option("--workdir", options.workdir,
                     "change into DIR before loading the modules (the news generator reads vi_rodo.txt from "
                     "there)")
        ->type_name("DIR");
  };
  CLI::App* renderCommand = app.add_subcommand("render", "run video through a chain of modules");
  renderCommand->footer(kRenderFooter);
  addRenderOptions(renderCommand, false);
  CLI::App* liveCommand = app.add_subcommand("live", "show a chain of modules at work in a window");
  liveCommand->footer(kLiveFooter);
  addRenderOptions(liveCommand, true);
  liveCommand->add_option("--zoom", windowScale, "the window shows each frame N times its size")
      ->check(CLI::Range(1, 8))
      ->type_name("N")
      ->capture_default_str();
  // --scale N was the window's size before the output had a size of its own; in live it still is when it
  // is a number, and the output's filter otherwise.
  liveCommand
      ->add_option_function<std::string>(
          "--scale",
          [&](const std::string& value) {
            if (!value.empty() && value.find_first_not_of("0123456789") == std::string::npos) {
              windowScale = std::stoi(value.substr(0, 3));
            } else {
              scaleFilter = value;
            }
          },
          "how frames are scaled to the output size (nearest, bilinear, bicubic, lanczos); a number N is --zoom N")
      ->type_name("FILTER|N")
      ->check(CLI::Validator(
          [](const std::string& value) {
            if (!value.empty() && value.size() <= 3 && value.find_first_not_of("0123456789") == std::string::npos) {
              const int n = std::stoi(value);
              return n >= 1 && n <= 8 ? std::string() : "window scale " + value + " is not 1 to 8";
            }
            try {
              parseScaleFilter(value);
              return std::string();
            } catch (const HostError& error) {
              return std::string(error.what());
            }
          },
          ""));

  bool json = false;
  CLI::App* listCommand = app.add_subcommand("list", "show every module found");
  listCommand->add_flag("--json", json, "one JSON object per module");

  std::string infoModule;
  CLI::App* infoCommand = app.add_subcommand("info", "show one module: what it does, its parameters and keys");
  infoCommand->add_option("MODULE", infoModule, "a module by name or path")->required();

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
    std::vector<std::string> args = ffmpegSpellings(argc, argv);
    app.parse(args);
    if (app.get_subcommands().empty()) throw CLI::RequiredError("a command (render, live, list, info, thumbnail)");
  } catch (const CLI::CallForHelp& help) {
    return printedFor(app, help);
  } catch (const CLI::CallForVersion& version) {
    return printedFor(app, version);
  } catch (const CLI::ParseError& error) {
    std::fprintf(stderr, "vexfx: error: %s (see vexfx --help)\n", oneLine(error.what()).c_str());
    return 2;
  }
  // --frame picks the one frame a picture holds; it would otherwise silently cut a video short.
  if (!stillFrame.empty() &&
      (options.output.empty() || outputKind(options.output, options.outputFormat) != OutputKind::Picture)) {
    std::fprintf(stderr,
                 "vexfx: error: --frame %s: only for a single picture output (-o still.png), not %s; "
                 "--frames N stops after N frames (see vexfx --help)\n",
                 stillFrame.c_str(), options.output.empty() ? "a window" : options.output.c_str());
    return 2;
  }

  // The platform says where what it draws depends on the machine, such as a face that is not installed.
  vexSetNoticeHandler([](void*, const char* message) { std::fprintf(stderr, "vexfx: note: %s\n", message); }, nullptr);
  vexfx_set_log_callback(&printEngineLine, nullptr);
  bool outputOpened = false;
  try {
    if (*listCommand) return listModules(json);
    if (*infoCommand) return showModule(infoModule);
    if (*thumbnailCommand) return writeThumbnail(thumbnailModule, thumbnailOutput, scale);
    if (overwrite && never) throw HostError("-y and -n: give one of them");
    options.layout = pixelFormat == "rgb555" ? VEX_RGB555 : VEX_RGB565;
    options.fit = fit == "stretch" ? Fit::Stretch : fit == "crop" ? Fit::Crop : Fit::Pad;
    options.rate = parseRate(rate);
    options.rateGiven = rateOption != nullptr && rateOption->count() > 0;
    if (!frames.empty()) options.frames = parseFrameCount(frames);
    if (!start.empty()) options.startSeconds = parseSeconds(start);
    if (!duration.empty()) options.durationSeconds = parseSeconds(duration);
    options.size = parseSize(size);
    options.scale = parseScaleFilter(scaleFilter);
    if (!crf.empty()) options.crf = std::stoi(crf);
    if (!bitrate.empty()) options.bitrate = parseBitrate(bitrate);
    if (!stillFrame.empty()) options.stillFrame = std::stoll(stillFrame);
    options.overwrite = never ? Overwrite::Never : Overwrite::Yes;
    options.audio = !noAudio;
    options.autorotate = !noAutorotate;
    options.progress = !quiet;
    checkGlDevice();
    catchInterrupts();
    std::unique_ptr<FrameDisplay> display;
    if (*liveCommand) {
      // live draws the real calendar; render locks it to the frames from --clock-start or now.
      std::string title = "vexfx live:";
      for (const std::string& module : options.modules) title += " " + moduleNameOf(module);
      if (options.modules.empty()) title += " (no module)";
      const bool camera = options.input.rfind("/dev/", 0) == 0;
      display = openLiveDisplay(title, options.layout, windowScale, !camera);
      options.display = display.get();
    } else {
      options.calendarStartS =
          clockStart.empty() ? static_cast<int64_t>(std::time(nullptr)) : parseClockStart(clockStart);
    }
    const RenderResult result = render(options, interrupted, &outputOpened);
    if (!result.problem.empty()) {
      std::fprintf(stderr, "vexfx: error: %s\n", oneLine(result.problem).c_str());
      return 1;
    }
    if (result.interrupted) {
      std::fprintf(stderr, "vexfx: interrupted after %lld frames%s%s\n", static_cast<long long>(result.frames),
                   options.output.empty() ? "" : "; all of them are in ", options.output.c_str());
      return interruptedExitCode();
    }
    return 0;
  } catch (const HostError& error) {
    const std::string message = oneLine(error.what());
    if (interrupted.load() && !outputOpened) {
      // Stopped before the render began (waiting for the registry lock, opening the input): the outputs
      // were never opened. Once one was, a failure is an error whatever stopped the render: the frames
      // are not in a complete file, which is what an interrupt's status says.
      std::fprintf(stderr, "vexfx: %s%s\n", message.rfind("interrupted", 0) == 0 ? "" : "error: ", message.c_str());
      return interruptedExitCode();
    }
    std::fprintf(stderr, "vexfx: error: %s\n", message.c_str());
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vexfx: error: %s\n", oneLine(error.what()).c_str());
    return 1;
  }
}

// A standard descriptor the caller closed (`>&-`) would be taken by the next file opened, such as a
// module's copy in memory, and what was meant for standard output would go into that. Each closed one is
// held by /dev/null opened the other way round, so that using it still fails with EBADF, as it would
// closed.
static void holdClosedStandardDescriptors() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
    if (held >= 0 && held != fd) {
      dup2(held, fd);
      close(held);
    }
  }
}

// What a command prints stays in standard output's buffer until here (list, info and --help print well
// under its size), so a full disk, /dev/full or a closed standard output shows when it is flushed, with
// its cause: a listing that did not arrive is an error. A reader that went away (`| head`) asked for no
// more, and is not.
int main(int argc, char** argv) {
  holdClosedStandardDescriptors();
  static char outputBuffer[1 << 18];
  std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
  const int status = runCommand(argc, argv);
  errno = 0;
  std::cout.flush();
  if (std::fflush(stdout) == 0 && !std::ferror(stdout) && std::cout.good()) return status;
  const int error = errno;
  if (error == EPIPE) return status;
  std::fprintf(stderr, "vexfx: error: cannot write standard output: %s\n",
               error != 0 ? std::strerror(error) : "a write failed");
  return status == 0 ? 1 : status;
}

#if defined(__SANITIZE_ADDRESS__)
// Sanitizer builds only: the session-bus library that SDL's window code loads keeps one buffer for the life
// of the process, and fontconfig loses a few hundred bytes while it parses its configuration (the
// generators and the test pattern's frame number draw in fontconfig faces), and x265 does not free its
// frame filters' row buffers when the encoder is closed (--codec libx265); nothing here can free any of
// them. LeakSanitizer reads this hook from the program itself.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\nleak:libfontconfig.so\nleak:libx265.so\n";
}
// ... and says nothing of them, so that the program's stderr is only its own lines.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_options() {
  return "print_suppressions=0";
}
#endif
