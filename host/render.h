// `vexfx render`: frames from a source, through a chain of modules, into a sink. Decoding and fitting,
// the chain, and converting and encoding run on three threads joined by small queues; the chain runs on
// the calling thread, frame after frame in order.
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
  virtual void present(const uint16_t* pixels, FrameSize size, const FrameTime& time) = 0;
};

// The size the output is written at: --size WxH, or the input's own (--size input).
struct OutputSize {
  bool input = false;
  FrameSize size;
};

struct RenderOptions {
  std::vector<std::string> modules;  // names or paths, in chain order
  std::string input = "testsrc";
  std::string inputFormat;  // --input-format
  std::string output;
  std::string outputFormat;  // --output-format
  VexPixelLayout layout = VEX_RGB565;
  std::optional<int64_t> frames;
  Rational rate{30, 1};
  bool rateGiven = false;  // --fps given: a video input is converted to it
  Fit fit = Fit::Pad;
  std::string keys;
  bool progress = true;
  std::string workdir;  // the process changes into it before the modules are loaded
  double startSeconds = 0;
  std::optional<double> durationSeconds;
  bool autorotate = true;
  bool audio = true;
  OutputSize size;
  ScaleFilter scale = ScaleFilter::Bicubic;
  bool native = false;
  std::string codec;
  std::optional<int> crf;
  std::string preset;
  int64_t bitrate = 0;
  std::optional<int64_t> stillFrame;  // --frame N
  Overwrite overwrite = Overwrite::Yes;
  // The calendar the generators see: locked to the frames from this start (seconds since 1970); none:
  // the system's calendar clock (live).
  std::optional<int64_t> calendarStartS;
  bool verbose = false;
  FrameDisplay* display = nullptr;  // with a display the output is optional
};

struct RenderResult {
  int64_t frames = 0;
  bool interrupted = false;  // by a signal
  std::string problem;       // an input problem found after the frames that were rendered
};

// Throws HostError for anything that stops the render before or while it runs; the lifecycle of every
// created module is ended and the output finished before the error leaves. `outputOpened`, when given, is
// set once the output file is open, so a caller can tell a failure of the output from one before it.
RenderResult render(const RenderOptions& options, const std::atomic<bool>& interrupted, bool* outputOpened = nullptr);

}  // namespace vexfx::host
