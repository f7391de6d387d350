#include "host/frame_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "host/error.h"
#include "host/png_io.h"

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

namespace {

std::string systemError() { return std::strerror(errno); }

class RawFileSource final : public FrameSource {
 public:
  RawFileSource(const std::string& path, Rational rate) : path_(path), rate_(rate) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw HostError("cannot open input " + path + ": " + systemError());
    struct stat info {};
    if (fstat(fd_, &info) == 0) {
      if (S_ISDIR(info.st_mode)) {
        ::close(fd_);
        throw HostError("input " + path + " is a folder, not a raw frame file");
      }
      if (S_ISREG(info.st_mode)) {
        count_ = static_cast<int64_t>(info.st_size) / static_cast<int64_t>(kFrameBytes);
        posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
      }
    }
  }
  ~RawFileSource() override { ::close(fd_); }

  bool read(uint16_t* pixels, FrameTime& time) override {
    auto* bytes = reinterpret_cast<char*>(pixels);
    size_t got = 0;
    while (got < kFrameBytes) {
      const ssize_t n = ::read(fd_, bytes + got, kFrameBytes - got);
      if (n < 0 && errno == EINTR) continue;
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
    time = constantRateTime(index_++, rate_);
    return true;
  }

  std::optional<int64_t> frameCount() const override { return count_; }
  Rational rate() const override { return rate_; }
  std::string problem() const override { return problem_; }

 private:
  std::string path_;
  Rational rate_;
  int fd_ = -1;
  int64_t index_ = 0;
  std::optional<int64_t> count_;
  std::string problem_;
};

class RawFileSink final : public FrameSink {
 public:
  explicit RawFileSink(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) throw HostError("cannot write output " + path + ": " + systemError());
  }
  ~RawFileSink() override {
    if (fd_ >= 0) ::close(fd_);
  }

  void write(const uint16_t* pixels, const FrameTime&) override {
    const auto* bytes = reinterpret_cast<const char*>(pixels);
    size_t done = 0;
    while (done < kFrameBytes) {
      const ssize_t n = ::write(fd_, bytes + done, kFrameBytes - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw HostError("cannot write output " + path_ + ": " + systemError());
      done += static_cast<size_t>(n);
    }
  }

  void close() override {
    if (fd_ < 0) return;
    const int result = ::close(fd_);
    fd_ = -1;
    if (result != 0) throw HostError("cannot write output " + path_ + ": " + systemError());
  }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace

namespace {

class PngSequenceSink final : public FrameSink {
 public:
  PngSequenceSink(const std::string& pattern, VexPixelLayout layout)
      : pattern_(pattern), layout_(layout), rgb_(kFramePixels * 3) {
    const std::string first = formatFramePath(pattern, 0);  // checks the pattern before anything is written
    const std::filesystem::path folder = std::filesystem::path(first).parent_path();
    std::error_code error;
    if (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
      throw HostError("cannot write output " + pattern + ": no folder " + folder.string());
    }
    if (access(folder.empty() ? "." : folder.c_str(), W_OK) != 0) {
      throw HostError("cannot write output " + pattern + ": " + std::strerror(errno));
    }
  }

  void write(const uint16_t* pixels, const FrameTime&) override {
    expandToRgb(pixels, kFramePixels, layout_, rgb_.data());
    writeRgbPng(formatFramePath(pattern_, index_++), rgb_.data(), kFrameWidth, kFrameHeight);
  }

  void close() override {}

 private:
  std::string pattern_;
  VexPixelLayout layout_;
  std::vector<uint8_t> rgb_;
  int64_t index_ = 0;
};

}  // namespace

std::unique_ptr<FrameSink> openPngSequenceSink(const std::string& pattern, VexPixelLayout layout) {
  return std::make_unique<PngSequenceSink>(pattern, layout);
}

std::unique_ptr<FrameSource> openRawSource(const std::string& path, Rational rate) {
  return std::make_unique<RawFileSource>(path, rate);
}

std::unique_ptr<FrameSink> openRawSink(const std::string& path) { return std::make_unique<RawFileSink>(path); }

std::unique_ptr<FrameSource> openSource(const std::string& input, const SourceOptions& options) {
  if (input == "testsrc") return openTestPattern(options.layout, options.rate);
  if (endsWith(input, ".raw")) return openRawSource(input, options.rate);
  return openMediaSource(input, options);
}

std::unique_ptr<FrameSink> openSink(const std::string& output, VexPixelLayout layout, Rational rate) {
  if (endsWith(output, ".raw")) return openRawSink(output);
  if (endsWith(output, ".png") && output.find('%') != std::string::npos) return openPngSequenceSink(output, layout);
  return openMediaSink(output, layout, rate);
}

}  // namespace vexfx::host
