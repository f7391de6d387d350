#include "host/frame_io.h"

extern "C" {
#include <libavutil/mathematics.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "host/av_common.h"
#include "host/error.h"
#include "host/output_file.h"
#include "host/png_io.h"
#include "vexfx/vexfx.h"

namespace vexfx::host {

static_assert(std::endian::native == std::endian::little, "raw frames are the surface's bytes as they lie");

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

FrameTime constantRateTime(int64_t index, Rational rate) {
  FrameTime time;
  time.pts = index;
  time.duration = 1;
  time.timeBase = Rational{rate.den, rate.num};
  time.clockMs = frameClockMs(index, rate);
  return time;
}

Rect fitInside(int32_t width, int32_t height, double aspect, Fit fit) {
  Rect rect{0, 0, width, height};
  if (fit != Fit::Pad) return rect;
  const double areaAspect = static_cast<double>(width) / height;
  if (aspect > areaAspect) {
    rect.h = std::clamp(static_cast<int32_t>(width / aspect + 0.5), 1, height);
    rect.y = (height - rect.h) / 2;
  } else {
    rect.w = std::clamp(static_cast<int32_t>(height * aspect + 0.5), 1, width);
    rect.x = (width - rect.w) / 2;
  }
  return rect;
}

namespace {

// `rect` widened or heightened about its centre towards the shape `aspect`, as far as `frame` reaches.
// A 320 x 180 picture padded into 320 x 240 grows back to the whole frame for a 4:3 output and stays
// as it is for a 16:9 one (it cannot grow wider).
Rect growToAspect(Rect rect, double aspect, Rect frame) {
  if (static_cast<double>(rect.w) / rect.h < aspect) {
    const int32_t w = std::clamp(static_cast<int32_t>(rect.h * aspect + 0.5), rect.w, frame.w);
    rect.x = std::clamp(rect.x - (w - rect.w) / 2, frame.x, frame.x + frame.w - w);
    rect.w = w;
  } else {
    const int32_t h = std::clamp(static_cast<int32_t>(rect.w / aspect + 0.5), rect.h, frame.h);
    rect.y = std::clamp(rect.y - (h - rect.h) / 2, frame.y, frame.y + frame.h - h);
    rect.h = h;
  }
  return rect;
}

// The centred part of `rect` that has the shape `aspect`.
Rect cropToAspect(Rect rect, double aspect) {
  if (static_cast<double>(rect.w) / rect.h > aspect) {
    const int32_t w = std::clamp(static_cast<int32_t>(rect.h * aspect + 0.5), 1, rect.w);
    rect.x += (rect.w - w) / 2;
    rect.w = w;
  } else {
    const int32_t h = std::clamp(static_cast<int32_t>(rect.w / aspect + 0.5), 1, rect.h);
    rect.y += (rect.h - h) / 2;
    rect.h = h;
  }
  return rect;
}

}  // namespace

Placement placeFrame(FrameSize frame, Rect picture, FrameSize output, Fit fit, bool generated) {
  const Rect wholeFrame{0, 0, frame.width, frame.height};
  const Rect wholeOutput{0, 0, output.width, output.height};
  if (frame == output || fit == Fit::Stretch) return Placement{wholeFrame, wholeOutput};
  const double frameAspect = static_cast<double>(frame.width) / frame.height;
  const double outputAspect = static_cast<double>(output.width) / output.height;
  // A generator's frame cropped out fills the output, its overflow cut off.
  if (fit == Fit::Crop && generated) return Placement{cropToAspect(wholeFrame, outputAspect), wholeOutput};
  // A picture padded in is padded out: all of it is shown, with as much of the frame around it as the
  // output's shape has room for, and bars where the frame does not reach. An output of the picture's
  // own shape is the picture alone; one of the frame's shape is the whole frame, bars and all.
  if (fit == Fit::Pad && !generated) {
    const Rect from = growToAspect(picture, outputAspect, wholeFrame);
    return Placement{from, fitInside(output.width, output.height, static_cast<double>(from.w) / from.h, Fit::Pad)};
  }
  // A picture cropped in (or a generator's frame padded out) keeps its shape, with bars.
  return Placement{wholeFrame, fitInside(output.width, output.height, frameAspect, Fit::Pad)};
}

namespace {

std::string systemError() { return std::strerror(errno); }

// The frames of a constant rate that lie in [start, start + duration): the first index and how many
// (none: no end). Frame i starts at i / rate.
int64_t firstFrameAt(double startSeconds, Rational rate) {
  if (startSeconds <= 0) return 0;
  // ceil(start * rate), to the microsecond; av_rescale_rnd computes it without overflow.
  const int64_t us = std::llround(startSeconds * 1e6);
  return av_rescale_rnd(us, rate.num, rate.den * 1000000, AV_ROUND_UP);
}

std::optional<int64_t> framesIn(std::optional<double> durationSeconds, Rational rate) {
  if (!durationSeconds) return std::nullopt;
  return firstFrameAt(*durationSeconds, rate);
}

class RawFileSource final : public FrameSource {
 public:
  RawFileSource(const std::string& path, const SourceOptions& options)
      : path_(path == "-" ? "standard input" : path), rate_(options.rate), interrupted_(options.interrupted) {
    if (path == "-") {
      fd_ = STDIN_FILENO;
    } else {
      fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd_ < 0) throw HostError("cannot open input " + path + ": " + systemError());
    }
    struct stat info {};
    if (fstat(fd_, &info) == 0) {
      if (S_ISDIR(info.st_mode)) {
        closeInput();
        throw HostError("input " + path + " is a folder, not a raw frame file");
      }
      regular_ = S_ISREG(info.st_mode);
    }
    const int64_t skip = firstFrameAt(options.startSeconds, rate_);
    limit_ = framesIn(options.durationSeconds, rate_);
    if (regular_) {
      const int64_t whole = static_cast<int64_t>(info.st_size) / static_cast<int64_t>(kFrameBytes);
      count_ = std::max<int64_t>(0, whole - skip);
      if (limit_ && *limit_ < *count_) count_ = limit_;
      posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
      if (skip > 0 &&
          lseek(fd_, static_cast<off_t>(std::min(skip, whole) * static_cast<int64_t>(kFrameBytes)), SEEK_SET) < 0) {
        const std::string why = systemError();
        closeInput();
        throw HostError("cannot read input " + path + ": " + why);
      }
    } else {
      // A pipe cannot seek: the frames before the start are read and dropped.
      std::vector<uint16_t> dropped(kFramePixels);
      for (int64_t i = 0; i < skip; ++i) {
        if (!readFrame(dropped.data())) break;
      }
    }
  }
  ~RawFileSource() override { closeInput(); }

  bool read(uint16_t* pixels, FrameTime& time) override {
    if (limit_ && index_ >= *limit_) return false;
    if (!readFrame(pixels)) return false;
    time = constantRateTime(index_++, rate_);
    return true;
  }

  std::optional<int64_t> frameCount() const override { return regular_ ? count_ : limit_; }
  Rational rate() const override { return rate_; }
  std::string problem() const override { return problem_; }

 private:
  void closeInput() {
    if (fd_ > STDERR_FILENO) ::close(fd_);
    fd_ = -1;
  }

  bool stopped() const { return interrupted_ != nullptr && interrupted_->load(); }

  bool readFrame(uint16_t* pixels) {
    auto* bytes = reinterpret_cast<char*>(pixels);
    size_t got = 0;
    while (got < kFrameBytes) {
      if (!regular_) {
        // A pipe may stay silent: wait a tenth of a second at a time, so that Ctrl-C is seen.
        pollfd waiting{fd_, POLLIN, 0};
        const int ready = poll(&waiting, 1, 100);
        if (stopped()) return false;
        if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
      }
      const ssize_t n = ::read(fd_, bytes + got, kFrameBytes - got);
      if (n < 0 && errno == EINTR) {
        if (stopped()) return false;
        continue;
      }
      if (n < 0) {
        problem_ = "cannot read input " + path_ + ": " + systemError();
        return false;
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    if (got < kFrameBytes) {
      if (got > 0) {
        problem_ = "input " + path_ + " ends with " + std::to_string(got) + " bytes that are not a whole frame (" +
                   std::to_string(kFrameBytes) + " bytes each); the " + std::to_string(index_) +
                   " whole frames before them were rendered";
      }
      return false;
    }
    return true;
  }

  std::string path_;
  Rational rate_;
  const std::atomic<bool>* interrupted_;
  int fd_ = -1;
  bool regular_ = false;
  int64_t index_ = 0;
  std::optional<int64_t> count_;
  std::optional<int64_t> limit_;
  std::string problem_;
};

class RawFileSink final : public FrameSink {
 public:
  RawFileSink(const std::string& path, Overwrite overwrite) : file_(path, overwrite) {}

  void write(const uint16_t* pixels, FrameSize size, const FrameTime&) override {
    if (readerGone_) return;
    if (!writeAll(file_.fd(), pixels, size.pixels() * sizeof(uint16_t))) {
      if (errno == EPIPE && file_.isStandardOutput()) {
        readerGone_ = true;  // the reader has what it wanted
        return;
      }
      throw HostError("cannot write output " + name() + ": " + systemError());
    }
  }

  void close() override { file_.commit(); }
  bool closeAfterFailure() override { return file_.commitIfAbsent(); }
  bool readerGone() const override { return readerGone_; }

 private:
  std::string name() const { return file_.isStandardOutput() ? "standard output" : file_.target(); }

  OutputFile file_;
  bool readerGone_ = false;
};

// Frames from 320 x 240 sources (raw frames, the test pattern) brought to the size the chain runs at
// (--native at another size). The scale runs on 8-bit RGBX, widened and narrowed as a decoded input's
// pictures are: straight from RGB565 to RGB565 libswscale widens by shifting and dithers back, and a
// white frame came out as 0xFFDE and 0xFFDF.
class ScaledSource final : public FrameSource {
 public:
  ScaledSource(std::unique_ptr<FrameSource> inner, const SourceOptions& options)
      : inner_(std::move(inner)),
        size_(options.size),
        layout_(options.layout),
        frame_(kFramePixels),
        wide_(kFramePixels * 4),
        scaled_(size_.pixels() * 4) {
    setUpLibraries(librariesVerbose());
    scaler_ = sws_getContext(
        static_cast<int>(kFrameWidth), static_cast<int>(kFrameHeight), AV_PIX_FMT_RGB0, size_.width, size_.height,
        AV_PIX_FMT_RGB0,
        swsFlags(options.filter == ScaleFilter::Area ? ScaleFilter::Bicubic : options.filter) | SWS_ACCURATE_RND,
        nullptr, nullptr, nullptr);
    if (scaler_ == nullptr) throw HostError("cannot scale the input's frames to the output size");
  }
  ~ScaledSource() override { sws_freeContext(scaler_); }

  bool read(uint16_t* pixels, FrameTime& time) override {
    if (!inner_->read(frame_.data(), time)) return false;
    const vexfx_pixel_format format16 = layout_ == VEX_RGB555 ? VEXFX_FORMAT_RGB555 : VEXFX_FORMAT_RGB565;
    const auto width = static_cast<int32_t>(kFrameWidth), height = static_cast<int32_t>(kFrameHeight);
    const vexfx_frame frame{frame_.data(), width, height, width * 2, format16};
    const vexfx_frame wide{wide_.data(), width, height, width * 4, VEXFX_FORMAT_RGBX8888};
    if (vexfx_convert(&frame, &wide, VEXFX_FIT_STRETCH) != VEXFX_OK) {
      throw HostError("cannot scale the input's frames to the output size");
    }
    const uint8_t* src[4] = {wide_.data()};
    const int srcStride[4] = {width * 4};
    uint8_t* dst[4] = {scaled_.data()};
    const int dstStride[4] = {size_.width * 4};
    sws_scale(scaler_, src, srcStride, 0, height, dst, dstStride);
    const vexfx_frame scaled{scaled_.data(), size_.width, size_.height, size_.width * 4, VEXFX_FORMAT_RGBX8888};
    const vexfx_frame out{pixels, size_.width, size_.height, size_.width * 2, format16};
    if (vexfx_convert(&scaled, &out, VEXFX_FIT_STRETCH) != VEXFX_OK) {
      throw HostError("cannot scale the input's frames to the output size");
    }
    return true;
  }
  FrameSize size() const override { return size_; }
  std::optional<int64_t> frameCount() const override { return inner_->frameCount(); }
  Rational rate() const override { return inner_->rate(); }
  std::string problem() const override { return inner_->problem(); }

 private:
  std::unique_ptr<FrameSource> inner_;
  FrameSize size_;
  VexPixelLayout layout_;
  std::vector<uint16_t> frame_;
  std::vector<uint8_t> wide_, scaled_;  // the frame as RGBX, before and after the scale
  SwsContext* scaler_ = nullptr;
};

// The test pattern from -ss on, for -t.
class TrimmedPattern final : public FrameSource {
 public:
  TrimmedPattern(const SourceOptions& options)
      : first_(firstFrameAt(options.startSeconds, options.rate)),
        limit_(framesIn(options.durationSeconds, options.rate)),
        rate_(options.rate),
        pattern_(openTestPattern(options.layout, options.rate, first_)) {}

  bool read(uint16_t* pixels, FrameTime& time) override {
    if (limit_ && index_ >= *limit_) return false;
    if (!pattern_->read(pixels, time)) return false;
    time = constantRateTime(index_++, rate_);
    return true;
  }
  std::optional<int64_t> frameCount() const override { return limit_; }
  Rational rate() const override { return rate_; }

 private:
  int64_t first_;
  std::optional<int64_t> limit_;
  Rational rate_;
  std::unique_ptr<FrameSource> pattern_;
  int64_t index_ = 0;
};

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::unique_ptr<FrameSource> openRawSource(const std::string& path, const SourceOptions& options) {
  return std::make_unique<RawFileSource>(path, options);
}

std::unique_ptr<FrameSink> openRawSink(const std::string& path, Overwrite overwrite) {
  return std::make_unique<RawFileSink>(path, overwrite);
}

std::unique_ptr<FrameSource> openSource(const std::string& input, const SourceOptions& options) {
  std::unique_ptr<FrameSource> source;
  const bool raw = options.format == "raw" || (options.format.empty() && endsWith(lower(input), ".raw"));
  if (input == "testsrc" && options.format.empty()) {
    source = std::make_unique<TrimmedPattern>(options);
  } else if (raw) {
    source = openRawSource(input, options);
  } else {
    return openMediaSource(input, options);
  }
  if (options.size == FrameSize{}) return source;
  return std::make_unique<ScaledSource>(std::move(source), options);
}

OutputKind outputKind(const std::string& output, const std::string& format) {
  if (format == "raw") return OutputKind::Raw;
  if (!format.empty()) return OutputKind::Video;
  if (output == "-") return OutputKind::Raw;
  if (endsWith(lower(output), ".raw")) return OutputKind::Raw;
  if (isPictureName(output))
    return output.find('%') != std::string::npos ? OutputKind::PictureSequence : OutputKind::Picture;
  return OutputKind::Video;
}

std::unique_ptr<FrameSink> openSink(const std::string& output, const SinkOptions& options) {
  switch (outputKind(output, options.format)) {
    case OutputKind::Raw:
      return openRawSink(output, options.overwrite);
    case OutputKind::Picture:
    case OutputKind::PictureSequence:
      return openPictureSink(output, options);
    case OutputKind::Video:
      break;
  }
  return openMediaSink(output, options);
}

}  // namespace vexfx::host
