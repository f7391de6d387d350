// Pictures: one (still.png: the last frame, or --frame N) or one per frame (out%04d.jpg), as PNG through
// libpng from the exact 8-bit widening of the 16-bit pixels, or as JPEG, BMP or TIFF through FFmpeg's
// picture encoders. Each picture file goes through a temporary file beside it.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "host/av_common.h"
#include "host/error.h"
#include "host/frame_io.h"
#include "host/output_file.h"
#include "host/png_io.h"

namespace vexfx::host {

namespace {

enum class PictureFormat { Png, Jpeg, Bmp, Tiff };

// The extension keeps its dot, so "shots/OUT.JPG" gives ".jpg", and a name without an extension
// gives an empty string that matches no format.
std::string lowerExtension(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  // Each char goes to tolower as unsigned char, since a negative value, as bytes of a UTF-8 name
  // can be, is undefined there.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

// The name alone decides; the file itself is not looked at. An empty result means that the path is
// not for this sink.
std::optional<PictureFormat> pictureFormatOf(const std::string& path) {
  const std::string extension = lowerExtension(path);
  if (extension == ".png") return PictureFormat::Png;
  if (extension == ".jpg" || extension == ".jpeg") return PictureFormat::Jpeg;
  if (extension == ".bmp") return PictureFormat::Bmp;
  if (extension == ".tif" || extension == ".tiff") return PictureFormat::Tiff;
  return std::nullopt;
}

// Takes the frames of a render through write() and then needs one close(). A sequence encodes and
// commits a file on each write(); a single picture is only copied there and is encoded at the end.
// Both ways meet in writePicture(), which brings the frame to the output size, encodes it in
// memory and only then opens the file. The scratch buffers, scalers and encoder are members, so a
// sequence reuses them from picture to picture.
class PictureSink final : public FrameSink {
 public:
  // The path must have passed isPictureName(), because the format is dereferenced without a test.
  // A '%' anywhere in it makes the output a sequence.
  PictureSink(const std::string& path, const SinkOptions& options)
      : path_(path),
        options_(options),
        format_(*pictureFormatOf(path)),
        sequence_(path.find('%') != std::string::npos) {
    setUpLibraries(options.verbose);
    // Checks the pattern and the folder before anything is written.
    const std::string first = sequence_ ? formatFramePath(path, 0) : path;
    // For a sequence this is the folder of picture 0. Formatting that name also makes a malformed
    // pattern throw here, before the first frame.
    const std::filesystem::path folder = std::filesystem::path(first).parent_path();
    std::error_code error;
    if (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
      throw HostError("cannot write output " + path + ": no folder " + folder.string());
    }
    // A bare file name has an empty folder part, which stands for the current directory.
    if (access(folder.empty() ? "." : folder.c_str(), W_OK) != 0) {
      throw HostError("cannot write output " + path + ": " + std::strerror(errno));
    }
    // Opened here rather than at the first picture, so that a missing encoder ends the run before
    // frames are rendered. PNG leaves encoder_, picture_ and packet_ null.
    if (format_ != PictureFormat::Png) openEncoder();
  }

  ~PictureSink() override {
    // Each of these calls accepts null, which is what a PNG sink, or one that never had to scale,
    // still holds.
    sws_freeContext(scaler_);
    sws_freeContext(toEncoder_);
    av_frame_free(&picture_);
    av_packet_free(&packet_);
    avcodec_free_context(&encoder_);
  }

  void write(const uint16_t* pixels, FrameSize size, const FrameTime&) override {
    // Counts every frame, kept or not: it numbers a sequence from 0, and close() reports it as the
    // length of the render.
    const int64_t index = index_++;
    if (sequence_) {
      writePicture(formatFramePath(path_, index), pixels, size);
      return;
    }
    // One picture: the frame asked for, else the latest.
    if (!options_.stillFrame || *options_.stillFrame == index) {
      // A copy, so the caller may reuse its pixels once write() returns. Without a chosen frame
      // each new one replaces the last.
      kept_.assign(pixels, pixels + size.pixels());
      keptSize_ = size;
      haveKept_ = true;
    }
  }

  // Does the whole work of a single picture. If the frame asked for never came, nothing is
  // written: --frame 10 in a render of 5 frames throws and names both numbers.
  void close() override {
    if (sequence_) return;
    if (!haveKept_) {
      throw HostError("cannot write output " + path_ + ": " +
                      (options_.stillFrame
                           ? "--frame " + std::to_string(*options_.stillFrame) + " was not reached (the render had " +
                                 std::to_string(index_) + " frames)"
                           : std::string("the render had no frame")));
    }
    writePicture(path_, kept_.data(), keptSize_, true);
  }

  // A sequence's pictures are in place as they are made.
  bool closeAfterFailure() override {
    if (sequence_) return true;
    // After a failure the kept picture is saved only where no file exists yet, so an earlier
    // result is not replaced by one from a broken render. False means that no picture was kept or
    // that a file was already there.
    return haveKept_ && writePicture(path_, kept_.data(), keptSize_, false);
  }

 private:
  void openEncoder() {
    // PNG never gets here, so the last branch can only be TIFF.
    const AVCodecID id = format_ == PictureFormat::Jpeg  ? AV_CODEC_ID_MJPEG
                         : format_ == PictureFormat::Bmp ? AV_CODEC_ID_BMP
                                                         : AV_CODEC_ID_TIFF;
    const AVCodec* codec = avcodec_find_encoder(id);
    if (codec == nullptr) {
      throw HostError("cannot write output " + path_ + ": no " + avcodec_get_name(id) + " encoder here");
    }
    encoder_ = avcodec_alloc_context3(codec);
    if (encoder_ == nullptr) throw HostError("cannot write output " + path_ + ": out of memory");
    // The size is fixed for the life of the encoder. Frames of another size are brought to it by
    // rgbAtOutputSize() first.
    encoder_->width = options_.size.width;
    encoder_->height = options_.size.height;
    // avcodec_open2 refuses a video encoder without a time base; the pictures are separate files,
    // so the rate itself times nothing.
    encoder_->time_base = AVRational{1, 25};
    // The JPEG format is full range with chroma for every pixel, so colour edges are not blurred
    // by subsampling. BMP and TIFF get plain 8-bit channels.
    encoder_->pix_fmt = format_ == PictureFormat::Jpeg  ? AV_PIX_FMT_YUVJ444P
                        : format_ == PictureFormat::Bmp ? AV_PIX_FMT_BGR24
                                                        : AV_PIX_FMT_RGB24;
    if (format_ == PictureFormat::Jpeg) {
      // A fixed, high quality: qscale 2 of 2 to 31.
      encoder_->flags |= AV_CODEC_FLAG_QSCALE;
      // FFmpeg takes this quality in lambda units, hence the factor on the qscale.
      encoder_->global_quality = FF_QP2LAMBDA * 2;
    }
    if (const int err = avcodec_open2(encoder_, codec, nullptr); err < 0) {
      throw HostError("cannot write output " + path_ + ": cannot open the " + codec->name +
                      " encoder: " + avError(err));
    }
    picture_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (picture_ == nullptr || packet_ == nullptr) throw HostError("cannot write output " + path_ + ": out of memory");
    picture_->format = encoder_->pix_fmt;
    picture_->width = encoder_->width;
    picture_->height = encoder_->height;
    // One frame buffer serves all pictures; encode() fills it anew each time.
    if (av_frame_get_buffer(picture_, 0) < 0) throw HostError("cannot write output " + path_ + ": out of memory");
  }

  // The frame as 8-bit RGB at the output size: each 5- or 6-bit channel widened by repeating its top
  // bits, then scaled.
  const std::vector<uint8_t>& rgbAtOutputSize(const uint16_t* pixels, FrameSize size) {
    // The result refers to wide_ or scaled_, so it holds only until the next call.
    wide_.resize(size.pixels() * 3);
    expandToRgb(pixels, size.pixels(), options_.layout, wide_.data());
    Placement place = options_.placement;
    // A placement without a width on either side counts as not given: the whole frame is then
    // stretched over the whole output.
    if (place.from.w <= 0 || place.to.w <= 0)
      place = Placement{Rect{0, 0, size.width, size.height}, Rect{0, 0, options_.size.width, options_.size.height}};
    if (size == options_.size && place.from == place.to) return wide_;
    // Keeps the scaler while sizes, formats and flags stay the same, and otherwise frees it and
    // makes a new one, so scaler_ must take the returned pointer.
    scaler_ =
        sws_getCachedContext(scaler_, place.from.w, place.from.h, AV_PIX_FMT_RGB24, place.to.w, place.to.h,
                             AV_PIX_FMT_RGB24, swsFlags(options_.filter) | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (scaler_ == nullptr) throw HostError("cannot write output " + path_ + ": cannot scale pictures");
    scaled_.assign(options_.size.pixels() * 3, 0);  // black where the picture does not reach
    // Scaling a part means starting at its first pixel while the stride stays that of the full
    // row. In a frame 320 wide, a part at x 2, y 1 starts at byte (1 * 320 + 2) * 3 = 966. The
    // target below works the same way with the output's width.
    const uint8_t* src[4] = {wide_.data() + (static_cast<size_t>(place.from.y) * size.width + place.from.x) * 3};
    const int srcStride[4] = {size.width * 3};
    uint8_t* dst[4] = {scaled_.data() + (static_cast<size_t>(place.to.y) * options_.size.width + place.to.x) * 3};
    const int dstStride[4] = {options_.size.width * 3};
    sws_scale(scaler_, src, srcStride, 0, place.from.h, dst, dstStride);
    return scaled_;
  }

  // Writes one picture file; with `replace` false only where there is no file yet (false if there is).
  bool writePicture(const std::string& file, const uint16_t* pixels, FrameSize size, bool replace = true) {
    const std::vector<uint8_t>& rgb = rgbAtOutputSize(pixels, size);
    std::vector<uint8_t> png;
    const uint8_t* bytes = nullptr;
    size_t count = 0;
    if (format_ == PictureFormat::Png) {
      try {
        png = encodeRgbPng(rgb.data(), static_cast<uint32_t>(options_.size.width),
                           static_cast<uint32_t>(options_.size.height));
      } catch (const HostError& error) {
        // encodeRgbPng() knows no path, so the file's name is added here.
        throw HostError("cannot write output " + file + ": " + error.what());
      }
      bytes = png.data();
      count = png.size();
    } else {
      encode(file, rgb);
      bytes = packet_->data;
      count = static_cast<size_t>(packet_->size);
    }
    // Opened only after encoding succeeded, so a picture that cannot be encoded never touches the
    // output.
    OutputFile out(file, options_.overwrite);
    const bool written = writeAll(out.fd(), bytes, count);
    // The bytes point into the packet, so it can be released only after the write. PNG has no
    // packet.
    if (packet_ != nullptr) av_packet_unref(packet_);
    if (!written) throw HostError("cannot write output " + file + ": " + std::strerror(errno));
    if (!replace) return out.commitIfAbsent();
    out.commit();
    return true;
  }

  // The picture into packet_ through the JPEG, BMP or TIFF encoder.
  void encode(const std::string& file, const std::vector<uint8_t>& rgb) {
    // Source and target sizes are equal, so this changes only the pixel format and no filter comes
    // into play.
    toEncoder_ = sws_getCachedContext(toEncoder_, options_.size.width, options_.size.height, AV_PIX_FMT_RGB24,
                                      options_.size.width, options_.size.height, encoder_->pix_fmt,
                                      SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    if (toEncoder_ == nullptr) throw HostError("cannot write output " + file + ": cannot convert pictures");
    // The encoder may still hold a reference to the last picture's buffer; this gives the frame a
    // buffer of its own before it is overwritten.
    if (av_frame_make_writable(picture_) < 0) throw HostError("cannot write output " + file + ": out of memory");
    const uint8_t* src[4] = {rgb.data()};
    const int srcStride[4] = {options_.size.width * 3};
    sws_scale(toEncoder_, src, srcStride, 0, options_.size.height, picture_->data, picture_->linesize);
    // write() has already counted this frame, so the first picture of a sequence gets 1. The value
    // grows with each picture.
    picture_->pts = index_;
    // One frame in must give one packet out at once: an encoder that asked for more input would
    // count as failed here.
    int err = avcodec_send_frame(encoder_, picture_);
    if (err >= 0) err = avcodec_receive_packet(encoder_, packet_);
    if (err < 0) throw HostError("cannot write output " + file + ": encoding failed: " + avError(err));
  }

  std::string path_;
  // For a single picture without stillFrame, the latest frame is the one kept.
  SinkOptions options_;
  PictureFormat format_;
  bool sequence_;
  int64_t index_ = 0;
  std::vector<uint16_t> kept_;
  FrameSize keptSize_;
  bool haveKept_ = false;
  // Scratch space: the frame widened to 8 bits at its own size, and the same at the output size.
  std::vector<uint8_t> wide_, scaled_;
  SwsContext* scaler_ = nullptr;
  SwsContext* toEncoder_ = nullptr;
  AVCodecContext* encoder_ = nullptr;
  AVFrame* picture_ = nullptr;
  AVPacket* packet_ = nullptr;
};

}  // namespace

bool isPictureName(const std::string& path) { return pictureFormatOf(path).has_value(); }

// Throws HostError when the pattern, the folder or the encoder will not do.
std::unique_ptr<FrameSink> openPictureSink(const std::string& path, const SinkOptions& options) {
  return std::make_unique<PictureSink>(path, options);
}

}  // namespace vexfx::host
