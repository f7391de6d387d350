// Where frames come from and where they go: the built-in test pattern, raw frame files, PNG sequences,
// and (media_io.cpp) anything FFmpeg can read or write.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "vexfx/vexfx.h"
#include "vexplatform/ddraw.h"

namespace vexfx::host {

// The modules' frame, which every source fills and every sink takes.
constexpr DWORD kFrameWidth = VEXFX_FRAME_WIDTH;
constexpr DWORD kFrameHeight = VEXFX_FRAME_HEIGHT;
constexpr size_t kFramePixels = size_t{kFrameWidth} * kFrameHeight;
constexpr size_t kFrameBytes = kFramePixels * sizeof(uint16_t);

struct Rational {
  int64_t num = 0;
  int64_t den = 1;
};

// "30", "29.97" or "30000/1001"; throws HostError unless it is a positive rate.
Rational parseRate(const std::string& text);

struct FrameTime {
  int64_t pts = 0;       // in timeBase, counted from the first frame
  int64_t duration = 1;  // in timeBase
  Rational timeBase{1, 30};
  uint32_t clockMs = 0;  // pts in whole milliseconds (rounded down): what the modules' clock adds to 1000
};

// Frame i of a constant rate: pts i in units of 1 / rate, clock floor(i * 1000 / rate).
FrameTime constantRateTime(int64_t index, Rational rate);

enum class Fit { Stretch, Pad, Crop };

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // Fills a 320 x 240 frame in the session's layout; false at the end (or when interrupted).
  virtual bool read(uint16_t* pixels, FrameTime& time) = 0;
  // How many frames there are, when that is known in advance.
  virtual std::optional<int64_t> frameCount() const { return std::nullopt; }
  // The frame rate the output should be written at.
  virtual Rational rate() const = 0;
  // A problem found after the frames that could be read (a truncated raw file, a decoding error), to be
  // reported once the output is complete; empty if none.
  virtual std::string problem() const { return {}; }
};

class FrameSink {
 public:
  // A sink destroyed without close() leaves its target as it was before the render.
  virtual ~FrameSink() = default;
  virtual void write(const uint16_t* pixels, const FrameTime& time) = 0;
  // Finishes the file so that it plays (trailer, last packets) and puts it in place of the target;
  // throws HostError when that fails.
  virtual void close() = 0;
};

struct SourceOptions {
  VexPixelLayout layout = VEX_RGB565;
  Rational rate{30, 1};  // raw and testsrc input
  Fit fit = Fit::Pad;
  const std::atomic<bool>* interrupted = nullptr;  // lets a blocking read give up
};

// "testsrc", FILE.raw, or anything FFmpeg opens. Throws HostError naming the input at fault.
std::unique_ptr<FrameSource> openSource(const std::string& input, const SourceOptions& options);

// FILE.raw, a PNG pattern (out%04d.png), or a video file by extension. Creates the output; throws
// HostError when it cannot be written.
std::unique_ptr<FrameSink> openSink(const std::string& output, VexPixelLayout layout, Rational rate);

// Raw frames: 320 x 240 16-bit little-endian pixels, back to back, no header.
std::unique_ptr<FrameSource> openRawSource(const std::string& path, Rational rate);
std::unique_ptr<FrameSink> openRawSink(const std::string& path);
std::unique_ptr<FrameSource> openTestPattern(VexPixelLayout layout, Rational rate);
std::unique_ptr<FrameSink> openPngSequenceSink(const std::string& pattern, VexPixelLayout layout);
std::unique_ptr<FrameSource> openMediaSource(const std::string& url, const SourceOptions& options);
std::unique_ptr<FrameSink> openMediaSink(const std::string& path, VexPixelLayout layout, Rational rate);

bool endsWith(const std::string& text, const std::string& suffix);

}  // namespace vexfx::host
