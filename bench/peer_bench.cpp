// The same operations through libavfilter graphs on the same frames, as a running comparison: each peer
// benchmark's ratio is printed against the vexfx benchmark of the same operation, so the figure is how
// many times longer libavfilter takes (vexfx's advantage). One thread, like the vexfx side.
//
// Each operation runs twice: on frames already in the pixel format the filter works in (gray8 or gbrp,
// converted once before timing), and on rgb565le frames with the conversions into that format and back,
// which the graph inserts, inside the timing.
#define __STDC_CONSTANT_MACROS 1
extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "tests/support/test_host.h"

namespace vexfx::bench {

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// libswscale says on every graph into rgb565le that it has no full chroma interpolation for it, which
// would bury the results; errors still show.
const bool kQuietLibav = [] {
  av_log_set_level(AV_LOG_ERROR);
  return true;
}();

struct FrameDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

FramePtr allocFrame(AVPixelFormat format) {
  FramePtr frame(av_frame_alloc());
  frame->format = format;
  frame->width = kWidth;
  frame->height = kHeight;
  if (av_frame_get_buffer(frame.get(), 32) < 0) return nullptr;
  return frame;
}

// The test pattern as an rgb565le frame, and converted once into `format`.
FramePtr patternFrame(AVPixelFormat format, uint32_t seed) {
  const auto pixels = seed == 0 ? test::gradientFrame(VEX_RGB565) : test::randomPixels(kWidth * kHeight, seed);
  FramePtr rgb565 = allocFrame(AV_PIX_FMT_RGB565LE);
  for (int y = 0; y < kHeight; ++y)
    std::memcpy(rgb565->data[0] + y * rgb565->linesize[0], &pixels[y * kWidth], kWidth * 2);
  if (format == AV_PIX_FMT_RGB565LE) return rgb565;
  FramePtr out = allocFrame(format);
  SwsContext* sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_RGB565LE, kWidth, kHeight, format, SWS_POINT, nullptr,
                                   nullptr, nullptr);
  sws_scale(sws, rgb565->data, rgb565->linesize, 0, kHeight, out->data, out->linesize);
  sws_freeContext(sws);
  return out;
}

// buffer source(s) -> `description` -> buffer sink, one thread.
class Graph {
 public:
  Graph(const std::string& description, AVPixelFormat format, int inputs) : graph_(avfilter_graph_alloc()) {
    av_opt_set_int(graph_, "threads", 1, 0);
    const std::string args =
        "video_size=320x240:pix_fmt=" + std::to_string(format) + ":time_base=1/30:pixel_aspect=1/1";
    AVFilterInOut* outputs = nullptr;
    for (int i = 0; i < inputs; ++i) {
      AVFilterContext* source = nullptr;
      const std::string name = "in" + std::to_string(i);
      if (avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), name.c_str(), args.c_str(), nullptr,
                                       graph_) < 0) {
        return;
      }
      sources_.push_back(source);
      AVFilterInOut* link = avfilter_inout_alloc();
      link->name = av_strdup(name.c_str());
      link->filter_ctx = source;
      link->pad_idx = 0;
      link->next = outputs;
      outputs = link;
    }
    if (avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph_) < 0) {
      return;
    }
    AVFilterInOut* input = avfilter_inout_alloc();
    input->name = av_strdup("out");
    input->filter_ctx = sink_;
    input->pad_idx = 0;
    input->next = nullptr;
    const bool parsed = avfilter_graph_parse_ptr(graph_, description.c_str(), &input, &outputs, nullptr) >= 0;
    avfilter_inout_free(&input);
    avfilter_inout_free(&outputs);
    ok_ = parsed && avfilter_graph_config(graph_, nullptr) >= 0;
  }
  ~Graph() { avfilter_graph_free(&graph_); }
  Graph(const Graph&) = delete;
  Graph& operator=(const Graph&) = delete;

  bool ok() const { return ok_; }

  // Feeds one frame to every source and takes what the sink has; false on an error.
  bool run(const std::vector<AVFrame*>& frames, AVFrame* out) {
    for (size_t i = 0; i < sources_.size(); ++i) {
      frames[i]->pts = pts_;
      if (av_buffersrc_add_frame_flags(sources_[i], frames[i], AV_BUFFERSRC_FLAG_KEEP_REF) < 0) return false;
    }
    ++pts_;
    for (;;) {
      const int got = av_buffersink_get_frame(sink_, out);
      if (got == AVERROR(EAGAIN)) return true;
      if (got < 0) return false;
      av_frame_unref(out);
    }
  }

 private:
  AVFilterGraph* graph_;
  std::vector<AVFilterContext*> sources_;
  AVFilterContext* sink_ = nullptr;
  int64_t pts_ = 0;
  bool ok_ = false;
};

// One peer: `filter` on frames of `workFormat`, or on rgb565le frames converted to it and back.
void runPeer(benchmark::State& state, const std::string& filter, AVPixelFormat workFormat, bool fromRgb565,
             int inputs = 1) {
  const AVPixelFormat inFormat = fromRgb565 ? AV_PIX_FMT_RGB565LE : workFormat;
  const std::string working = av_get_pix_fmt_name(workFormat);
  std::string description;
  for (int i = 0; i < inputs; ++i) {
    description +=
        "[in" + std::to_string(i) + "]" + (fromRgb565 ? "format=" + working : "null") + "[a" + std::to_string(i) + "];";
  }
  for (int i = 0; i < inputs; ++i) description += "[a" + std::to_string(i) + "]";
  description += filter + (fromRgb565 ? ",format=rgb565le" : "") + "[out]";
  Graph graph(description, inFormat, inputs);
  if (!graph.ok()) {
    state.SkipWithError(("libavfilter cannot build " + description).c_str());
    return;
  }
  std::vector<FramePtr> owned;
  std::vector<AVFrame*> frames;
  for (int i = 0; i < inputs; ++i) {
    owned.push_back(patternFrame(inFormat, static_cast<uint32_t>(i)));
    frames.push_back(owned.back().get());
  }
  FramePtr out(av_frame_alloc());
  for (auto _ : state) {
    if (!graph.run(frames, out.get())) {
      state.SkipWithError("libavfilter failed on a frame");
      return;
    }
  }
}

struct Peer {
  const char* name;      // peer_<name>_<format>
  const char* filter;    // the graph's filter chain
  AVPixelFormat format;  // the format it works in
  const char* vexfx;     // the vexfx benchmark of the same operation
  int inputs;
};

const Peer kPeers[] = {
    {"edgedetect", "edgedetect", AV_PIX_FMT_GRAY8, "edge_frame", 1},
    {"laplacian", "convolution=0m='0 1 0 1 -4 1 0 1 0':0bias=0", AV_PIX_FMT_GRAY8, "edge_frame", 1},
    {"emboss", "convolution=0m='0 -1 0 -1 0 1 0 1 0':0bias=128", AV_PIX_FMT_GRAY8, "emboss_frame", 1},
    {"smooth",
     "convolution=0m='1 1 1 1 1 1 1 1 1':1m='1 1 1 1 1 1 1 1 1':2m='1 1 1 1 1 1 1 1 1':0rdiv=1/9:1rdiv=1/9:2rdiv=1/9",
     AV_PIX_FMT_GBRP, "smooth_frame", 1},
    {"screen_blend", "blend=all_mode=screen", AV_PIX_FMT_GBRP, "screen_blend_selected", 2},
    // A mosaic of the last nine frames, each scaled into a 106 x 80 tile, moving on by one tile a frame.
    {"tile_mosaic", "scale=106:80:flags=neighbor,tile=3x3:overlap=8:init_padding=8", AV_PIX_FMT_RGB565LE,
     "delay_step_frame", 1},
};

const bool kPeersRegistered = [] {
  for (const Peer& peer : kPeers) {
    const std::string format = av_get_pix_fmt_name(peer.format);
    for (bool fromRgb565 : {false, true}) {
      if (fromRgb565 && peer.format == AV_PIX_FMT_RGB565LE) continue;
      const std::string name =
          std::string("peer_") + peer.name + "_" + (fromRgb565 ? "rgb565le_via_" + format : format);
      benchmark::RegisterBenchmark(name.c_str(), [peer, fromRgb565](benchmark::State& state) {
        runPeer(state, peer.filter, peer.format, fromRgb565, peer.inputs);
      });
      compareWith(name, peer.vexfx);
    }
  }
  return true;
}();

}  // namespace

}  // namespace vexfx::bench
