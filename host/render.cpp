#include "host/render.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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
  if (path.empty() || path == "testsrc" || isUrl(path)) return path;
  return fs::absolute(path).lexically_normal().string();
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat first = {};
  struct stat second = {};
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace

RenderResult render(const RenderOptions& options, const std::atomic<bool>& interrupted) {
  if (options.output.empty() && options.display == nullptr) throw HostError("no output given (-o FILE)");
  const std::vector<ScriptedKey> keys = parseKeys(options.keys);
  const std::string input = absoluteFrom(options.input);
  const std::string output = absoluteFrom(options.output);
  std::vector<std::string> modulePaths;
  for (const std::string& module : options.modules) modulePaths.push_back(absoluteFrom(resolveModule(module)));
  if (!options.workdir.empty() && chdir(options.workdir.c_str()) != 0) {
    throw HostError("--workdir " + options.workdir + ": " + std::strerror(errno));
  }

  SourceOptions sourceOptions;
  sourceOptions.layout = options.layout;
  sourceOptions.rate = options.rate;
  sourceOptions.fit = options.fit;
  sourceOptions.interrupted = &interrupted;
  auto source = openSource(input, sourceOptions);
  if (input != "testsrc" && !output.empty() && sameFile(input, output)) {
    throw HostError("output " + output + " is the input file; it would be overwritten while it is read");
  }

  vexfx_options engineOptions;
  vexfx_options_init(&engineOptions);
  engineOptions.layout = options.layout == VEX_RGB555 ? VEXFX_FORMAT_RGB555 : VEXFX_FORMAT_RGB565;
  // Every module is a private copy, so a module named twice runs as two instances with their own state.
  EngineInstance session(modulePaths, engineOptions);
  session.start();
  // Created only now, so that a module that cannot start leaves an existing output as it was.
  std::unique_ptr<FrameSink> sink = output.empty() ? nullptr : openSink(output, options.layout, source->rate());

  std::optional<int64_t> total = source->frameCount();
  if (options.frames && (!total || *options.frames < *total)) total = options.frames;
  Progress progress(options.progress, total);
  RenderResult result;
  size_t nextKey = 0;
  std::vector<int32_t> pressed;
  PipelineStages stages;
  stages.read = [&](PipelineFrame& frame) { return source->read(frame.pixels.data(), frame.time); };
  stages.process = [&](PipelineFrame& frame) {
    // The scripted keys of this frame (sorted, so they start at nextKey), then those the user pressed.
    while (nextKey < keys.size() && keys[nextKey].frame <= frame.index) session.key(keys[nextKey++].code);
    if (options.display != nullptr) {
      pressed.clear();
      if (!options.display->pollKeys(pressed)) return false;
      for (const int32_t code : pressed) session.key(code);
    }
    // The frame in the modules' own format and size, which the engine copies in without converting.
    const vexfx_frame input16{frame.pixels.data(), static_cast<int32_t>(kFrameWidth),
                              static_cast<int32_t>(kFrameHeight), static_cast<int32_t>(kFrameWidth * 2),
                              engineOptions.layout};
    session.process(frame.time.clockMs, &input16, nullptr);
    int32_t width = 0, height = 0;
    std::memcpy(frame.pixels.data(), session.framePixels(width, height), kFrameBytes);
    if (options.display != nullptr) options.display->present(frame.pixels.data(), frame.time);
    return true;
  };
  if (sink) stages.write = [&](const PipelineFrame& frame) { sink->write(frame.pixels.data(), frame.time); };
  stages.written = [&](int64_t done) { progress.update(done); };
  PipelineOptions pipelineOptions;
  pipelineOptions.threaded = options.display == nullptr;  // a window is polled and drawn on this thread
  pipelineOptions.frameLimit = options.frames;
  pipelineOptions.interrupted = &interrupted;
  result.frames = runPipeline(stages, pipelineOptions);
  progress.finish(result.frames);
  result.interrupted = interrupted.load();  // closing the display is an ordinary end
  result.problem = source->problem();
  session.stop();
  if (sink) sink->close();
  return result;
}

}  // namespace vexfx::host
