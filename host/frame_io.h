// Where frames come from and where they go: the built-in test pattern, raw frame files and pipes,
// pictures, and (media_io.cpp, media_sink.cpp) anything FFmpeg can read or write.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/output_file.h"
#include "host/rate.h"
#include "vexfx/vexfx.h"
#include "vexplatform/ddraw.h"

struct AVPacket;
struct AVCodecParameters;

namespace vexfx::host {

// The modules' own frame.
constexpr DWORD kFrameWidth = VEXFX_FRAME_WIDTH;
constexpr DWORD kFrameHeight = VEXFX_FRAME_HEIGHT;
constexpr size_t kFramePixels = size_t{kFrameWidth} * kFrameHeight;
constexpr size_t kFrameBytes = kFramePixels * sizeof(uint16_t);

struct FrameSize {
  int32_t width = static_cast<int32_t>(kFrameWidth);
  int32_t height = static_cast<int32_t>(kFrameHeight);
  size_t pixels() const { return static_cast<size_t>(width) * static_cast<size_t>(height); }
  bool operator==(const FrameSize&) const = default;
};

enum class Fit { Stretch, Pad, Crop };

// A rectangle of a picture.
struct Rect {
  int32_t x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};

// Where a frame goes in an output of another size: the part of the frame taken, and where in the
// output it lands (the rest of the output is black).
struct Placement {
  Rect from;
  Rect to;
};

// The rectangle of a `width` x `height` area that a picture of `aspect` (width / height) takes when it
// is fitted into it: all of it (stretch), the centred part of the picture's shape (pad), or, for crop,
// all of it too (the picture's overflow is cut instead).
Rect fitInside(int32_t width, int32_t height, double aspect, Fit fit);

// How a frame of `frame` pixels, whose picture lies in `picture`, goes out at `output`: with the inverse
// of the fit it came in with, so that a picture padded into the frame fills an output of its own shape
// and is shown whole, with the frame's bars, at any other (an output of the frame's shape is the frame
// scaled), and a cropped one gets bars again; a frame of the modules' own making (`generated`) goes out
// with the fit itself. A frame the size of the output goes out as it is.
Placement placeFrame(FrameSize frame, Rect picture, FrameSize output, Fit fit, bool generated);

// Every output has a constant frame rate: frame i lasts from i / rate to (i + 1) / rate.
struct FrameTime {
  int64_t pts = 0;       // in timeBase, counted from the first frame
  int64_t duration = 1;  // in timeBase
  Rational timeBase{1, 30};
  uint32_t clockMs = 0;  // pts in whole milliseconds (rounded down): what the modules' clock adds to 1000
};

// Frame i of a constant rate: pts i in units of 1 / rate, clock floor(i * 1000 / rate) (frameClockMs).
FrameTime constantRateTime(int64_t index, Rational rate);

// How pictures are scaled to another size.
enum class ScaleFilter { Nearest, Bilinear, Bicubic, Lanczos, Area };

// An audio packet on its way from the input to the output, with its timestamps in the stream's time
// base counted from the first video frame.
struct PacketDeleter {
  void operator()(AVPacket* packet) const;
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

// What the output needs to know of the input's audio stream.
struct AudioInput {
  const AVCodecParameters* parameters = nullptr;
  Rational timeBase{1, 1};
};

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // Fills a frame of size() in the session's layout; false at the end (or when interrupted).
  virtual bool read(uint16_t* pixels, FrameTime& time) = 0;
  // The size of the frames read() fills.
  virtual FrameSize size() const { return FrameSize{}; }
  // The picture's own size (rotated as it is shown), for --size input.
  virtual FrameSize inputSize() const { return FrameSize{}; }
  // Where the picture lies in the frames read() fills (pad leaves bars around it).
  virtual Rect pictureRect() const { return Rect{0, 0, size().width, size().height}; }
  // How many frames there are, when that is known in advance.
  virtual std::optional<int64_t> frameCount() const { return std::nullopt; }
  // The frame rate of the frames read() gives.
  virtual Rational rate() const = 0;
  // A problem found after the frames that could be read (a truncated raw file, a decoding error), to be
  // reported once those frames are written (where they replace no older output); empty if none.
  virtual std::string problem() const { return {}; }
  // The input's audio stream, or null when it has none (or audio is not wanted).
  virtual const AudioInput* audio() const { return nullptr; }
  // The audio packets read so far that belong before the next frame, in order.
  virtual void takeAudio(std::vector<PacketPtr>& packets) { (void)packets; }
};

class FrameSink {
 public:
  // A sink destroyed without close() leaves its target as it was before the render.
  virtual ~FrameSink() = default;
  // One frame of the modules' making, `size` pixels (320 x 240, or the native size).
  virtual void write(const uint16_t* pixels, FrameSize size, const FrameTime& time) = 0;
  virtual void writeAudio(PacketPtr packet) { (void)packet; }
  // Finishes the file so that it plays (trailer, last packets) and puts it in place of the target;
  // throws HostError when that fails.
  virtual void close() = 0;
  // The same for a render that failed after some frames: the file takes the target's place only where
  // there is no file there, so that the frames made are kept and an older output is never replaced.
  // False when there was one: it stays as it was.
  virtual bool closeAfterFailure() = 0;
  // True once standard output was closed by its reader: the render ends cleanly with what was written.
  virtual bool readerGone() const { return false; }
};

struct SourceOptions {
  VexPixelLayout layout = VEX_RGB565;
  Rational rate{30, 1};                // raw and testsrc input
  std::optional<Rational> outputRate;  // --fps for a video input: its frames are dropped or repeated to it
  Fit fit = Fit::Pad;
  // How a video's pictures are brought to the frame size. Bicubic, by measurement: from 1080p it was the
  // closest to a Lanczos reference on average, within 0.1 dB of the closest on every picture
  // (tests/host/scale_choice_test.cpp), and on four slice threads costs about 0.4 ms a frame more than
  // area averaging (bench/scale_quality.sh has both references and the costs).
  ScaleFilter filter = ScaleFilter::Bicubic;
  FrameSize size;                         // the frames read() fills
  bool sizeFromInput = false;             // ... or at the picture's own size (--native --size input)
  std::string format;                     // --input-format: "raw" or an FFmpeg demuxer's name
  double startSeconds = 0;                // -ss
  std::optional<double> durationSeconds;  // -t
  std::optional<int64_t> frameLimit;      // --frames: no audio past the last frame either
  bool autorotate = true;
  bool audio = true;
  const std::atomic<bool>* interrupted = nullptr;  // lets a blocking read give up
};

// "testsrc", FILE.raw, "-" (standard input), or anything FFmpeg opens. Throws HostError naming the
// input at fault.
std::unique_ptr<FrameSource> openSource(const std::string& input, const SourceOptions& options);

struct SinkOptions {
  VexPixelLayout layout = VEX_RGB565;
  Rational rate{30, 1};
  FrameSize size;       // of the pictures written; frames of another size are scaled
  Placement placement;  // where the frames go in a picture of another size
  ScaleFilter filter = ScaleFilter::Bicubic;
  std::string format;  // --output-format: "raw" or an FFmpeg muxer's name
  std::string codec;   // --codec: an encoder or codec name
  std::optional<int> crf;
  std::string preset;
  int64_t bitrate = 0;                // bits per second; 0: the encoder's own choice
  std::optional<int64_t> stillFrame;  // --frame N for a single picture (default: the last)
  Overwrite overwrite = Overwrite::Yes;
  const AudioInput* audio = nullptr;  // the input's audio, to be copied or encoded again
  bool verbose = false;
};

// What kind of output a name is.
enum class OutputKind { Raw, Picture, PictureSequence, Video };
OutputKind outputKind(const std::string& output, const std::string& format);

// FILE.raw, a picture (still.png) or picture pattern (out%04d.png; .png, .jpg, .bmp, .tiff), "-", or a
// video file by extension. Creates the output; throws HostError when it cannot be written.
std::unique_ptr<FrameSink> openSink(const std::string& output, const SinkOptions& options);

// Raw frames: 16-bit little-endian pixels, back to back, no header.
std::unique_ptr<FrameSource> openRawSource(const std::string& path, const SourceOptions& options);
std::unique_ptr<FrameSink> openRawSink(const std::string& path, Overwrite overwrite);
// The test pattern from its frame `first` on (the frames before it are never drawn).
std::unique_ptr<FrameSource> openTestPattern(VexPixelLayout layout, Rational rate, int64_t first = 0);
std::unique_ptr<FrameSink> openPictureSink(const std::string& path, const SinkOptions& options);
std::unique_ptr<FrameSource> openMediaSource(const std::string& url, const SourceOptions& options);
std::unique_ptr<FrameSink> openMediaSink(const std::string& path, const SinkOptions& options);

bool endsWith(const std::string& text, const std::string& suffix);
// A picture file by its extension: .png, .jpg, .jpeg, .bmp, .tif, .tiff (any case).
bool isPictureName(const std::string& path);

}  // namespace vexfx::host
