#include "host/frame_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <numeric>

#include "host/error.h"
#include "host/output_file.h"
#include "host/png_io.h"

namespace vexfx::host {

static_assert(std::endian::native == std::endian::little, "raw frames are the surface's bytes as they lie");

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

Rational parseRate(const std::string& text) {
  const auto bad = [&] { return HostError("--fps: '" + text + "' is not a frame rate (e.g. 30, 29.97, 30000/1001)"); };
  auto whole = [&](std::string_view part, int64_t& out) {
    const char* end = part.data() + part.size();
    const auto [stop, error] = std::from_chars(part.data(), end, out);
    return !part.empty() && error == std::errc() && stop == end;
  };
  Rational rate;
  const std::string_view all = text;
  if (const size_t slash = all.find('/'); slash != std::string_view::npos) {
    if (!whole(all.substr(0, slash), rate.num) || !whole(all.substr(slash + 1), rate.den)) throw bad();
  } else if (const size_t dot = all.find('.'); dot != std::string_view::npos) {
    const std::string_view fraction = all.substr(dot + 1);
    int64_t integral = 0, decimals = 0;
    if (!(dot == 0 || whole(all.substr(0, dot), integral)) || fraction.size() > 6 || !whole(fraction, decimals)) {
      throw bad();
    }
    rate.den = 1;
    for (size_t i = 0; i < fraction.size(); ++i) rate.den *= 10;
    rate.num = integral * rate.den + decimals;
  } else if (!whole(all, rate.num)) {
    throw bad();
  }
  if (rate.num <= 0 || rate.den <= 0 || rate.num > 1000000 * rate.den) throw bad();
  const int64_t common = std::gcd(rate.num, rate.den);
  return Rational{rate.num / common, rate.den / common};
}

FrameTime constantRateTime(int64_t index, Rational rate) {
  FrameTime time;
  time.pts = index;
  time.duration = 1;
  time.timeBase = Rational{rate.den, rate.num};
  // floor(i * 1000 / fps) with fps = num / den: at 30000/1001 frame 30 is at 1001 ms.
  time.clockMs = static_cast<uint32_t>(index * 1000 * rate.den / rate.num);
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
  explicit RawFileSink(const std::string& path) : file_(path, Overwrite::Yes) {}

  void write(const uint16_t* pixels, const FrameTime&) override {
    if (!writeAll(file_.fd(), pixels, kFrameBytes)) {
      throw HostError("cannot write output " + file_.target() + ": " + systemError());
    }
  }

  void close() override { file_.commit(); }

 private:
  OutputFile file_;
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
