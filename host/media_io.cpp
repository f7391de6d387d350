// Frames from FFmpeg: any file, pipe or device it opens, decoded, turned as the file says it is shown,
// fitted into the frame size and converted to 16-bit frames, at a constant output rate; the audio
// packets of the same input on their way to the output.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <regex>
#include <thread>

#include "host/av_common.h"
#include "host/error.h"
#include "host/frame_io.h"
#include "host/picture_scaler.h"

namespace vexfx::host {

namespace {

int interruptCallback(void* flag) {
  return flag != nullptr && static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

// a - b, held at the ends of the 64-bit range: timestamps read from a file can be anything.
int64_t saturatingSub(int64_t a, int64_t b) {
  int64_t out = 0;
  if (!__builtin_sub_overflow(a, b, &out)) return out;
  return b < 0 ? INT64_MAX : INT64_MIN;
}

// Names people give formats that FFmpeg knows by others.
const char* demuxerName(const std::string& name) {
  if (name == "y4m") return "yuv4mpegpipe";
  if (name == "mkv" || name == "webm") return "matroska";
  return name.c_str();
}

// Formats whose pixels cannot be reached by moving each plane's pointer to a whole byte, or that
// libswscale reads in blocks that a moved pointer sends past the end of the rows: bit-packed pixels
// (monow and monob, 1 bit; rgb4 and bgr4, 4 bits), paletted and pseudo-paletted pixels, Bayer mosaics
// (whose 2 x 2 pattern a crop would shift), hardware frames, and any format not described. A crop of
// 320 of 2000 monob pixels at x 840 moved the pointer 840 bytes instead of 105.
bool needsPlainCopy(const AVPixFmtDescriptor* desc) {
  if (desc == nullptr) return true;
  if (desc->flags &
      (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BAYER | AV_PIX_FMT_FLAG_HWACCEL)) {
    return true;
  }
  return av_get_bits_per_pixel(desc) < 8;
}

class MediaSource final : public FrameSource {
 public:
  MediaSource(const std::string& url, const SourceOptions& options)
      : url_(url), options_(options), size_(options.size) {
    try {
      open();
    } catch (...) {
      release();
      throw;
    }
  }

  ~MediaSource() override { release(); }

  // Output slot i shows the latest picture that starts at or before it: a picture fills the slots from
  // where it starts to where the next one starts, so pictures are repeated for a faster output rate and
  // dropped for a slower one (one that starts where the one before starts replaces it unseen).
  bool read(uint16_t* pixels, FrameTime& time) override {
    for (;;) {
      if (haveHeld_ && heldEndKnown_ && nextIndex_ < heldEnd_ && nextIndex_ < limit_) {
        if (!heldConverted_) {
          convert(held_);
          heldConverted_ = true;
        }
        std::memcpy(pixels, converted_.data(), converted_.size() * sizeof(uint16_t));
        time = constantRateTime(nextIndex_++, rate_);
        heldShown_ = true;
        return true;
      }
      if (nextIndex_ >= limit_) return false;
      if (pendingReady_) {
        // The next picture takes over.
        std::swap(held_, pending_);
        av_frame_unref(pending_);
        pendingReady_ = false;
        haveHeld_ = true;
        heldConverted_ = false;
        heldShown_ = false;
        heldStartPts_ = pendingPts_;
        heldDuration_ = pendingDuration_;
        heldEndKnown_ = ended_;
        if (ended_) heldEnd_ = endOfLast();
        continue;
      }
      if (ended_) return false;
      if (!decodeNext()) {
        ended_ = true;
        if (haveHeld_) {
          heldEnd_ = endOfLast();
          heldEndKnown_ = true;
        }
        continue;
      }
      if (haveHeld_) {
        heldEnd_ = std::max<int64_t>(slotOf(pendingPts_), nextIndex_);
        heldEndKnown_ = true;
      }
      pendingReady_ = true;
    }
  }

  FrameSize size() const override { return size_; }
  FrameSize inputSize() const override { return inputSize_; }
  Rect pictureRect() const override { return pictureRect_; }
  std::optional<int64_t> frameCount() const override { return count_; }
  Rational rate() const override { return rate_; }
  std::string problem() const override { return problem_; }
  const AudioInput* audio() const override { return audioIndex_ >= 0 ? &audioInput_ : nullptr; }

  void takeAudio(std::vector<PacketPtr>& packets) override {
    if (!originKnown_) return;  // audio before the first picture waits for its timestamp
    while (!audioWaiting_.empty()) {
      PacketPtr packet = std::move(audioWaiting_.front());
      audioWaiting_.pop_front();
      if (placeAudio(*packet)) packets.push_back(std::move(packet));
    }
  }

 private:
  void open() {
    const std::string& url = url_;
    setUpLibraries(librariesVerbose());
    const AVInputFormat* format = nullptr;
    if (!options_.format.empty()) {
      format = av_find_input_format(demuxerName(options_.format));
      if (format == nullptr) {
        throw HostError("--input-format: FFmpeg has no format '" + options_.format + "' (see ffmpeg -demuxers)");
      }
    }
    if (format == nullptr && url.rfind("/dev/video", 0) == 0) format = av_find_input_format("video4linux2");
    const std::string openUrl = url == "-" ? "pipe:0" : url;
    std::error_code fsError;
    if (url != "-" && format == nullptr && url.find("://") == std::string::npos) {
      // A numbered sequence (pictures%03d.png) names no file itself: FFmpeg's image2 reads its files, from
      // number 0 to 4 on, as ffmpeg -i does.
      if (!std::filesystem::exists(url, fsError)) {
        if (!std::regex_search(url, std::regex("%0?[0-9]*d"))) {
          throw HostError("cannot open input " + url + ": no such file");
        }
        format = av_find_input_format("image2");
      } else if (std::filesystem::is_directory(url, fsError)) {
        throw HostError("input " + url + " is a folder");
      } else if (access(url.c_str(), R_OK) != 0) {
        throw HostError("cannot open input " + url + ": " + std::strerror(errno));
      }
    }
    const std::string name = url == "-" ? "standard input" : url;
    format_ = avformat_alloc_context();
    if (format_ == nullptr) throw HostError("input " + name + ": out of memory");
    format_->interrupt_callback.callback = &interruptCallback;
    format_->interrupt_callback.opaque = const_cast<std::atomic<bool>*>(options_.interrupted);
    if (const int err = avformat_open_input(&format_, openUrl.c_str(), format, nullptr); err < 0) {
      throw HostError("cannot open input " + name + ": " + avError(err));
    }
    if (const int err = avformat_find_stream_info(format_, nullptr); err < 0) {
      throw HostError("input " + name + ": cannot read its streams: " + avError(err));
    }
    const AVCodec* codec = nullptr;
    streamIndex_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (streamIndex_ < 0 || codec == nullptr) throw HostError("input " + name + " has no video stream we can decode");
    stream_ = format_->streams[streamIndex_];
    decoder_ = avcodec_alloc_context3(codec);
    if (decoder_ == nullptr) throw HostError("input " + name + ": out of memory");
    avcodec_parameters_to_context(decoder_, stream_->codecpar);
    // Frame threads beyond a few add no speed here (the chain and the encoder have threads of their own)
    // but each holds its own pictures: on a 15-core machine a 1080p H.264 render took 0.9 s and 155 MB
    // with 6, 1.0 s and 222 MB with FFmpeg's automatic 16.
    decoder_->thread_count = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 6u));
    if (const int err = avcodec_open2(decoder_, codec, nullptr); err < 0) {
      throw HostError("input " + name + ": cannot open its " + codec->name + " decoder: " + avError(err));
    }
    // A frame rate in the range --fps takes. A cover picture (an MP3's attached picture) has none: its
    // r_frame_rate is the container's clock, 90000.
    const auto usable = [](AVRational r) {
      return r.num > 0 && r.den > 0 && static_cast<int64_t>(r.num) * kMinRateSeconds >= r.den * kMinRateFramesPer &&
             static_cast<int64_t>(r.num) <= static_cast<int64_t>(r.den) * kMaxRateFramesPerSecond;
    };
    AVRational rate = stream_->avg_frame_rate;
    if (!usable(rate)) rate = stream_->r_frame_rate;
    const bool coverPicture = (stream_->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
    inputRate_ = usable(rate) && !coverPicture ? fromAv(rate) : options_.rate;
    rate_ = options_.outputRate.value_or(inputRate_);
    if (options_.autorotate) rotation_ = rotationOf(stream_);
    const bool turned = rotation_ == 90 || rotation_ == 270;
    inputSize_ = FrameSize{turned ? stream_->codecpar->height : stream_->codecpar->width,
                           turned ? stream_->codecpar->width : stream_->codecpar->height};
    if (options_.sizeFromInput) size_ = inputSize_;
    if (options_.audio) openAudio();
    {
      // Where the pictures will lie in the frame, from what the stream says of their size and shape.
      double aspect = static_cast<double>(std::max(1, inputSize_.width)) / std::max(1, inputSize_.height);
      // The container's pixel shape where it has one, else the bitstream's, as ffmpeg takes it.
      const AVRational sar = av_guess_sample_aspect_ratio(format_, stream_, nullptr);
      if (sar.num > 0 && sar.den > 0) aspect = turned ? aspect / av_q2d(sar) : aspect * av_q2d(sar);
      pictureRect_ = fitInside(size_.width, size_.height, aspect, options_.fit);
    }

    // Where the output starts: -ss from the input's own start.
    const int64_t startTime = format_->start_time != AV_NOPTS_VALUE ? format_->start_time : 0;
    if (options_.startSeconds > 0) {
      const auto target = static_cast<int64_t>(std::llround(options_.startSeconds * AV_TIME_BASE));
      startPts_ = av_rescale_q(startTime + target, AVRational{1, AV_TIME_BASE}, stream_->time_base);
      // To the key frame before; the pictures before the start are decoded and dropped. A pipe cannot
      // seek: there everything before the start is decoded and dropped.
      if (format_->pb == nullptr || (format_->pb->seekable & AVIO_SEEKABLE_NORMAL)) {
        avformat_seek_file(format_, -1, INT64_MIN, startTime + target, startTime + target, 0);
      }
      haveStart_ = true;
    }
    if (options_.durationSeconds) {
      // Frames that start before the duration's end: ceil(t * rate), with t to the microsecond.
      const int64_t us = std::llround(*options_.durationSeconds * 1e6);
      limit_ = av_rescale_rnd(us, rate_.num, rate_.den * 1000000, AV_ROUND_UP);
    }
    if (options_.frameLimit) limit_ = std::min(limit_, *options_.frameLimit);
    count_ = expectedFrames();
    frame_ = av_frame_alloc();
    held_ = av_frame_alloc();
    pending_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (frame_ == nullptr || held_ == nullptr || pending_ == nullptr || packet_ == nullptr) {
      throw HostError("input " + name + ": out of memory");
    }
    converted_.assign(size_.pixels(), 0);
  }

  // The clockwise turn the stream's display matrix asks for, in whole quarter turns.
  static int rotationOf(const AVStream* stream) {
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (matrix == nullptr) return 0;
    const double counterClockwise = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isnan(counterClockwise)) return 0;
    int turn = static_cast<int>(std::lround(-counterClockwise / 90.0)) * 90 % 360;
    if (turn < 0) turn += 360;
    return turn;
  }

  void openAudio() {
    const int index = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, streamIndex_, nullptr, 0);
    if (index < 0) return;
    audioIndex_ = index;
    audioInput_.parameters = format_->streams[index]->codecpar;
    audioInput_.timeBase = fromAv(format_->streams[index]->time_base);
  }

  // The number of output frames, when the input's length is known.
  std::optional<int64_t> expectedFrames() const {
    std::optional<int64_t> count;
    if (!options_.outputRate && !haveStart_ && stream_->nb_frames > 0) {
      count = stream_->nb_frames;
    } else {
      int64_t us = AV_NOPTS_VALUE;
      if (stream_->duration > 0) us = av_rescale_q(stream_->duration, stream_->time_base, AVRational{1, 1000000});
      if (us == AV_NOPTS_VALUE && format_->duration > 0) us = format_->duration;
      if (us != AV_NOPTS_VALUE) {
        us -= std::llround(options_.startSeconds * 1e6);
        count = std::max<int64_t>(0, av_rescale_rnd(us, rate_.num, rate_.den * 1000000, AV_ROUND_NEAR_INF));
      }
    }
    if (count && *count > limit_) count = limit_;
    if (!count && limit_ != INT64_MAX) count = limit_;
    return count;
  }

  void release() {
    scaler_.reset();
    sws_freeContext(plainScaler_);
    plainScaler_ = nullptr;
    av_frame_free(&plain_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    av_frame_free(&held_);
    av_frame_free(&pending_);
    avcodec_free_context(&decoder_);
    if (format_ != nullptr && format_->iformat != nullptr) {
      avformat_close_input(&format_);
    } else {
      avformat_free_context(format_);  // never opened: avformat_open_input frees it itself on failure
      format_ = nullptr;
    }
  }

  // The output slot a picture at `pts` starts in: its time from the first picture, times the rate,
  // rounded to the nearest slot.
  int64_t slotOf(int64_t pts) const {
    const int64_t since = saturatingSub(pts, originPts_);
    return av_rescale_q_rnd(since, stream_->time_base, av_inv_q(toAv(rate_)), AV_ROUND_NEAR_INF);
  }

  // Where the last picture's slots end: at the end of its duration; a single picture has one slot
  // whatever its duration says.
  int64_t endOfLast() const {
    const int64_t end = slotOf(heldStartPts_ > INT64_MAX - heldDuration_ ? INT64_MAX : heldStartPts_ + heldDuration_);
    return std::max<int64_t>(end, nextIndex_ == 0 ? 1 : nextIndex_);
  }

  // The next decoded picture at or after the start into pending_, with pendingPts_ and pendingDuration_;
  // false at the end of the input (or when interrupted).
  bool decodeNext() {
    const int64_t perFrame = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(toAv(inputRate_)), stream_->time_base));
    for (;;) {
      if (!receiveFrame()) return false;
      int64_t pts = frame_->best_effort_timestamp;
      if (pts == AV_NOPTS_VALUE) pts = havePts_ ? lastPts_ + perFrame : 0;
      havePts_ = true;
      lastPts_ = pts;
      if (haveStart_ && pts < startPts_ &&
          (frame_->pkt_duration <= 0 || pts > INT64_MAX - frame_->pkt_duration ||
           pts + frame_->pkt_duration <= startPts_)) {
        av_frame_unref(frame_);  // before the start
        continue;
      }
      if (!originKnown_) {
        originPts_ = pts;
        originKnown_ = true;
      }
      ++decoded_;
      av_frame_unref(pending_);
      av_frame_move_ref(pending_, frame_);
      pendingPts_ = pts;
      pendingDuration_ = pending_->pkt_duration > 0 ? pending_->pkt_duration : perFrame;
      return true;
    }
  }

  bool receiveFrame() {
    for (;;) {
      const int got = avcodec_receive_frame(decoder_, frame_);
      if (got == 0) return true;
      if (got == AVERROR_EOF) {
        if (decoded_ == 0 && problem_.empty()) problem_ = "input " + displayName() + ": no frame could be decoded";
        return false;
      }
      if (got != AVERROR(EAGAIN)) {
        problem_ = "input " + displayName() + ": decoding failed: " + avError(got);
        return false;
      }
      if (draining_) return false;
      const int err = av_read_frame(format_, packet_);
      if (err == AVERROR_EXIT) return false;  // interrupted
      if (err < 0) {
        if (err != AVERROR_EOF) problem_ = "input " + displayName() + ": reading failed: " + avError(err);
        draining_ = true;
        avcodec_send_packet(decoder_, nullptr);
        continue;
      }
      if (packet_->stream_index == streamIndex_ || packet_->stream_index == audioIndex_) mendTimestamps(*packet_);
      if (packet_->stream_index == streamIndex_) {
        const int sent = avcodec_send_packet(decoder_, packet_);
        // A damaged packet is skipped, as players do; it is reported only if nothing at all decodes.
        if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
          problem_ = "input " + displayName() + ": decoding failed: " + avError(sent);
        }
      } else if (packet_->stream_index == audioIndex_) {
        PacketPtr audio(av_packet_clone(packet_));
        if (audio != nullptr) audioWaiting_.push_back(std::move(audio));
      }
      av_packet_unref(packet_);
    }
  }

  // Timestamps of a format that may restart or jump (MPEG-TS and -PS: recordings cut and joined with
  // cat, a broadcast's clock reset) made continuous, as ffmpeg makes them: a packet whose time goes back
  // more than a tenth of a second behind its stream's last, or jumps more than 10 s either way from where
  // that stream was due (on, only when it leaves the other stream as far behind), moves the input's offset
  // so that it comes where it was due, and every later packet of every stream moves with it. p1.ts + p2.ts, each
  // starting at 1.4 s: p2's first video packet at 1.4 s, due at 3.4 s, sets the offset to +2 s.
  void mendTimestamps(AVPacket& packet) {
    const AVRational base = format_->streams[packet.stream_index]->time_base;
    const int64_t offset = av_rescale_q(timestampOffsetUs_, AV_TIME_BASE_Q, base);
    if (packet.pts != AV_NOPTS_VALUE) packet.pts = saturatingAdd(packet.pts, offset);
    if (packet.dts != AV_NOPTS_VALUE) packet.dts = saturatingAdd(packet.dts, offset);
    if ((format_->iformat->flags & AVFMT_TS_DISCONT) == 0 || packet.dts == AV_NOPTS_VALUE) return;
    const bool video = packet.stream_index == streamIndex_;
    StreamTimes& times = video ? videoTimes_ : audioTimes_;
    const StreamTimes& other = video ? audioTimes_ : videoTimes_;
    int64_t dtsUs = av_rescale_q(packet.dts, base, AV_TIME_BASE_Q);
    if (times.known) {
      constexpr int64_t kJumpUs = 10 * AV_TIME_BASE, kBackUs = AV_TIME_BASE / 10;
      const int64_t delta = saturatingSub(dtsUs, times.nextDtsUs);
      // A stream that goes on more than 10 s later while the other stream is still near it has a gap of
      // its own (sound left out over a quiet stretch), not a jump of the clock: it is left as it is.
      const bool otherNear = other.known && std::abs(saturatingSub(dtsUs, other.nextDtsUs)) <= kJumpUs;
      const bool jumpedOn = delta > kJumpUs && !otherNear;
      if (delta < -kJumpUs || jumpedOn || saturatingAdd(dtsUs, kBackUs) < times.lastDtsUs) {
        timestampOffsetUs_ = saturatingSub(timestampOffsetUs_, delta);
        const int64_t shift = av_rescale_q(delta, AV_TIME_BASE_Q, base);
        packet.dts = saturatingSub(packet.dts, shift);
        if (packet.pts != AV_NOPTS_VALUE) packet.pts = saturatingSub(packet.pts, shift);
        dtsUs = saturatingSub(dtsUs, delta);
      }
    }
    int64_t durationUs = packet.duration > 0 ? av_rescale_q(packet.duration, base, AV_TIME_BASE_Q) : 0;
    if (durationUs == 0 && packet.stream_index == streamIndex_) {
      durationUs = av_rescale_q(1, av_inv_q(toAv(inputRate_)), AV_TIME_BASE_Q);
    }
    times.known = true;
    times.lastDtsUs = dtsUs;
    times.nextDtsUs = saturatingAdd(dtsUs, durationUs);
  }

  // Moves an audio packet's timestamps to the output's timeline (the first picture at 0); false for a
  // packet that lies wholly before the first picture or after the end.
  bool placeAudio(AVPacket& packet) {
    const AVRational audioBase = format_->streams[audioIndex_]->time_base;
    const int64_t origin = av_rescale_q(originPts_, stream_->time_base, audioBase);
    int64_t pts = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    if (pts == AV_NOPTS_VALUE) pts = lastAudioPts_;
    const int64_t start = saturatingSub(pts, origin);
    const int64_t duration = std::max<int64_t>(packet.duration, 0);
    if (start + duration <= 0 && !(duration == 0 && start == 0)) return false;
    if (start < 0) return false;  // a packet across the start: decoders begin at a whole packet
    if (limit_ != INT64_MAX) {
      const int64_t end = av_rescale_q(limit_, av_inv_q(toAv(rate_)), audioBase);
      if (start >= end) return false;
    }
    const int64_t shift = pts - start;
    const int64_t dts = packet.dts != AV_NOPTS_VALUE ? saturatingSub(packet.dts, shift) : start;
    // Where two recordings were joined, the first one's sound can run a few milliseconds past the
    // point the second's pictures continue from: a packet that would go back in time is left out.
    if (anyAudioPlaced_ && dts <= lastPlacedAudioDts_) return false;
    anyAudioPlaced_ = true;
    lastPlacedAudioDts_ = dts;
    lastAudioPts_ = pts;
    packet.pts = start;
    if (packet.dts != AV_NOPTS_VALUE) packet.dts = dts;
    packet.stream_index = 0;
    return true;
  }

  std::string displayName() const { return url_ == "-" ? "standard input" : url_; }

  // The picture in a plain format of whole bytes (RGB24, or RGBA when it has alpha), converted point for
  // point at its own size into a buffer of our own: every fit then crops and scales that.
  const AVFrame* plainCopy(const AVFrame* picture, const AVPixFmtDescriptor* desc) {
    const AVPixelFormat plain =
        (desc != nullptr && (desc->flags & AV_PIX_FMT_FLAG_ALPHA)) ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;
    if (plain_ == nullptr) plain_ = av_frame_alloc();
    if (plain_ == nullptr) throw HostError("input " + displayName() + ": out of memory");
    if (plain_->width != picture->width || plain_->height != picture->height || plain_->format != plain) {
      av_frame_unref(plain_);
      plain_->width = picture->width;
      plain_->height = picture->height;
      plain_->format = plain;
      if (const int err = av_frame_get_buffer(plain_, 0); err < 0) {
        throw HostError("input " + displayName() + ": cannot convert its " + std::to_string(picture->width) + " x " +
                        std::to_string(picture->height) + " pictures: " + avError(err));
      }
      // The rows' padding too: libswscale reads whole vector blocks past the last pixel of a row.
      for (AVBufferRef* buffer : plain_->buf) {
        if (buffer != nullptr) std::memset(buffer->data, 0, buffer->size);
      }
    }
    plainScaler_ =
        sws_getCachedContext(plainScaler_, picture->width, picture->height, static_cast<AVPixelFormat>(picture->format),
                             picture->width, picture->height, plain, SWS_POINT, nullptr, nullptr, nullptr);
    if (plainScaler_ == nullptr) throw HostError("input " + displayName() + ": cannot convert its pictures");
    sws_scale(plainScaler_, picture->data, picture->linesize, 0, picture->height, plain_->data, plain_->linesize);
    return plain_;
  }

  // The source rectangle (crop) and the destination rectangle (pad) of the fit, in the picture as it is
  // shown (turned) and in the frame.
  void fitRects(int shownW, int shownH, double aspect, const AVPixFmtDescriptor* desc, Rect& src, Rect& dst) const {
    const int frameW = size_.width, frameH = size_.height;
    const double frameAspect = static_cast<double>(frameW) / frameH;
    src = Rect{0, 0, shownW, shownH};
    dst = Rect{0, 0, frameW, frameH};
    if (options_.fit == Fit::Pad) {
      dst = fitInside(frameW, frameH, aspect, Fit::Pad);
    } else if (options_.fit == Fit::Crop) {
      // Crops start on whole chroma samples of the picture as it is stored.
      const bool turned = rotation_ == 90 || rotation_ == 270;
      int alignX = desc != nullptr ? 1 << desc->log2_chroma_w : 1;
      int alignY = desc != nullptr ? 1 << desc->log2_chroma_h : 1;
      if (turned) std::swap(alignX, alignY);
      if (aspect > frameAspect) {
        src.w = std::clamp(static_cast<int>(shownW * frameAspect / aspect + 0.5), 1, shownW);
        src.x = (shownW - src.w) / 2 / alignX * alignX;
      } else {
        src.h = std::clamp(static_cast<int>(shownH * aspect / frameAspect + 0.5), 1, shownH);
        src.y = (shownH - src.h) / 2 / alignY * alignY;
      }
    }
  }

  // A rectangle of the picture as shown, in the picture as stored (W x H before turning).
  Rect storedRect(const Rect& shown, int storedW, int storedH) const {
    switch (rotation_) {
      case 90:  // shown (x, y) is stored (y, H - 1 - x)
        return Rect{shown.y, storedH - shown.x - shown.w, shown.h, shown.w};
      case 180:
        return Rect{storedW - shown.x - shown.w, storedH - shown.y - shown.h, shown.w, shown.h};
      case 270:  // shown (x, y) is stored (W - 1 - y, x)
        return Rect{storedW - shown.y - shown.h, shown.x, shown.h, shown.w};
      default:
        return shown;
    }
  }

  void convert(const AVFrame* decoded) {
    const AVFrame* picture = decoded;
    auto format = static_cast<AVPixelFormat>(picture->format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    if (needsPlainCopy(desc)) {
      picture = plainCopy(picture, desc);
      format = static_cast<AVPixelFormat>(picture->format);
      desc = av_pix_fmt_desc_get(format);
    }
    const int storedW = picture->width, storedH = picture->height;
    const bool turned = rotation_ == 90 || rotation_ == 270;
    const int shownW = turned ? storedH : storedW, shownH = turned ? storedW : storedH;
    double aspect = static_cast<double>(shownW) / shownH;
    if (const AVRational shape = av_guess_sample_aspect_ratio(format_, stream_, const_cast<AVFrame*>(decoded));
        shape.num > 0 && shape.den > 0) {
      const double sar = av_q2d(shape);
      aspect = turned ? aspect / sar : aspect * sar;
    }
    Rect src, dst;
    fitRects(shownW, shownH, aspect, desc, src, dst);
    const Rect from = storedRect(src, storedW, storedH);
    const int scaledW = turned ? dst.h : dst.w, scaledH = turned ? dst.w : dst.h;
    uint16_t* frame = converted_.data();
    const int frameW = size_.width;
    if (dst.w != size_.width || dst.h != size_.height) {
      std::fill(converted_.begin(), converted_.end(), 0);  // the bars
    }
    const uint8_t* planes[4] = {};
    // Here every component's step is in whole bytes (needsPlainCopy), so a plane is cropped by moving its
    // pointer by whole rows and whole pixels.
    for (int p = 0; p < 4 && picture->data[p] != nullptr; ++p) {
      planes[p] = picture->data[p];
      int step = 1;
      for (int c = 0; c < desc->nb_components; ++c) {
        if (desc->comp[c].plane == p) {
          step = desc->comp[c].step;
          break;
        }
      }
      const bool chroma = (p == 1 || p == 2) && desc->nb_components >= 3 && !(desc->flags & AV_PIX_FMT_FLAG_RGB);
      const int shiftX = chroma ? desc->log2_chroma_w : 0, shiftY = chroma ? desc->log2_chroma_h : 0;
      planes[p] += static_cast<ptrdiff_t>(from.y >> shiftY) * picture->linesize[p] +
                   static_cast<ptrdiff_t>(from.x >> shiftX) * step;
    }
    if (!scaler_) scaler_ = std::make_unique<PictureScaler>(swsFlags(options_.filter), options_.layout);
    const bool turning = rotation_ != 0;  // scaled as stored, then turned into place
    if (turning) turning_.resize(static_cast<size_t>(scaledW) * scaledH);
    uint16_t* out = turning ? turning_.data() : frame + static_cast<size_t>(dst.y) * frameW + dst.x;
    if (!scaler_->scale(picture, planes, from.w, from.h, out, turning ? scaledW : frameW, scaledW, scaledH)) {
      throw HostError("input " + displayName() + ": cannot convert its pictures");
    }
    if (!turning) return;
    for (int y = 0; y < dst.h; ++y) {
      uint16_t* row = frame + static_cast<size_t>(dst.y + y) * frameW + dst.x;
      for (int x = 0; x < dst.w; ++x) {
        int sx = x, sy = y;
        if (rotation_ == 90) {
          sx = y, sy = scaledH - 1 - x;
        } else if (rotation_ == 180) {
          sx = scaledW - 1 - x, sy = scaledH - 1 - y;
        } else {
          sx = scaledW - 1 - y, sy = x;
        }
        row[x] = turning_[static_cast<size_t>(sy) * scaledW + sx];
      }
    }
  }

  std::string url_;
  SourceOptions options_;
  FrameSize size_;
  FrameSize inputSize_;
  Rect pictureRect_;
  Rational inputRate_;
  Rational rate_;
  int rotation_ = 0;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* decoder_ = nullptr;
  AVStream* stream_ = nullptr;
  int streamIndex_ = -1;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::unique_ptr<PictureScaler> scaler_;
  AVFrame* plain_ = nullptr;  // the picture in a plain format, for formats that needsPlainCopy names
  SwsContext* plainScaler_ = nullptr;
  std::vector<uint16_t> converted_;  // the held picture as a frame
  std::vector<uint16_t> turning_;    // a turned picture before it is turned
  bool draining_ = false;
  int64_t decoded_ = 0;
  bool havePts_ = false;
  int64_t lastPts_ = 0;
  bool haveStart_ = false;
  int64_t startPts_ = 0;
  bool originKnown_ = false;
  int64_t originPts_ = 0;
  // The picture being given out for slots [.., heldEnd_), and the next one, decoded, waiting its turn.
  AVFrame* held_ = nullptr;
  bool haveHeld_ = false;
  bool heldEndKnown_ = false;
  bool heldConverted_ = false;
  bool heldShown_ = false;
  int64_t heldStartPts_ = 0, heldDuration_ = 1, heldEnd_ = 0;
  AVFrame* pending_ = nullptr;
  bool pendingReady_ = false;
  int64_t pendingPts_ = 0, pendingDuration_ = 1;
  bool ended_ = false;
  int64_t nextIndex_ = 0;
  int64_t limit_ = INT64_MAX;  // -t: no slot at or after it
  std::optional<int64_t> count_;
  std::string problem_;
  int audioIndex_ = -1;
  AudioInput audioInput_;
  std::deque<PacketPtr> audioWaiting_;
  int64_t lastAudioPts_ = 0;
  bool anyAudioPlaced_ = false;
  int64_t lastPlacedAudioDts_ = 0;
  // What mendTimestamps knows of the input's clock.
  struct StreamTimes {
    bool known = false;
    int64_t lastDtsUs = 0, nextDtsUs = 0;
  };
  StreamTimes videoTimes_, audioTimes_;
  int64_t timestampOffsetUs_ = 0;
};

}  // namespace

std::unique_ptr<FrameSource> openMediaSource(const std::string& url, const SourceOptions& options) {
  return std::make_unique<MediaSource>(url, options);
}

}  // namespace vexfx::host
