// `vexfx render`: frames from a source, through a chain of modules, into a sink.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/frame_io.h"

namespace vexfx::host {

// A window the frames are shown in as they are made (`vexfx live`).
class FrameDisplay {
 public:
  virtual ~FrameDisplay() = default;
  // Key codes the user pressed since the last call, for OnKeyTrigered; false once the user closed it.
  virtual bool pollKeys(std::vector<int32_t>& codes) = 0;
  // Shows a finished frame, no earlier than its timestamp after the first frame was shown.
  virtual void present(const uint16_t* pixels, const FrameTime& time) = 0;
};

struct RenderOptions {
  std::vector<std::string> modules;  // names or paths, in chain order
  std::string input = "testsrc";
  std::string output;
  VexPixelLayout layout = VEX_RGB565;
  std::optional<int64_t> frames;
  Rational rate{30, 1};
  Fit fit = Fit::Pad;
  std::string keys;
  bool progress = true;
  std::string workdir;              // the process changes into it before the modules are loaded
  FrameDisplay* display = nullptr;  // with a display the output is optional
};

struct RenderResult {
  int64_t frames = 0;
  bool interrupted = false;  // by a signal
  std::string problem;       // an input problem found after the frames that were rendered
};

// Throws HostError for anything that stops the render before or while it runs; the lifecycle of every
// created module is ended and the output finished before the error leaves.
RenderResult render(const RenderOptions& options, const std::atomic<bool>& interrupted);

}  // namespace vexfx::host
