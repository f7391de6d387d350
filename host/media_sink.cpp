// Video files and streams through FFmpeg: the frames converted and scaled to the output size, encoded at
// the output's constant rate by the container's usual codec or the one asked for, with the input's audio
// copied when the container takes its codec and encoded again when it does not.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/av_common.h"
#include "host/error.h"
#include "host/frame_io.h"
#include "host/output_file.h"
#include "host/png_io.h"

namespace vexfx::host {

namespace {

// Names people give formats that FFmpeg knows by others.
const char* muxerName(const std::string& name) {
  if (name == "y4m") return "yuv4mpegpipe";
  if (name == "mkv") return "matroska";
  return name.c_str();
}

bool isEncoder(const AVCodec* codec, AVMediaType type) {
  return codec != nullptr && codec->type == type && av_codec_is_encoder(codec);
}

// The encoder --codec names: an encoder ("libx265", "mpeg4") or a codec ("h264", "vp9", "hevc").
const AVCodec* encoderNamed(const std::string& name) {
  const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
  if (isEncoder(codec, AVMEDIA_TYPE_VIDEO)) return codec;
  if (const AVCodecDescriptor* descriptor = avcodec_descriptor_get_by_name(name.c_str())) {
    if (descriptor->id == AV_CODEC_ID_H264) {
      if (const AVCodec* x264 = avcodec_find_encoder_by_name("libx264")) return x264;
    }
    codec = avcodec_find_encoder(descriptor->id);
    if (isEncoder(codec, AVMEDIA_TYPE_VIDEO)) return codec;
  }
  return nullptr;
}

bool hasOption(void* object, const char* name) {
  return object != nullptr && av_opt_find(object, name, nullptr, 0, AV_OPT_SEARCH_CHILDREN) != nullptr;
}

// 4:2:0 YUV where the encoder takes it, as players expect: yuv420p, or yuvj420p for an encoder that lists
// it as well (mjpeg, ljpeg: their yuv420p is only for limited-range pictures at unofficial compliance);
// else the encoder's own first choice.
AVPixelFormat pixelFormatFor(const AVCodec* codec) {
  if (codec->pix_fmts == nullptr) return AV_PIX_FMT_YUV420P;
  bool has420 = false, hasFull420 = false;
  for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f) {
    has420 |= *f == AV_PIX_FMT_YUV420P;
    hasFull420 |= *f == AV_PIX_FMT_YUVJ420P;
  }
  if (hasFull420) return AV_PIX_FMT_YUVJ420P;
  return has420 ? AV_PIX_FMT_YUV420P : codec->pix_fmts[0];
}

// The x264 and x265 presets: checked here, since the libraries only say "Error setting preset".
constexpr const char* kPresets[] = {"ultrafast", "superfast", "veryfast", "faster",   "fast",
                                    "medium",    "slow",      "slower",   "veryslow", "placebo"};

// The one audio rate a container takes, or 0 when it takes any: FFmpeg's MXF muxers write 48 kHz only.
int containerAudioRate(const AVOutputFormat* format) { return std::strncmp(format->name, "mxf", 3) == 0 ? 48000 : 0; }

// Whether a container refuses, when it starts writing, sound that avformat_query_codec says it takes:
// FFmpeg's MP4 writer holds FLAC for experimental use only and takes Opus; the other writers of its family
// (MOV, ISMV, 3GP, ...) take neither.
bool containerRefusesAudio(const AVOutputFormat* format, AVCodecID codec) {
  static const std::set<std::string> movFamily = {"mp4", "mov", "ipod", "ismv", "psp", "3gp", "3g2", "f4v"};
  if (movFamily.count(format->name) == 0) return false;
  return codec == AV_CODEC_ID_FLAC || (codec == AV_CODEC_ID_OPUS && std::strcmp(format->name, "mp4") != 0);
}

// Audio decoded and encoded again: for a container that does not take the input's audio codec or rate.
class AudioTranscoder {
 public:
  AudioTranscoder(const AudioInput& input, const AVCodec* encoder, AVFormatContext* muxer, const std::string& path)
      : path_(path), inputBase_(toAv(input.timeBase)) {
    const AVCodec* decoder = avcodec_find_decoder(input.parameters->codec_id);
    if (decoder == nullptr)
      fail("no decoder for the input's " + std::string(avcodec_get_name(input.parameters->codec_id)));
    decoder_ = avcodec_alloc_context3(decoder);
    encoder_ = avcodec_alloc_context3(encoder);
    if (decoder_ == nullptr || encoder_ == nullptr) fail("out of memory");
    avcodec_parameters_to_context(decoder_, input.parameters);
    decoder_->pkt_timebase = inputBase_;
    if (const int err = avcodec_open2(decoder_, decoder, nullptr); err < 0) fail("cannot open the audio decoder", err);
    int rate = decoder_->sample_rate > 0 ? decoder_->sample_rate : 48000;
    if (const int containerRate = containerAudioRate(muxer->oformat); containerRate != 0) rate = containerRate;
    if (encoder->supported_samplerates != nullptr) {
      // The supported rate nearest the input's (Opus takes 48000 only, for instance).
      int best = encoder->supported_samplerates[0];
      for (const int* r = encoder->supported_samplerates; *r != 0; ++r) {
        if (std::abs(*r - rate) < std::abs(best - rate)) best = *r;
      }
      rate = best;
    }
    encoder_->sample_rate = rate;
    encoder_->sample_fmt = encoder->sample_fmts != nullptr ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    // A stream that gives only its number of channels (PCM in Matroska, AVI or NUT) has the usual layout
    // of that many: the encoders take named layouts only.
    AVChannelLayout layout = decoder_->ch_layout;
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC) av_channel_layout_default(&layout, layout.nb_channels);
    if (layout.nb_channels <= 0) av_channel_layout_default(&layout, 2);
    if (layout.nb_channels > 2) av_channel_layout_default(&layout, 2);
    if (encoder->ch_layouts != nullptr) {
      bool taken = false;
      for (const AVChannelLayout* l = encoder->ch_layouts; l->nb_channels != 0; ++l) {
        taken = taken || av_channel_layout_compare(l, &layout) == 0;
      }
      if (!taken) layout = encoder->ch_layouts[0];
    }
    av_channel_layout_copy(&encoder_->ch_layout, &layout);
    encoder_->time_base = AVRational{1, rate};
    // Vorbis is left to its quality mode: libvorbis refuses a fixed 160 kb/s below 32 kHz (8, 16, 22.05).
    if (encoder->id != AV_CODEC_ID_VORBIS) encoder_->bit_rate = 160000;
    if (muxer->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    encoder_->strict_std_compliance = FF_COMPLIANCE_NORMAL;
    if (const int err = avcodec_open2(encoder_, encoder, nullptr); err < 0) {
      fail(std::string("cannot open the ") + encoder->name + " audio encoder", err);
    }
    stream_ = avformat_new_stream(muxer, nullptr);
    if (stream_ == nullptr) fail("out of memory");
    avcodec_parameters_from_context(stream_->codecpar, encoder_);
    stream_->time_base = encoder_->time_base;
    fifo_ = av_audio_fifo_alloc(encoder_->sample_fmt, encoder_->ch_layout.nb_channels, 4096);
    decoded_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (fifo_ == nullptr || decoded_ == nullptr || packet_ == nullptr) fail("out of memory");
  }

  ~AudioTranscoder() {
    swr_free(&resampler_);
    av_audio_fifo_free(fifo_);
    av_frame_free(&decoded_);
    av_packet_free(&packet_);
    avcodec_free_context(&decoder_);
    avcodec_free_context(&encoder_);
  }

  AVStream* stream() const { return stream_; }

  // Decodes `packet` (null: the end) and muxes every whole encoder frame it completes.
  void write(const AVPacket* packet, AVFormatContext* muxer) {
    if (const int err = avcodec_send_packet(decoder_, packet); err < 0 && err != AVERROR_EOF) {
      if (err == AVERROR_INVALIDDATA) return;  // a damaged packet is skipped
      fail("audio decoding failed", err);
    }
    for (;;) {
      const int got = avcodec_receive_frame(decoder_, decoded_);
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) break;
      if (got < 0) fail("audio decoding failed", got);
      resample(decoded_);
      av_frame_unref(decoded_);
      encodeWhole(muxer, false);
    }
    if (packet == nullptr) {
      resample(nullptr);
      encodeWhole(muxer, true);
      sendFrame(nullptr, muxer);
    }
  }

 private:
  [[noreturn]] void fail(const std::string& what, int err = 0) const {
    throw HostError("cannot write output " + path_ + ": " + what + (err != 0 ? ": " + avError(err) : ""));
  }

  void resample(AVFrame* frame) {
    if (frame != nullptr && !started_) {
      // The first sound's place on the output's timeline, in samples of the output rate.
      started_ = true;
      const int64_t pts = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
      if (pts != AV_NOPTS_VALUE && pts > 0) {
        nextPts_ = av_rescale_q(pts, inputBase_, encoder_->time_base);
      }
    }
    if (resampler_ == nullptr) {
      if (frame == nullptr) return;
      AVChannelLayout inLayout{};
      if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&inLayout, frame->ch_layout.nb_channels);
      } else {
        av_channel_layout_copy(&inLayout, &frame->ch_layout);
      }
      const int made =
          swr_alloc_set_opts2(&resampler_, &encoder_->ch_layout, encoder_->sample_fmt, encoder_->sample_rate, &inLayout,
                              static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
      av_channel_layout_uninit(&inLayout);
      if (made < 0 || swr_init(resampler_) < 0) fail("cannot convert the audio");
    }
    const int inSamples = frame != nullptr ? frame->nb_samples : 0;
    const int room = swr_get_out_samples(resampler_, inSamples);
    if (room <= 0) return;
    uint8_t** converted = nullptr;
    if (av_samples_alloc_array_and_samples(&converted, nullptr, encoder_->ch_layout.nb_channels, room,
                                           encoder_->sample_fmt, 0) < 0) {
      fail("out of memory");
    }
    const int made =
        swr_convert(resampler_, converted, room,
                    frame != nullptr ? const_cast<const uint8_t**>(frame->extended_data) : nullptr, inSamples);
    if (made > 0) av_audio_fifo_write(fifo_, reinterpret_cast<void**>(converted), made);
    av_freep(&converted[0]);
    av_freep(&converted);
    if (made < 0) fail("cannot convert the audio");
  }

  void encodeWhole(AVFormatContext* muxer, bool last) {
    const bool anySize =
        encoder_->frame_size <= 0 || (encoder_->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    const int frameSize = encoder_->frame_size > 0 ? encoder_->frame_size : 1024;
    while (av_audio_fifo_size(fifo_) >= frameSize || (last && av_audio_fifo_size(fifo_) > 0)) {
      const int count = std::min(frameSize, av_audio_fifo_size(fifo_));
      AVFrame* frame = av_frame_alloc();
      if (frame == nullptr) fail("out of memory");
      frame->nb_samples = (count < frameSize && !anySize && !last) ? frameSize : count;
      frame->format = encoder_->sample_fmt;
      frame->sample_rate = encoder_->sample_rate;
      av_channel_layout_copy(&frame->ch_layout, &encoder_->ch_layout);
      if (av_frame_get_buffer(frame, 0) < 0) {
        av_frame_free(&frame);
        fail("out of memory");
      }
      av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame->data), count);
      frame->nb_samples = count;
      frame->pts = nextPts_;
      nextPts_ += count;
      sendFrame(frame, muxer);
      av_frame_free(&frame);
    }
  }

  void sendFrame(const AVFrame* frame, AVFormatContext* muxer) {
    if (const int err = avcodec_send_frame(encoder_, frame); err < 0 && err != AVERROR_EOF) {
      fail("audio encoding failed", err);
    }
    for (;;) {
      const int got = avcodec_receive_packet(encoder_, packet_);
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
      if (got < 0) fail("audio encoding failed", got);
      packet_->stream_index = stream_->index;
      av_packet_rescale_ts(packet_, encoder_->time_base, stream_->time_base);
      const int err = av_interleaved_write_frame(muxer, packet_);
      av_packet_unref(packet_);
      if (err < 0) fail("cannot write", err);
    }
  }

  std::string path_;
  AVRational inputBase_;
  AVCodecContext* decoder_ = nullptr;
  AVCodecContext* encoder_ = nullptr;
  AVStream* stream_ = nullptr;
  SwrContext* resampler_ = nullptr;
  AVAudioFifo* fifo_ = nullptr;
  AVFrame* decoded_ = nullptr;
  AVPacket* packet_ = nullptr;
  bool started_ = false;
  int64_t nextPts_ = 0;
};

class MediaSink final : public FrameSink {
 public:
  MediaSink(const std::string& path, const SinkOptions& options) : path_(path), options_(options) {
    try {
      open();
    } catch (...) {
      release();
      throw;
    }
  }

  // Without close() the file is abandoned: the temporary file goes and the target stays as it was.
  ~MediaSink() override { release(); }

  void write(const uint16_t* pixels, FrameSize size, const FrameTime& time) override {
    if (readerGone_) return;
    if (const int err = av_frame_make_writable(picture_); err < 0) fail("cannot prepare a picture", err);
    const Placement place = placementFor(size);
    const Rect& to = place.to;
    if (!(to == Rect{0, 0, options_.size.width, options_.size.height})) {
      const ptrdiff_t lines[4] = {picture_->linesize[0], picture_->linesize[1], picture_->linesize[2],
                                  picture_->linesize[3]};
      av_image_fill_black(picture_->data, lines, encoder_->pix_fmt, encoder_->color_range, options_.size.width,
                          options_.size.height);
    }
    // Widened to 8-bit RGB first, by repeating each channel's top bits as the picture outputs do: given the
    // 16-bit frame, the scaler widens by shifting alone, and a white frame came back from an H.264 file
    // as 247, 251, 248.
    wide_.resize(size.pixels() * 3);
    expandToRgb(pixels, size.pixels(), options_.layout, wide_.data());
    const uint8_t* src[4] = {wide_.data() + (static_cast<size_t>(place.from.y) * size.width + place.from.x) *
                                                3};  // sws_scale reads four of each
    const int srcStride[4] = {size.width * 3};
    scaler_ = sws_getCachedContext(scaler_, place.from.w, place.from.h, AV_PIX_FMT_RGB24, to.w, to.h, encoder_->pix_fmt,
                                   swsFlags(options_.filter) | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr,
                                   nullptr);
    if (scaler_ == nullptr) throw HostError("cannot write output " + name() + ": cannot convert pictures");
    uint8_t* dst[4] = {};
    int dstStride[4] = {};
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(encoder_->pix_fmt);
    for (int p = 0; p < 4 && picture_->data[p] != nullptr; ++p) {
      const bool chroma =
          (p == 1 || p == 2) && !(desc->flags & AV_PIX_FMT_FLAG_RGB) && !(desc->flags & AV_PIX_FMT_FLAG_PAL);
      const int shiftX = chroma ? desc->log2_chroma_w : 0, shiftY = chroma ? desc->log2_chroma_h : 0;
      int step = 1;
      for (int c = 0; c < desc->nb_components; ++c) {
        if (desc->comp[c].plane == p) {
          step = desc->comp[c].step;
          break;
        }
      }
      if (desc->flags & AV_PIX_FMT_FLAG_PAL) step = 1;
      dst[p] = picture_->data[p] + static_cast<ptrdiff_t>(to.y >> shiftY) * picture_->linesize[p] +
               static_cast<ptrdiff_t>(to.x >> shiftX) * step;
      dstStride[p] = picture_->linesize[p];
    }
    sws_scale(scaler_, src, srcStride, 0, place.from.h, dst, dstStride);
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

  void writeAudio(PacketPtr packet) override {
    if (readerGone_) return;
    if (transcoder_ != nullptr) {
      transcoder_->write(packet.get(), muxer_);
      checkPipe();
      return;
    }
    if (audioStream_ == nullptr) return;
    packet->stream_index = audioStream_->index;
    av_packet_rescale_ts(packet.get(), toAv(options_.audio->timeBase), audioStream_->time_base);
    packet->pos = -1;
    const int err = av_interleaved_write_frame(muxer_, packet.get());
    checkPipe();
    if (err < 0 && !readerGone_) fail("cannot write the audio", err);
  }

  void close() override {
    if (closed_) return;
    // A container with no picture in it is not a video (the gif muxer refuses to finish one).
    if (written_ == 0 && !readerGone_) throw HostError("cannot write output " + name() + ": the render had no frame");
    finish();
    file_->commit();
  }

  bool closeAfterFailure() override {
    if (closed_ || written_ == 0) return false;
    finish();
    return file_->commitIfAbsent();
  }

  bool readerGone() const override { return readerGone_; }

 private:
  std::string name() const { return path_ == "-" ? "standard output" : path_; }

  // The last packets and the trailer.
  void finish() {
    closed_ = true;
    if (!readerGone_) {
      if (const int err = avcodec_send_frame(encoder_, nullptr); err < 0 && err != AVERROR_EOF)
        fail("encoding failed", err);
      drain();
      if (transcoder_ != nullptr && !readerGone_) transcoder_->write(nullptr, muxer_);
    }
    if (!readerGone_) {
      if (const int err = av_write_trailer(muxer_); err < 0 && !pipeClosed()) fail("cannot finish the file", err);
      avio_flush(muxer_->pb);
      if (muxer_->pb->error < 0 && !pipeClosed()) fail("cannot finish the file", muxer_->pb->error);
    }
  }

  // The placement for frames of `size`, with the output rectangle on whole chroma samples.
  Placement placementFor(FrameSize size) const {
    Placement place = options_.placement;
    if (place.from.w <= 0 || place.from.h <= 0 || place.from.x + place.from.w > size.width ||
        place.from.y + place.from.h > size.height) {
      place.from = Rect{0, 0, size.width, size.height};
    }
    if (place.to.w <= 0 || place.to.h <= 0) place.to = Rect{0, 0, options_.size.width, options_.size.height};
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(encoder_->pix_fmt);
    const int alignX = 1 << desc->log2_chroma_w, alignY = 1 << desc->log2_chroma_h;
    Rect& to = place.to;
    const int right = std::min(options_.size.width, (to.x + to.w + alignX - 1) / alignX * alignX);
    const int bottom = std::min(options_.size.height, (to.y + to.h + alignY - 1) / alignY * alignY);
    to.x = to.x / alignX * alignX;
    to.y = to.y / alignY * alignY;
    to.w = std::max(1, right - to.x);
    to.h = std::max(1, bottom - to.y);
    return place;
  }

  void open() {
    const std::string& path = path_;
    setUpLibraries(options_.verbose);
    const char* muxer = options_.format.empty() ? nullptr : muxerName(options_.format);
    const char* fileName = path == "-" ? nullptr : path.c_str();
    if (muxer != nullptr && av_guess_format(muxer, nullptr, nullptr) == nullptr) {
      throw HostError("--output-format: FFmpeg has no format '" + options_.format + "' (see ffmpeg -muxers)");
    }
    if (const int err = avformat_alloc_output_context2(&muxer_, nullptr, muxer, fileName); err < 0) {
      takeLastLog();
      throw HostError("cannot write output " + name() + ": no video container for this extension " +
                      "(use .mp4, .mkv, .webm, .avi, .mov, a picture such as out%04d.png, or .raw)");
    }
    if (muxer_->oformat->flags & AVFMT_NOFILE) {
      throw HostError("cannot write output " + name() + ": the " + muxer_->oformat->name +
                      " format writes files of its own, not one video file");
    }
    chooseCodec();
    openEncoder();
    openAudio();
    file_ = std::make_unique<OutputFile>(path, options_.overwrite);
    openFileIo();
    if (const int err = avformat_write_header(muxer_, nullptr); err < 0) {
      checkPipe();
      fail("cannot start the " + std::string(muxer_->oformat->name) + " file with " + avcodec_get_name(codec_->id) +
               " video",
           err);
    }
    picture_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (picture_ == nullptr || packet_ == nullptr) fail("out of memory", AVERROR(ENOMEM));
    picture_->format = encoder_->pix_fmt;
    picture_->width = options_.size.width;
    picture_->height = options_.size.height;
    if (const int err = av_frame_get_buffer(picture_, 0); err < 0) fail("cannot allocate a picture", err);
  }

  void chooseCodec() {
    const AVOutputFormat* format = muxer_->oformat;
    if (!options_.codec.empty()) {
      codec_ = encoderNamed(options_.codec);
      if (codec_ == nullptr) {
        throw HostError("--codec: no video encoder '" + options_.codec + "' here (see ffmpeg -encoders)");
      }
      // Matroska says no at normal compliance to what it stores in its compatibility mode (png, utvideo);
      // refused here is only what the muxer cannot store at all, and avformat_write_header has the last
      // word on the rest.
      if (avformat_query_codec(format, codec_->id, FF_COMPLIANCE_EXPERIMENTAL) == 0) {
        throw HostError("--codec: the " + std::string(format->name) + " container of " + name() + " does not take " +
                        avcodec_get_name(codec_->id) + " video");
      }
      return;
    }
    const AVCodecID id = format->video_codec;
    if (id == AV_CODEC_ID_NONE) throw HostError("cannot write output " + name() + ": this container holds no video");
    if (id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_H263) {
      // H.263 takes five picture sizes only; the containers that default to it (3gp) take H.264 too.
      codec_ = avcodec_find_encoder_by_name("libx264");
      if (codec_ != nullptr && avformat_query_codec(format, AV_CODEC_ID_H264, FF_COMPLIANCE_NORMAL) != 1) {
        codec_ = nullptr;
      }
      if (codec_ == nullptr && avformat_query_codec(format, AV_CODEC_ID_MPEG4, FF_COMPLIANCE_NORMAL) == 1) {
        codec_ = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
      }
      if (codec_ == nullptr) codec_ = avcodec_find_encoder(id);
    } else {
      codec_ = avcodec_find_encoder(id);
    }
    if (codec_ == nullptr) {
      throw HostError("cannot write output " + name() + ": no encoder for " + avcodec_get_name(id) + " here");
    }
  }

  void openEncoder() {
    const FrameSize size = options_.size;
    if (codec_->id == AV_CODEC_ID_DVVIDEO) {
      const bool pal = size.width == 720 && size.height == 576 && options_.rate.num == 25 && options_.rate.den == 1;
      const bool ntsc =
          size.width == 720 && size.height == 480 && options_.rate.num == 30000 && options_.rate.den == 1001;
      if (!pal && !ntsc) {
        throw HostError("cannot write output " + name() +
                        ": DV takes 720 x 576 at 25 fps or 720 x 480 at 30000/1001 only (give --size and --fps)");
      }
    }
    stream_ = avformat_new_stream(muxer_, nullptr);
    encoder_ = avcodec_alloc_context3(codec_);
    if (stream_ == nullptr || encoder_ == nullptr) fail("out of memory", AVERROR(ENOMEM));
    encoder_->width = size.width;
    encoder_->height = size.height;
    AVRational rate = toAv(options_.rate);
    // Encoders of a fixed set of rates (MPEG-1/2: 24000/1001, 25, 30000/1001, ...) take one that is the
    // same to a part in 10^4: --fps 29.97 (2997/100) is 30000/1001 there, a part in 10^6 away, and the
    // frames keep their own times. A rate further from every one of them is refused by the encoder: the
    // frames are made at the rate asked for, and a rate that differs would stretch the video.
    if (codec_->supported_framerates != nullptr) {
      const AVRational nearest =
          codec_->supported_framerates[av_find_nearest_q_idx(rate, codec_->supported_framerates)];
      if (std::abs(av_q2d(nearest) / av_q2d(rate) - 1.0) < 1e-4) rate = nearest;
    }
    encoder_->time_base = av_inv_q(rate);
    encoder_->framerate = rate;
    encoder_->sample_aspect_ratio = AVRational{1, 1};
    encoder_->pix_fmt = pixelFormatFor(codec_);
    // The JPEG encoders take full-range YUV only; a yuvj format is full range, and says so to the muxer
    // and to av_image_fill_black (whose black is otherwise 16, not 0).
    if (std::strncmp(av_get_pix_fmt_name(encoder_->pix_fmt), "yuvj", 4) == 0) encoder_->color_range = AVCOL_RANGE_JPEG;
    const bool x26x = std::strcmp(codec_->name, "libx264") == 0 || std::strcmp(codec_->name, "libx265") == 0;
    if (options_.crf) {
      if (!hasOption(encoder_->priv_data, "crf")) {
        throw HostError("--crf: the " + std::string(codec_->name) + " encoder has no constant quality (use --bitrate)");
      }
      const AVOption* option = av_opt_find(encoder_->priv_data, "crf", nullptr, 0, AV_OPT_SEARCH_CHILDREN);
      const double low = std::max(option->min, 0.0), high = std::min(option->max, x26x ? 51.0 : 63.0);
      if (*options_.crf < low || *options_.crf > high) {
        throw HostError("--crf: " + std::to_string(*options_.crf) + " is outside " + std::to_string(int(low)) + " to " +
                        std::to_string(int(high)) + " for the " + codec_->name + " encoder");
      }
      av_opt_set_int(encoder_->priv_data, "crf", *options_.crf, AV_OPT_SEARCH_CHILDREN);
      // libvpx: constant quality only without a bit rate.
      if (options_.bitrate == 0) encoder_->bit_rate = 0;
    }
    if (!options_.preset.empty()) {
      if (!hasOption(encoder_->priv_data, "preset")) {
        throw HostError("--preset: the " + std::string(codec_->name) + " encoder has no presets");
      }
      if (x26x && std::find_if(std::begin(kPresets), std::end(kPresets),
                               [&](const char* p) { return options_.preset == p; }) == std::end(kPresets)) {
        throw HostError("--preset: '" + options_.preset + "' is not one of ultrafast, superfast, veryfast, faster, " +
                        "fast, medium, slow, slower, veryslow, placebo");
      }
      if (av_opt_set(encoder_->priv_data, "preset", options_.preset.c_str(), AV_OPT_SEARCH_CHILDREN) < 0) {
        throw HostError("--preset: the " + std::string(codec_->name) + " encoder has no preset '" + options_.preset +
                        "'");
      }
    }
    if (std::strcmp(codec_->name, "libx264") == 0) {
      if (!options_.crf && options_.bitrate == 0) av_opt_set(encoder_->priv_data, "crf", "18", 0);
      if (options_.preset.empty()) av_opt_set(encoder_->priv_data, "preset", "medium", 0);
    } else if (std::strcmp(codec_->name, "libx265") == 0) {
      // x265 prints its banner and settings itself, past FFmpeg's log.
      if (!options_.verbose) av_opt_set(encoder_->priv_data, "x265-params", "log-level=error", 0);
    } else if (!options_.crf && options_.bitrate == 0) {
      encoder_->bit_rate = 2000000;
    }
    if (options_.bitrate > 0) encoder_->bit_rate = options_.bitrate;
    if (!x26x) encoder_->gop_size = 30;
    // x264 on four threads: one does not keep up with 320 x 240 frames at preset medium (about 3.5 ms a
    // frame here, against 1.5 ms with four, while more gain little), and a fixed count, not one per
    // processor, since its output depends on it and a render should be the same on any machine. Other
    // encoders: one thread keeps up with 320 x 240 frames; larger ones get the encoder's own choice.
    const bool x264 = std::strcmp(codec_->name, "libx264") == 0;
    encoder_->thread_count = x264 ? 4 : options_.size.pixels() > 640u * 480u ? 0 : 1;
    if (muxer_->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (const int err = avcodec_open2(encoder_, codec_, nullptr); err < 0)
      fail(std::string("cannot open the ") + codec_->name + " encoder", err);
    avcodec_parameters_from_context(stream_->codecpar, encoder_);
    stream_->time_base = encoder_->time_base;
    stream_->avg_frame_rate = toAv(options_.rate);
    stream_->r_frame_rate = toAv(options_.rate);
  }

  void openAudio() {
    if (options_.audio == nullptr) return;
    const AVOutputFormat* format = muxer_->oformat;
    if (format->audio_codec == AV_CODEC_ID_NONE) return;  // a container without sound (y4m, gif)
    const AVCodecParameters* input = options_.audio->parameters;
    const int containerRate = containerAudioRate(format);
    if (avformat_query_codec(format, input->codec_id, FF_COMPLIANCE_NORMAL) == 1 &&
        !containerRefusesAudio(format, input->codec_id) &&
        (containerRate == 0 || input->sample_rate == containerRate)) {
      audioStream_ = avformat_new_stream(muxer_, nullptr);
      if (audioStream_ == nullptr) fail("out of memory", AVERROR(ENOMEM));
      avcodec_parameters_copy(audioStream_->codecpar, input);
      audioStream_->codecpar->codec_tag = 0;
      audioStream_->time_base = toAv(options_.audio->timeBase);
      return;
    }
    const AVCodec* encoder = avcodec_find_encoder(format->audio_codec);
    if (encoder == nullptr) {
      for (const AVCodecID other : {AV_CODEC_ID_AAC, AV_CODEC_ID_OPUS, AV_CODEC_ID_VORBIS, AV_CODEC_ID_MP2}) {
        if (avformat_query_codec(format, other, FF_COMPLIANCE_NORMAL) == 1 &&
            (encoder = avcodec_find_encoder(other)) != nullptr) {
          break;
        }
      }
    }
    if (encoder == nullptr) {
      throw HostError("cannot write output " + name() + ": no encoder here for the audio this container takes " +
                      "(give --no-audio to leave it out)");
    }
    transcoder_ = std::make_unique<AudioTranscoder>(*options_.audio, encoder, muxer_, name());
  }

  // The muxer writes into the temporary file through our own I/O context: FFmpeg never opens the path.
  static int writeBytes(void* opaque, uint8_t* data, int size) {
    auto* self = static_cast<MediaSink*>(opaque);
    if (writeAll(self->file_->fd(), data, static_cast<size_t>(size))) return size;
    if (errno == EPIPE) self->pipeGone_ = true;
    return AVERROR(errno != 0 ? errno : EIO);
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
    if (buffer == nullptr) fail("out of memory", AVERROR(ENOMEM));
    muxer_->pb =
        avio_alloc_context(buffer, kBufferBytes, 1, this, nullptr, &writeBytes, file_->seekable() ? &seekTo : nullptr);
    if (muxer_->pb == nullptr) {
      av_free(buffer);
      fail("out of memory", AVERROR(ENOMEM));
    }
    muxer_->flags |= AVFMT_FLAG_CUSTOM_IO;
  }

  // The reader of standard output went away: the render ends with what it has written.
  bool pipeClosed() const { return pipeGone_ && file_ != nullptr && file_->isStandardOutput(); }
  void checkPipe() {
    if (pipeClosed()) readerGone_ = true;
  }

  void release() {
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    av_frame_free(&picture_);
    av_packet_free(&packet_);
    avcodec_free_context(&encoder_);
    transcoder_.reset();
    if (muxer_ != nullptr && muxer_->pb != nullptr) {
      av_freep(&muxer_->pb->buffer);
      avio_context_free(&muxer_->pb);
    }
    avformat_free_context(muxer_);
    muxer_ = nullptr;
    file_.reset();  // abandoned unless committed
  }

  [[noreturn]] void fail(const std::string& what, int err) {
    throw HostError("cannot write output " + name() + ": " + what + ": " + avError(err));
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
      checkPipe();
      if (readerGone_) return;
      if (err < 0) fail("cannot write", err);
    }
  }

  std::string path_;
  SinkOptions options_;
  std::unique_ptr<OutputFile> file_;
  AVFormatContext* muxer_ = nullptr;
  const AVCodec* codec_ = nullptr;
  AVCodecContext* encoder_ = nullptr;
  AVStream* stream_ = nullptr;
  AVStream* audioStream_ = nullptr;              // the input's audio, copied
  std::unique_ptr<AudioTranscoder> transcoder_;  // or encoded again
  AVFrame* picture_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* scaler_ = nullptr;
  std::vector<uint8_t> wide_;  // the frame widened to 8-bit RGB
  std::map<int64_t, int64_t> durations_;
  int64_t written_ = 0;
  int64_t lastPts_ = 0;
  bool closed_ = false;
  bool pipeGone_ = false;
  bool readerGone_ = false;
};

}  // namespace

std::unique_ptr<FrameSink> openMediaSink(const std::string& path, const SinkOptions& options) {
  return std::make_unique<MediaSink>(path, options);
}

}  // namespace vexfx::host
