#include "host/render.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "host/engine.h"
#include "host/error.h"
#include "host/keys.h"
#include "host/pipeline.h"
#include "host/progress.h"

namespace fs = std::filesystem;

namespace vexfx::host {

namespace {

bool isUrl(const std::string& text) { return text.find("://") != std::string::npos; }

// Paths given on the command line mean what they meant where the user typed them, --workdir or not.
std::string absoluteFrom(const std::string& path) {
  if (path.empty() || path == "testsrc" || path == "-" || isUrl(path)) return path;
  return fs::absolute(path).lexically_normal().string();
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat first = {};
  struct stat second = {};
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// The modules of the chain that have a parameter, for --keys NAME=VALUE.
struct ChainParameter {
  int32_t module;
  vexfx_parameter_info info;
};

std::vector<ChainParameter> parametersNamed(const std::vector<std::string>& modulePaths, const std::string& name) {
  std::vector<ChainParameter> found;
  for (size_t i = 0; i < modulePaths.size(); ++i) {
    const std::string module = moduleNameOf(modulePaths[i]);
    for (int32_t p = 0;; ++p) {
      vexfx_parameter_info info{};
      if (vexfx_module_parameter(module.c_str(), p, &info) != VEXFX_OK) break;
      if (name == info.name) found.push_back(ChainParameter{static_cast<int32_t>(i), info});
    }
  }
  return found;
}

// The values a parameter takes, in order.
std::vector<int32_t> valuesOf(const vexfx_parameter_info& info) {
  std::vector<int32_t> values;
  if (info.values != nullptr) {
    values.assign(info.values, info.values + info.value_count);
  } else {
    for (int32_t v = info.minimum; v <= info.maximum; ++v) values.push_back(v);
  }
  return values;
}

// A value as written in --keys: a number or one of the value's names.
std::optional<int32_t> valueNamed(const vexfx_parameter_info& info, const std::string& text) {
  const std::vector<int32_t> values = valuesOf(info);
  if (info.value_names != nullptr) {
    for (int32_t i = 0; i < info.value_count; ++i) {
      if (text == info.value_names[i]) return values[static_cast<size_t>(i)];
    }
  }
  try {
    size_t used = 0;
    const long number = std::stol(text, &used);
    if (used == text.size()) {
      for (const int32_t v : values) {
        if (v == number) return v;
      }
    }
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

std::string describeValues(const vexfx_parameter_info& info) {
  const std::vector<int32_t> values = valuesOf(info);
  std::string text;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(values[i]);
    if (info.value_names != nullptr) text += std::string(" (") + info.value_names[i] + ")";
  }
  return text + ", up or down";
}

// Checks every NAME=VALUE of the key script against the chain before anything starts.
void checkParameterKeys(const std::vector<ScriptedKey>& keys, const std::vector<std::string>& modulePaths) {
  for (const ScriptedKey& key : keys) {
    if (key.parameter.empty()) continue;
    const std::vector<ChainParameter> found = parametersNamed(modulePaths, key.parameter);
    const std::string item = std::to_string(key.frame) + ":" + key.parameter + "=" + key.value;
    if (found.empty())
      throw HostError("--keys: no module of the chain has a parameter '" + key.parameter + "' (" + item + ")");
    if (key.value == "up" || key.value == "down") continue;
    for (const ChainParameter& parameter : found) {
      if (!valueNamed(parameter.info, key.value)) {
        throw HostError("--keys: " + item + ": " + key.parameter + " takes " + describeValues(parameter.info));
      }
    }
  }
}

// Queues the presses that carry out one scripted item.
void applyKey(EngineInstance& session, const ScriptedKey& key, const std::vector<std::string>& modulePaths) {
  if (key.parameter.empty()) {
    session.key(key.code);
    return;
  }
  for (const ChainParameter& parameter : parametersNamed(modulePaths, key.parameter)) {
    int32_t target = 0;
    if (key.value == "up" || key.value == "down") {
      // One step along the parameter's values, round from one end to the other where the keys wrap.
      int32_t now = 0;
      check(vexfx_get_parameter(session.handle(), parameter.module, key.parameter.c_str(), &now));
      const std::vector<int32_t> values = valuesOf(parameter.info);
      size_t at = 0;
      while (at < values.size() && values[at] != now) ++at;
      if (at == values.size()) continue;
      const bool up = key.value == "up";
      if (up) {
        at = at + 1 < values.size() ? at + 1 : (parameter.info.wraps != 0 ? 0 : at);
      } else {
        at = at > 0 ? at - 1 : (parameter.info.wraps != 0 ? values.size() - 1 : at);
      }
      target = values[at];
    } else {
      target = *valueNamed(parameter.info, key.value);
    }
    check(vexfx_set_parameter(session.handle(), parameter.module, key.parameter.c_str(), target));
  }
}

// Whether every module of the chain can run at another size than 320 x 240.
bool chainRunsNative(const std::vector<std::string>& modulePaths, std::string& fixedOne) {
  for (const std::string& path : modulePaths) {
    vexfx_module_info info{};
    check(vexfx_module_info_get(path.c_str(), &info));
    if (info.native_size == 0) {
      fixedOne = info.name;
      return false;
    }
  }
  return true;
}

bool startsWithGenerator(const std::vector<std::string>& modulePaths) {
  if (modulePaths.empty()) return false;
  vexfx_module_info info{};
  check(vexfx_module_info_get(modulePaths[0].c_str(), &info));
  return info.kind == VEXFX_KIND_GENERATOR;
}

}  // namespace

RenderResult render(const RenderOptions& options, const std::atomic<bool>& interrupted, bool* outputOpened) {
  if (options.output.empty() && options.display == nullptr) throw HostError("no output given (-o FILE)");
  const std::vector<ScriptedKey> keys = parseKeys(options.keys);
  const std::string input = absoluteFrom(options.input);
  const std::string output = absoluteFrom(options.output);
  std::vector<std::string> modulePaths;
  for (const std::string& module : options.modules) modulePaths.push_back(absoluteFrom(resolveModule(module)));
  checkParameterKeys(keys, modulePaths);
  if (!output.empty()) checkOverwrite(output, options.overwrite);
  const OutputKind kind = output.empty() ? OutputKind::Raw : outputKind(output, options.outputFormat);
  if (!options.workdir.empty() && chdir(options.workdir.c_str()) != 0) {
    throw HostError("--workdir " + options.workdir + ": " + std::strerror(errno));
  }

  SourceOptions sourceOptions;
  sourceOptions.layout = options.layout;
  sourceOptions.rate = options.rate;
  sourceOptions.fit = options.fit;
  sourceOptions.format = options.inputFormat;
  sourceOptions.startSeconds = options.startSeconds;
  sourceOptions.durationSeconds = options.durationSeconds;
  sourceOptions.autorotate = options.autorotate;
  sourceOptions.audio = options.audio && (kind == OutputKind::Video);
  sourceOptions.interrupted = &interrupted;
  std::optional<int64_t> frameLimit = options.frames;
  if (options.stillFrame && (!frameLimit || *options.stillFrame + 1 < *frameLimit))
    frameLimit = *options.stillFrame + 1;
  sourceOptions.frameLimit = frameLimit;
  if (options.rateGiven) sourceOptions.outputRate = options.rate;

  // The size the pictures are written at, and the size the chain runs at: 320 x 240, or with --native
  // the output size when every module can run at it.
  bool native = false;
  if (options.native) {
    std::string fixedOne;
    native = chainRunsNative(modulePaths, fixedOne);
    if (!native) {
      std::fprintf(stderr, "vexfx: warning: --native: %s runs at 320 x 240 only, so the chain does too\n",
                   fixedOne.c_str());
    }
  }
  // The input's own size is known once it is open, which is done once: a pipe cannot be read twice.
  if (native && !options.size.input) sourceOptions.size = options.size.size;
  sourceOptions.sizeFromInput = native && options.size.input;
  auto source = openSource(input, sourceOptions);
  if (input != "testsrc" && input != "-" && !output.empty() && sameFile(input, output)) {
    throw HostError("output " + output + " is the input file; it would be overwritten while it is read");
  }
  const FrameSize frameSize = source->size();
  const FrameSize outputSize = options.size.input ? source->inputSize() : options.size.size;
  if (kind == OutputKind::Raw && !(outputSize == frameSize)) {
    throw HostError("--size: raw output holds the modules' own frames (" + std::to_string(frameSize.width) + " x " +
                    std::to_string(frameSize.height) + "); give --native to run the chain at another size");
  }
  // A generator's frame goes out with the fit, a picture's with its inverse. (Asking the first module
  // what it is loads another copy of it: only when the output has another size.)
  const bool generated =
      !output.empty() && kind != OutputKind::Raw && !(frameSize == outputSize) && startsWithGenerator(modulePaths);

  vexfx_options engineOptions;
  vexfx_options_init(&engineOptions);
  engineOptions.layout = options.layout == VEX_RGB555 ? VEXFX_FORMAT_RGB555 : VEXFX_FORMAT_RGB565;
  engineOptions.native_size = native ? 1 : 0;
  if (options.calendarStartS) {
    engineOptions.calendar_locked = 1;
    engineOptions.calendar_start_s = *options.calendarStartS;
  }
  // Every module is a private copy, so a module named twice runs as two instances with their own state.
  EngineInstance session(modulePaths, engineOptions);
  session.start();
  // Created only now, so that a module that cannot start leaves an existing output as it was.
  std::unique_ptr<FrameSink> sink;
  if (!output.empty()) {
    SinkOptions sinkOptions;
    sinkOptions.layout = options.layout;
    sinkOptions.rate = source->rate();
    sinkOptions.size = outputSize;
    sinkOptions.filter = options.scale;
    sinkOptions.format = options.outputFormat;
    sinkOptions.codec = options.codec;
    sinkOptions.crf = options.crf;
    sinkOptions.preset = options.preset;
    sinkOptions.bitrate = options.bitrate;
    sinkOptions.stillFrame = options.stillFrame;
    sinkOptions.overwrite = options.overwrite;
    sinkOptions.audio = source->audio();
    sinkOptions.verbose = options.verbose;
    if (kind == OutputKind::Raw) sinkOptions.size = frameSize;
    sinkOptions.placement = placeFrame(frameSize, source->pictureRect(), sinkOptions.size, options.fit, generated);
    sink = openSink(output, sinkOptions);
    if (outputOpened != nullptr) *outputOpened = true;
  }

  std::optional<int64_t> total = source->frameCount();
  if (frameLimit && (!total || *frameLimit < *total)) total = frameLimit;
  Progress progress(options.progress, total);
  RenderResult result;

  size_t nextKey = 0;
  std::vector<int32_t> pressed;
  PipelineStages stages;
  stages.read = [&](PipelineFrame& frame) {
    if (!source->read(frame.pixels.data(), frame.time)) return false;
    source->takeAudio(frame.audio);
    return true;
  };
  stages.readRest = [&](std::vector<PacketPtr>& audio) { source->takeAudio(audio); };
  stages.process = [&](PipelineFrame& frame) {
    // The scripted keys of this frame (sorted, so they start at nextKey), then those the user pressed.
    while (nextKey < keys.size() && keys[nextKey].frame <= frame.index) applyKey(session, keys[nextKey++], modulePaths);
    if (options.display != nullptr) {
      pressed.clear();
      if (!options.display->pollKeys(pressed)) return false;
      for (const int32_t code : pressed) session.key(code);
    }
    const vexfx_frame pixels{frame.pixels.data(), frameSize.width, frameSize.height, frameSize.width * 2,
                             engineOptions.layout};
    // The frame goes back into the same buffer: the engine copies its own frame out, unconverted.
    session.process(frame.time.clockMs, &pixels, &pixels);
    if (options.display != nullptr) options.display->present(frame.pixels.data(), frameSize, frame.time);
    return true;
  };
  if (sink != nullptr) {
    stages.write = [&](PipelineFrame& frame) {
      for (PacketPtr& packet : frame.audio) sink->writeAudio(std::move(packet));
      if (frame.picture) sink->write(frame.pixels.data(), frameSize, frame.time);
      return !sink->readerGone();
    };
  }
  stages.written = [&](int64_t done) { progress.update(done); };
  PipelineOptions pipelineOptions;
  pipelineOptions.framePixels = frameSize.pixels();
  pipelineOptions.frameLimit = frameLimit;
  pipelineOptions.interrupted = &interrupted;
  result.frames = runPipeline(stages, pipelineOptions);
  progress.finish(result.frames);
  result.interrupted = interrupted.load();  // closing the display is an ordinary end
  result.problem = source->problem();
  session.stop();
  if (sink && result.problem.empty()) {
    sink->close();
  } else if (sink && !sink->closeAfterFailure() && output != "-" && fs::exists(output)) {
    result.problem += "; " + output + " was left as it was";
  }
  return result;
}

}  // namespace vexfx::host
