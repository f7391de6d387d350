// vexfx_scale_quality: which libswscale filter, and which way into 16 bits, the host should use to bring a
// large video picture down into the modules' frame. For every frame of the inputs it scales the decoded
// picture with each filter and compares the result with two references computed in float from the same
// picture:
//  - lanczos: libswscale's Lanczos with accurate rounding and full chroma interpolation, to planar float RGB;
//  - box: the picture converted to float RGB at full size (no scaling), then each destination pixel the
//    exact average of the source area it covers (fractional edge pixels weighted by their coverage).
// It prints the PSNR (dB over R, G and B, 8-bit units) of each filter against each reference for three
// results of the scale:
//  - rgb: 8-bit RGB with full chroma interpolation, as the references have it: the filter alone;
//  - direct: straight into RGB565 in one sws_scale. libswscale then gives each horizontal pair of pixels one
//    chroma sample and dithers to 5/6 bits;
//  - via rgb: into 8-bit RGBX with full chroma interpolation, then to RGB565 by the engine's own conversion
//    (vexfx_convert: the top bits of each channel);
// the 16-bit results expanded to 8 bits the way the modules' pixels are shown (5 bits abcde -> abcdeabc),
// and the time per frame of the two ways into 16 bits (the scale with a kept context, and the conversion).
//
//   vexfx_scale_quality [--size WxH] [--frames N] INPUT...
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "vexfx/vexfx.h"

namespace {

struct Filter {
  const char* name;
  int flags;
};
constexpr Filter kFilters[] = {{"fast_bilinear", SWS_FAST_BILINEAR},
                               {"bilinear", SWS_BILINEAR},
                               {"bicubic", SWS_BICUBIC},
                               {"area", SWS_AREA},
                               {"gauss", SWS_GAUSS},
                               {"lanczos", SWS_LANCZOS}};
constexpr int kFilterCount = sizeof kFilters / sizeof kFilters[0];
constexpr int kAccurate = SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP;

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "vexfx_scale_quality: %s\n", message.c_str());
  std::exit(1);
}

// Planar float RGB, values 0..1.
struct FloatPicture {
  int width = 0, height = 0;
  std::vector<float> planes[3];  // G, B, R as libswscale's GBRPF32 orders them
};

FloatPicture toFloat(const AVFrame* frame, int width, int height, int flags) {
  SwsContext* context = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), width,
                                       height, AV_PIX_FMT_GBRPF32LE, flags, nullptr, nullptr, nullptr);
  if (context == nullptr) die("cannot make a float conversion");
  FloatPicture picture;
  picture.width = width;
  picture.height = height;
  uint8_t* planes[4] = {};
  int strides[4] = {};
  for (int p = 0; p < 3; ++p) {
    picture.planes[p].resize(static_cast<size_t>(width) * height);
    planes[p] = reinterpret_cast<uint8_t*>(picture.planes[p].data());
    strides[p] = width * 4;
  }
  sws_scale(context, frame->data, frame->linesize, 0, frame->height, planes, strides);
  sws_freeContext(context);
  return picture;
}

// One destination pixel covers [x0, x1) of the source; the weights of the source pixels it touches.
struct Span {
  int first = 0;
  std::vector<double> weights;
};
std::vector<Span> boxSpans(int from, int to) {
  std::vector<Span> spans(to);
  const double step = static_cast<double>(from) / to;
  for (int i = 0; i < to; ++i) {
    const double x0 = i * step, x1 = (i + 1) * step;
    Span& span = spans[i];
    span.first = static_cast<int>(std::floor(x0));
    for (int s = span.first; s < from && s < x1; ++s) {
      span.weights.push_back((std::min<double>(s + 1, x1) - std::max<double>(s, x0)) / step);
    }
  }
  return spans;
}

FloatPicture boxAverage(const FloatPicture& full, int width, int height) {
  const std::vector<Span> xs = boxSpans(full.width, width), ys = boxSpans(full.height, height);
  FloatPicture out;
  out.width = width;
  out.height = height;
  for (int p = 0; p < 3; ++p) {
    out.planes[p].resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        double sum = 0;
        for (size_t j = 0; j < ys[y].weights.size(); ++j) {
          const float* row = &full.planes[p][static_cast<size_t>(ys[y].first + j) * full.width];
          double line = 0;
          for (size_t i = 0; i < xs[x].weights.size(); ++i) line += xs[x].weights[i] * row[xs[x].first + i];
          sum += ys[y].weights[j] * line;
        }
        out.planes[p][static_cast<size_t>(y) * width + x] = static_cast<float>(sum);
      }
    }
  }
  return out;
}

// Squared error against the reference, summed over R, G and B in 8-bit units, of packed 8-bit RGB.
double squaredError(const std::vector<uint8_t>& rgb, const FloatPicture& reference) {
  double sum = 0;
  const size_t pixels = static_cast<size_t>(reference.width) * reference.height;
  for (size_t i = 0; i < pixels; ++i) {
    const double want[3] = {reference.planes[2][i], reference.planes[0][i], reference.planes[1][i]};
    for (int c = 0; c < 3; ++c) {
      const double d = rgb[i * 3 + c] - std::clamp(want[c], 0.0, 1.0) * 255.0;
      sum += d * d;
    }
  }
  return sum;
}

std::vector<uint8_t> scaleToRgb(const AVFrame* frame, int width, int height, int flags) {
  SwsContext* context = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), width,
                                       height, AV_PIX_FMT_RGB24, flags, nullptr, nullptr, nullptr);
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  uint8_t* planes[4] = {rgb.data()};
  int strides[4] = {width * 3};
  sws_scale(context, frame->data, frame->linesize, 0, frame->height, planes, strides);
  sws_freeContext(context);
  return rgb;
}

// Packed 8-bit RGB of RGB565 words, each channel's bits repeated into the low bits (abcde -> abcdeabc).
std::vector<uint8_t> expand565(const std::vector<uint16_t>& words) {
  std::vector<uint8_t> rgb(words.size() * 3);
  for (size_t i = 0; i < words.size(); ++i) {
    const int r = words[i] >> 11, g = (words[i] >> 5) & 63, b = words[i] & 31;
    rgb[i * 3] = static_cast<uint8_t>(r << 3 | r >> 2);
    rgb[i * 3 + 1] = static_cast<uint8_t>(g << 2 | g >> 4);
    rgb[i * 3 + 2] = static_cast<uint8_t>(b << 3 | b >> 2);
  }
  return rgb;
}

// One way of making the 16-bit frame from a decoded picture, with its libswscale context kept from frame
// to frame as the host keeps it.
class Way16 {
 public:
  Way16(const AVFrame* frame, int width, int height, int flags, bool viaRgb)
      : width_(width), height_(height), viaRgb_(viaRgb), words_(static_cast<size_t>(width) * height) {
    const AVPixelFormat to = viaRgb ? AV_PIX_FMT_RGB0 : AV_PIX_FMT_RGB565LE;
    context_ =
        sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), width, height, to,
                       flags | (viaRgb ? SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP : 0), nullptr, nullptr, nullptr);
    if (context_ == nullptr) die("cannot make a conversion");
    if (viaRgb) rgbx_.resize(static_cast<size_t>(width) * height * 4);
  }
  ~Way16() { sws_freeContext(context_); }
  Way16(const Way16&) = delete;
  Way16& operator=(const Way16&) = delete;

  const std::vector<uint16_t>& run(const AVFrame* frame) {
    uint8_t* planes[4] = {viaRgb_ ? rgbx_.data() : reinterpret_cast<uint8_t*>(words_.data())};
    const int strides[4] = {width_ * (viaRgb_ ? 4 : 2)};
    sws_scale(context_, frame->data, frame->linesize, 0, frame->height, planes, strides);
    if (viaRgb_) {
      const vexfx_frame from{rgbx_.data(), width_, height_, width_ * 4, VEXFX_FORMAT_RGBX8888};
      const vexfx_frame to{words_.data(), width_, height_, width_ * 2, VEXFX_FORMAT_RGB565};
      if (vexfx_convert(&from, &to, VEXFX_FIT_STRETCH) != VEXFX_OK) die(vexfx_last_error());
    }
    return words_;
  }

 private:
  int width_, height_;
  bool viaRgb_;
  SwsContext* context_ = nullptr;
  std::vector<uint8_t> rgbx_;
  std::vector<uint16_t> words_;
};

double psnr(double squared, double samples) {
  return squared <= 0 ? INFINITY : 10.0 * std::log10(255.0 * 255.0 * samples / squared);
}

// Decodes up to `limit` frames of `path`, calling `use` with each.
template <typename Use>
int decodeFrames(const std::string& path, int limit, Use use) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) die("cannot open " + path);
  if (avformat_find_stream_info(format, nullptr) < 0) die("cannot read the streams of " + path);
  const AVCodec* codec = nullptr;
  const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (stream < 0) die(path + " has no video");
  AVCodecContext* decoder = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar);
  decoder->thread_count = 0;
  if (avcodec_open2(decoder, codec, nullptr) < 0) die("cannot decode " + path);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int count = 0;
  bool draining = false;
  while (count < limit) {
    const int got = avcodec_receive_frame(decoder, frame);
    if (got == 0) {
      use(frame);
      av_frame_unref(frame);
      ++count;
      continue;
    }
    if (got != AVERROR(EAGAIN) || draining) break;
    if (av_read_frame(format, packet) < 0) {
      draining = true;
      avcodec_send_packet(decoder, nullptr);
      continue;
    }
    if (packet->stream_index == stream) avcodec_send_packet(decoder, packet);
    av_packet_unref(packet);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
  return count;
}

enum Result { Rgb, Direct, ViaRgb, kResults };
constexpr const char* kResultNames[kResults] = {"rgb", "direct", "via rgb"};

struct Totals {
  double lanczos[kResults][kFilterCount] = {}, box[kResults][kFilterCount] = {};
  std::vector<double> nsPerFrame[2][kFilterCount];  // direct, via rgb
  double samples = 0;
  int frames = 0;

  void add(const Totals& other) {
    for (int r = 0; r < kResults; ++r) {
      for (int f = 0; f < kFilterCount; ++f) {
        lanczos[r][f] += other.lanczos[r][f];
        box[r][f] += other.box[r][f];
      }
    }
    for (int w = 0; w < 2; ++w) {
      for (int f = 0; f < kFilterCount; ++f) {
        nsPerFrame[w][f].insert(nsPerFrame[w][f].end(), other.nsPerFrame[w][f].begin(), other.nsPerFrame[w][f].end());
      }
    }
    samples += other.samples;
    frames += other.frames;
  }
};

double bestOfThreeNs(const std::function<void()>& work) {
  double best = INFINITY;
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

void measure(const AVFrame* frame, int width, int height, Totals& totals) {
  const FloatPicture lanczos = toFloat(frame, width, height, SWS_LANCZOS | kAccurate);
  const FloatPicture box =
      boxAverage(toFloat(frame, frame->width, frame->height, SWS_LANCZOS | kAccurate), width, height);
  for (int f = 0; f < kFilterCount; ++f) {
    const std::vector<uint8_t> rgb =
        scaleToRgb(frame, width, height, kFilters[f].flags | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP);
    totals.lanczos[Rgb][f] += squaredError(rgb, lanczos);
    totals.box[Rgb][f] += squaredError(rgb, box);
    for (const Result result : {Direct, ViaRgb}) {
      Way16 way(frame, width, height, kFilters[f].flags, result == ViaRgb);
      const std::vector<uint8_t> shown = expand565(way.run(frame));
      totals.lanczos[result][f] += squaredError(shown, lanczos);
      totals.box[result][f] += squaredError(shown, box);
      totals.nsPerFrame[result - Direct][f].push_back(bestOfThreeNs([&] { way.run(frame); }));
    }
  }
  totals.samples += 3.0 * width * height;
  ++totals.frames;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void report(const std::string& what, const Totals& totals) {
  std::printf("\n%s (%d frames)\n  %-14s", what.c_str(), totals.frames, "PSNR dB");
  for (const char* name : kResultNames) std::printf("  %7s/lanczos %7s/box", name, name);
  std::printf("  us direct  us via rgb\n");
  for (int f = 0; f < kFilterCount; ++f) {
    std::printf("  %-14s", kFilters[f].name);
    for (int r = 0; r < kResults; ++r) {
      std::printf("  %15.2f %11.2f", psnr(totals.lanczos[r][f], totals.samples),
                  psnr(totals.box[r][f], totals.samples));
    }
    std::printf("  %9.0f %11.0f\n", median(totals.nsPerFrame[0][f]) / 1000.0, median(totals.nsPerFrame[1][f]) / 1000.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int width = 320, height = 180, limit = 30;
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--size" && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width < 1 || height < 1) die("bad --size");
    } else if (arg == "--frames" && i + 1 < argc) {
      limit = std::atoi(argv[++i]);
    } else if (arg.rfind("--", 0) == 0) {
      die("usage: vexfx_scale_quality [--size WxH] [--frames N] INPUT...");
    } else {
      inputs.push_back(arg);
    }
  }
  if (inputs.empty()) die("usage: vexfx_scale_quality [--size WxH] [--frames N] INPUT...");
  av_log_set_level(AV_LOG_ERROR);
  std::printf(
      "PSNR of each libswscale filter scaling to %d x %d against a float Lanczos scale and an exact box\n"
      "average of the same frames: the filter alone (rgb), straight into RGB565 (direct), and into RGBX\n"
      "with full chroma, then the engine's conversion (via rgb); the time of the two ways into 16 bits\n",
      width, height);
  Totals all;
  for (const std::string& input : inputs) {
    Totals one;
    decodeFrames(input, limit, [&](const AVFrame* frame) { measure(frame, width, height, one); });
    report(input, one);
    all.add(one);
  }
  if (inputs.size() > 1) report("all inputs", all);
  return 0;
}
