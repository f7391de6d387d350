// Frames through FFmpeg: any file or device it opens, decoded and fitted into 320 x 240 16-bit frames;
// any video file it writes, encoded by the container's usual codec (H.264 through libx264 in .mp4 and
// .mkv when it is there, else MPEG-4 part 2).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "host/error.h"
#include "host/frame_io.h"
#include "host/output_file.h"

namespace vexfx::host {

namespace {

// FFmpeg's own explanation of the latest failure ("moov atom not found"), kept to finish our one-line
// message instead of being printed on a line of its own.
std::mutex lastLogMutex;
std::string lastLogLine;

void keepLastError(void* context, int level, const char* format, va_list arguments) {
  if (level > AV_LOG_ERROR) return;
  char line[512];
  int prefix = 1;
  av_log_format_line2(context, level, format, arguments, line, sizeof line, &prefix);
  std::string text = line;
  // The line starts with "[demuxer @ 0x...] "; only the words after it are for the user.
  if (const size_t bracket = text.find("] "); text.rfind("[", 0) == 0 && bracket != std::string::npos) {
    text.erase(0, bracket + 2);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  std::lock_guard<std::mutex> lock(lastLogMutex);
  lastLogLine = text;
}

std::string takeLastLog() {
  std::lock_guard<std::mutex> lock(lastLogMutex);
  std::string text;
  text.swap(lastLogLine);
  return text;
}

std::string avError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  const std::string detail = takeLastLog();
  return detail.empty() ? std::string(text) : std::string(text) + " (" + detail + ")";
}

AVPixelFormat frameFormat(VexPixelLayout layout) {
  return layout == VEX_RGB555 ? AV_PIX_FMT_RGB555LE : AV_PIX_FMT_RGB565LE;
}

AVRational toAv(Rational r) { return AVRational{static_cast<int>(r.num), static_cast<int>(r.den)}; }
Rational fromAv(AVRational r) { return Rational{r.num, r.den}; }

void quietLibraries() {
  static std::once_flag once;
  std::call_once(once, [] {
    av_log_set_level(AV_LOG_ERROR);
    av_log_set_callback(&keepLastError);
    avdevice_register_all();
  });
}

int interruptCallback(void* flag) {
  return flag != nullptr && static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

// ---- input --------------------------------------------------------------------------------------

class MediaSource final : public FrameSource {
 public:
  MediaSource(const std::string& url, const SourceOptions& options)
      : url_(url), layout_(options.layout), fit_(options.fit), fallbackRate_(options.rate) {
    try {
      open(options);
    } catch (...) {
      release();
      throw;
    }
  }

  ~MediaSource() override { release(); }

  bool read(uint16_t* pixels, FrameTime& time) override {
    if (!nextFrame()) return false;
    convert(pixels);
    stamp(time);
    av_frame_unref(frame_);
    ++decoded_;
    return true;
  }

  std::optional<int64_t> frameCount() const override { return count_; }
  Rational rate() const override { return rate_; }
  std::string problem() const override { return problem_; }

 private:
  void open(const SourceOptions& options) {
    const std::string& url = url_;
    quietLibraries();
    const AVInputFormat* format = nullptr;
    if (url.rfind("/dev/video", 0) == 0) format = av_find_input_format("video4linux2");
    std::error_code fsError;
    if (format == nullptr && url.find("://") == std::string::npos) {
      if (!std::filesystem::exists(url, fsError)) throw HostError("cannot open input " + url + ": no such file");
      if (std::filesystem::is_directory(url, fsError)) throw HostError("input " + url + " is a folder");
      if (access(url.c_str(), R_OK) != 0) throw HostError("cannot open input " + url + ": " + std::strerror(errno));
    }
    format_ = avformat_alloc_context();
    format_->interrupt_callback.callback = &interruptCallback;
    format_->interrupt_callback.opaque = const_cast<std::atomic<bool>*>(options.interrupted);
    if (const int err = avformat_open_input(&format_, url.c_str(), format, nullptr); err < 0) {
      throw HostError("cannot open input " + url + ": " + avError(err));
    }
    if (const int err = avformat_find_stream_info(format_, nullptr); err < 0) {
      throw HostError("input " + url + ": cannot read its streams: " + avError(err));
    }
    const AVCodec* codec = nullptr;
    streamIndex_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (streamIndex_ < 0 || codec == nullptr) throw HostError("input " + url + " has no video stream we can decode");
    stream_ = format_->streams[streamIndex_];
    decoder_ = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder_, stream_->codecpar);
    decoder_->thread_count = 0;
    if (const int err = avcodec_open2(decoder_, codec, nullptr); err < 0) {
      throw HostError("input " + url + ": cannot open its " + codec->name + " decoder: " + avError(err));
    }
    AVRational rate = stream_->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = stream_->r_frame_rate;
    rate_ = (rate.num > 0 && rate.den > 0) ? fromAv(rate) : fallbackRate_;
    if (stream_->nb_frames > 0) count_ = stream_->nb_frames;
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
  }

  void release() {
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&decoder_);
    if (format_ != nullptr && format_->iformat != nullptr) {
      avformat_close_input(&format_);
    } else {
      avformat_free_context(format_);  // never opened: avformat_open_input frees it itself on failure
      format_ = nullptr;
    }
  }

  bool nextFrame() {
    for (;;) {
      const int got = avcodec_receive_frame(decoder_, frame_);
      if (got == 0) return true;
      if (got == AVERROR_EOF) {
        if (decoded_ == 0 && problem_.empty()) problem_ = "input " + url_ + ": no frame could be decoded";
        return false;
      }
      if (got != AVERROR(EAGAIN)) {
        problem_ = "input " + url_ + ": decoding failed: " + avError(got);
        return false;
      }
      if (draining_) return false;
      const int err = av_read_frame(format_, packet_);
      if (err == AVERROR_EXIT) return false;  // interrupted
      if (err < 0) {
        if (err != AVERROR_EOF) problem_ = "input " + url_ + ": reading failed: " + avError(err);
        draining_ = true;
        avcodec_send_packet(decoder_, nullptr);
        continue;
      }
      if (packet_->stream_index == streamIndex_) {
        const int sent = avcodec_send_packet(decoder_, packet_);
        // A damaged packet is skipped, as players do; it is reported only if nothing at all decodes.
        if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
          problem_ = "input " + url_ + ": decoding failed: " + avError(sent);
        }
        if (sent == AVERROR_INVALIDDATA) ++damagedPackets_;
      }
      av_packet_unref(packet_);
    }
  }

  void convert(uint16_t* pixels) {
    const int width = frame_->width, height = frame_->height;
    const auto format = static_cast<AVPixelFormat>(frame_->format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    double aspect = static_cast<double>(width) / height;
    if (frame_->sample_aspect_ratio.num > 0 && frame_->sample_aspect_ratio.den > 0) {
      aspect *= av_q2d(frame_->sample_aspect_ratio);
    }
    const double frameAspect = static_cast<double>(kFrameWidth) / kFrameHeight;
    // Source rectangle (crop) and destination rectangle (pad) of the scaled copy.
    int srcX = 0, srcY = 0, srcW = width, srcH = height;
    int dstX = 0, dstY = 0, dstW = kFrameWidth, dstH = kFrameHeight;
    if (fit_ == Fit::Pad) {
      if (aspect > frameAspect) {
        dstH = std::clamp(static_cast<int>(kFrameWidth / aspect + 0.5), 1, static_cast<int>(kFrameHeight));
        dstY = (static_cast<int>(kFrameHeight) - dstH) / 2;
      } else {
        dstW = std::clamp(static_cast<int>(kFrameHeight * aspect + 0.5), 1, static_cast<int>(kFrameWidth));
        dstX = (static_cast<int>(kFrameWidth) - dstW) / 2;
      }
    } else if (fit_ == Fit::Crop) {
      const int alignX = desc != nullptr ? 1 << desc->log2_chroma_w : 1;
      const int alignY = desc != nullptr ? 1 << desc->log2_chroma_h : 1;
      if (aspect > frameAspect) {
        srcW = std::clamp(static_cast<int>(width * frameAspect / aspect + 0.5), 1, width);
        srcX = (width - srcW) / 2 / alignX * alignX;
      } else {
        srcH = std::clamp(static_cast<int>(height * aspect / frameAspect + 0.5), 1, height);
        srcY = (height - srcH) / 2 / alignY * alignY;
      }
    }
    if (dstW != static_cast<int>(kFrameWidth) || dstH != static_cast<int>(kFrameHeight)) {
      std::memset(pixels, 0, kFrameBytes);  // the bars; the modules may have drawn on them last frame
    }
    scaler_ = sws_getCachedContext(scaler_, srcW, srcH, format, dstW, dstH, frameFormat(layout_), SWS_BICUBIC, nullptr,
                                   nullptr, nullptr);
    if (scaler_ == nullptr) throw HostError("input " + url_ + ": cannot convert its pictures");
    const uint8_t* planes[4] = {};
    int strides[4] = {};
    const bool palette = desc != nullptr && (desc->flags & AV_PIX_FMT_FLAG_PAL);
    for (int p = 0; p < 4 && frame_->data[p] != nullptr; ++p) {
      strides[p] = frame_->linesize[p];
      planes[p] = frame_->data[p];
      if (desc == nullptr || (palette && p == 1)) continue;  // a palette is not cropped
      int step = 1;
      for (int c = 0; c < desc->nb_components; ++c) {
        if (desc->comp[c].plane == p) {
          step = desc->comp[c].step;
          break;
        }
      }
      const bool chroma = (p == 1 || p == 2) && !palette;
      const int shiftX = chroma ? desc->log2_chroma_w : 0, shiftY = chroma ? desc->log2_chroma_h : 0;
      planes[p] +=
          static_cast<ptrdiff_t>(srcY >> shiftY) * frame_->linesize[p] + static_cast<ptrdiff_t>(srcX >> shiftX) * step;
    }
    uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(pixels + static_cast<size_t>(dstY) * kFrameWidth + dstX)};
    const int dstStride[1] = {static_cast<int>(kFrameWidth * 2)};
    sws_scale(scaler_, planes, strides, 0, srcH, dst, dstStride);
  }

  void stamp(FrameTime& time) {
    const AVRational base = stream_->time_base;
    const int64_t perFrame = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(toAv(rate_)), base));
    int64_t pts = frame_->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) pts = havePts_ ? lastPts_ + perFrame : 0;
    if (!havePts_) firstPts_ = pts;
    // Timestamps that step back (broken files, camera clock jumps) are moved just after the previous one.
    if (havePts_ && pts <= lastPts_) pts = lastPts_ + 1;
    havePts_ = true;
    lastPts_ = pts;
    time.timeBase = fromAv(base);
    time.pts = pts - firstPts_;
    time.duration = frame_->pkt_duration > 0 ? frame_->pkt_duration : perFrame;
    time.clockMs = static_cast<uint32_t>(av_rescale_q_rnd(time.pts, base, AVRational{1, 1000}, AV_ROUND_DOWN));
  }

  std::string url_;
  VexPixelLayout layout_;
  Fit fit_;
  Rational fallbackRate_;
  Rational rate_;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* decoder_ = nullptr;
  AVStream* stream_ = nullptr;
  int streamIndex_ = -1;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* scaler_ = nullptr;
  bool draining_ = false;
  int64_t decoded_ = 0;
  int64_t damagedPackets_ = 0;
  bool havePts_ = false;
  int64_t firstPts_ = 0, lastPts_ = 0;
  std::optional<int64_t> count_;
  std::string problem_;
};

// ---- output -------------------------------------------------------------------------------------

class MediaSink final : public FrameSink {
 public:
  MediaSink(const std::string& path, VexPixelLayout layout, Rational rate) : path_(path), layout_(layout), rate_(rate) {
    try {
      open();
    } catch (...) {
      release();
      throw;
    }
  }

  // Without close() the file is abandoned: the temporary file goes and the target stays as it was.
  ~MediaSink() override { release(); }

  void write(const uint16_t* pixels, const FrameTime& time) override {
    if (!headerWritten_) begin(time.timeBase);
    const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(pixels)};
    const int srcStride[1] = {static_cast<int>(kFrameWidth * 2)};
    if (const int err = av_frame_make_writable(picture_); err < 0) fail("cannot prepare a picture", err);
    sws_scale(scaler_, src, srcStride, 0, kFrameHeight, picture_->data, picture_->linesize);
    int64_t pts = av_rescale_q(time.pts, toAv(time.timeBase), encoder_->time_base);
    if (written_ > 0 && pts <= lastPts_) pts = lastPts_ + 1;
    lastPts_ = pts;
    const int64_t duration =
        std::max<int64_t>(1, av_rescale_q(time.duration, toAv(time.timeBase), encoder_->time_base));
    // The encoders of this FFmpeg leave packet durations at 0, and the muxer then gives the last frame
    // no time at all; keep each frame's duration to put on its packet.
    durations_[pts] = duration;
    picture_->pts = pts;
    if (const int err = avcodec_send_frame(encoder_, picture_); err < 0) fail("encoding failed", err);
    ++written_;
    drain();
  }

  void close() override {
    if (closed_) return;
    if (!headerWritten_) begin(Rational{rate_.den, rate_.num});
    closed_ = true;
    if (const int err = avcodec_send_frame(encoder_, nullptr); err < 0 && err != AVERROR_EOF)
      fail("encoding failed", err);
    drain();
    if (const int err = av_write_trailer(muxer_); err < 0) fail("cannot finish the file", err);
    avio_flush(muxer_->pb);
    if (muxer_->pb->error < 0) fail("cannot finish the file", muxer_->pb->error);
    file_->commit();
  }

 private:
  void open() {
    const std::string& path = path_;
    quietLibraries();
    if (const int err = avformat_alloc_output_context2(&muxer_, nullptr, nullptr, path.c_str()); err < 0) {
      takeLastLog();
      throw HostError("cannot write output " + path + ": no video container for this extension " +
                      "(use .mp4, .mkv, .webm, .avi, .mov, a pattern such as out%04d.png, or .raw)");
    }
    AVCodecID id = muxer_->oformat->video_codec;
    if (id == AV_CODEC_ID_NONE) throw HostError("cannot write output " + path + ": this container holds no video");
    if (id == AV_CODEC_ID_H264) {
      codec_ = avcodec_find_encoder_by_name("libx264");
      if (codec_ == nullptr && avformat_query_codec(muxer_->oformat, AV_CODEC_ID_MPEG4, FF_COMPLIANCE_NORMAL) == 1) {
        codec_ = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
      }
    } else {
      codec_ = avcodec_find_encoder(id);
    }
    if (codec_ == nullptr) {
      throw HostError("cannot write output " + path + ": no encoder for " + avcodec_get_name(id) + " here");
    }
    if (muxer_->oformat->flags & AVFMT_NOFILE) {
      throw HostError("cannot write output " + path + ": the " + muxer_->oformat->name +
                      " format writes files of its own, not one video file");
    }
    file_ = std::make_unique<OutputFile>(path, Overwrite::Yes);
    openFileIo();
    packet_ = av_packet_alloc();
  }

  // The muxer writes into the temporary file through our own I/O context: FFmpeg never opens the path.
  static int writeBytes(void* opaque, uint8_t* data, int size) {
    const int fd = static_cast<MediaSink*>(opaque)->file_->fd();
    return writeAll(fd, data, static_cast<size_t>(size)) ? size : AVERROR(errno != 0 ? errno : EIO);
  }

  static int64_t seekTo(void* opaque, int64_t offset, int whence) {
    const int fd = static_cast<MediaSink*>(opaque)->file_->fd();
    if (whence & AVSEEK_SIZE) {
      struct stat info {};
      return fstat(fd, &info) == 0 ? static_cast<int64_t>(info.st_size) : AVERROR(errno);
    }
    const off_t at = lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
  }

  void openFileIo() {
    constexpr int kBufferBytes = 1 << 16;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferBytes));
    if (buffer == nullptr) throw HostError("cannot write output " + path_ + ": out of memory");
    muxer_->pb =
        avio_alloc_context(buffer, kBufferBytes, 1, this, nullptr, &writeBytes, file_->seekable() ? &seekTo : nullptr);
    if (muxer_->pb == nullptr) {
      av_free(buffer);
      throw HostError("cannot write output " + path_ + ": out of memory");
    }
    muxer_->flags |= AVFMT_FLAG_CUSTOM_IO;
  }

  void release() {
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    av_frame_free(&picture_);
    av_packet_free(&packet_);
    avcodec_free_context(&encoder_);
    if (muxer_ != nullptr && muxer_->pb != nullptr) {
      av_freep(&muxer_->pb->buffer);
      avio_context_free(&muxer_->pb);
    }
    avformat_free_context(muxer_);
    muxer_ = nullptr;
    file_.reset();  // abandoned unless committed
  }

  [[noreturn]] void fail(const std::string& what, int err) {
    throw HostError("cannot write output " + path_ + ": " + what + ": " + avError(err));
  }

  void begin(Rational timeBase) {
    AVRational base = toAv(timeBase);
    // MPEG-4 part 2 takes time bases up to 1/65535 only.
    if (codec_->id == AV_CODEC_ID_MPEG4 && base.den > 65535) base = AVRational{1, 1000};
    stream_ = avformat_new_stream(muxer_, nullptr);
    encoder_ = avcodec_alloc_context3(codec_);
    encoder_->width = kFrameWidth;
    encoder_->height = kFrameHeight;
    encoder_->time_base = base;
    encoder_->framerate = toAv(rate_);
    encoder_->sample_aspect_ratio = AVRational{1, 1};
    encoder_->pix_fmt = AV_PIX_FMT_YUV420P;
    if (codec_->pix_fmts != nullptr) {
      bool has420 = false;
      for (const AVPixelFormat* f = codec_->pix_fmts; *f != AV_PIX_FMT_NONE; ++f) has420 |= *f == AV_PIX_FMT_YUV420P;
      if (!has420) encoder_->pix_fmt = codec_->pix_fmts[0];
    }
    if (std::strcmp(codec_->name, "libx264") == 0) {
      av_opt_set(encoder_->priv_data, "crf", "18", 0);
      av_opt_set(encoder_->priv_data, "preset", "medium", 0);
    } else {
      encoder_->bit_rate = 2000000;
      encoder_->gop_size = 30;
    }
    if (muxer_->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (const int err = avcodec_open2(encoder_, codec_, nullptr); err < 0)
      fail(std::string("cannot open the ") + codec_->name + " encoder", err);
    avcodec_parameters_from_context(stream_->codecpar, encoder_);
    stream_->time_base = base;
    stream_->avg_frame_rate = toAv(rate_);
    if (const int err = avformat_write_header(muxer_, nullptr); err < 0) fail("cannot start the file", err);
    headerWritten_ = true;
    picture_ = av_frame_alloc();
    picture_->format = encoder_->pix_fmt;
    picture_->width = kFrameWidth;
    picture_->height = kFrameHeight;
    if (const int err = av_frame_get_buffer(picture_, 0); err < 0) fail("cannot allocate a picture", err);
    scaler_ =
        sws_getContext(kFrameWidth, kFrameHeight, frameFormat(layout_), kFrameWidth, kFrameHeight, encoder_->pix_fmt,
                       SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    if (scaler_ == nullptr) throw HostError("cannot write output " + path_ + ": cannot convert pictures");
  }

  void drain() {
    for (;;) {
      const int got = avcodec_receive_packet(encoder_, packet_);
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
      if (got < 0) fail("encoding failed", got);
      if (const auto found = durations_.find(packet_->pts); found != durations_.end()) {
        packet_->duration = found->second;
        durations_.erase(found);
      } else if (packet_->duration <= 0) {
        packet_->duration = 1;
      }
      packet_->stream_index = stream_->index;
      av_packet_rescale_ts(packet_, encoder_->time_base, stream_->time_base);
      const int err = av_interleaved_write_frame(muxer_, packet_);
      av_packet_unref(packet_);
      if (err < 0) fail("cannot write", err);
    }
  }

  std::string path_;
  VexPixelLayout layout_;
  Rational rate_;
  std::unique_ptr<OutputFile> file_;
  AVFormatContext* muxer_ = nullptr;
  const AVCodec* codec_ = nullptr;
  AVCodecContext* encoder_ = nullptr;
  AVStream* stream_ = nullptr;
  AVFrame* picture_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* scaler_ = nullptr;
  std::map<int64_t, int64_t> durations_;
  int64_t written_ = 0;
  int64_t lastPts_ = 0;
  bool headerWritten_ = false;
  bool closed_ = false;
};

}  // namespace

std::unique_ptr<FrameSource> openMediaSource(const std::string& url, const SourceOptions& options) {
  return std::make_unique<MediaSource>(url, options);
}

std::unique_ptr<FrameSink> openMediaSink(const std::string& path, VexPixelLayout layout, Rational rate) {
  return std::make_unique<MediaSink>(path, layout, rate);
}

}  // namespace vexfx::host
