#include "host/picture_scaler.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <thread>

#include "vexfx/vexfx.h"

namespace vexfx::host {

namespace {

// Slices on four threads take the scale of a 1080p picture into 320 x 240 RGBX from about 3.1 ms to 0.9 ms
// (bicubic; area averaging 1.3 to 0.5 ms), which then hides behind the decoder's own threads.
constexpr unsigned kMaxScaleThreads = 4;

// The JPEG formats are their plain twins with full-range samples, as sws_getContext takes them.
AVPixelFormat plainFormat(AVPixelFormat format, bool& fullRange) {
  fullRange = true;
  switch (format) {
    case AV_PIX_FMT_YUVJ420P:
      return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ411P:
      return AV_PIX_FMT_YUV411P;
    case AV_PIX_FMT_YUVJ422P:
      return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
      return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
      return AV_PIX_FMT_YUV440P;
    default:
      fullRange = false;
      return format;
  }
}

}  // namespace

PictureScaler::PictureScaler(int flags, VexPixelLayout layout)
    : flags_(flags | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP), layout_(layout) {}

PictureScaler::~PictureScaler() {
  sws_freeContext(context_);
  av_frame_free(&view_);
  av_frame_free(&rgbx_);
}

bool PictureScaler::scale(const AVFrame* picture, const uint8_t* const planes[4], int fromWidth, int fromHeight,
                          uint16_t* out, int outRowPixels, int width, int height) {
  if (context_ == nullptr || fromWidth != fromWidth_ || fromHeight != fromHeight_ || picture->format != fromFormat_ ||
      picture->colorspace != fromColorspace_ || picture->color_range != fromRange_ || width != width_ ||
      height != height_) {
    sws_freeContext(context_);
    context_ = sws_alloc_context();
    if (context_ == nullptr) return false;
    bool fullRange = false;
    const AVPixelFormat format = plainFormat(static_cast<AVPixelFormat>(picture->format), fullRange);
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxScaleThreads);
    av_opt_set_int(context_, "srcw", fromWidth, 0);
    av_opt_set_int(context_, "srch", fromHeight, 0);
    av_opt_set_pixel_fmt(context_, "src_format", format, 0);
    // Full range from the format's name (the yuvj formats) or from the picture's own flag, which is all
    // that VP9, AV1, FFV1 and 10-bit pictures have.
    fullRange = fullRange || picture->color_range == AVCOL_RANGE_JPEG;
    av_opt_set_int(context_, "src_range", fullRange ? 1 : 0, 0);
    av_opt_set_int(context_, "dstw", width, 0);
    av_opt_set_int(context_, "dsth", height, 0);
    av_opt_set_pixel_fmt(context_, "dst_format", AV_PIX_FMT_RGB0, 0);
    av_opt_set_int(context_, "sws_flags", flags_, 0);
    av_opt_set_int(context_, "threads", threads, 0);
    if (sws_init_context(context_, nullptr, nullptr) < 0) {
      sws_freeContext(context_);
      context_ = nullptr;
      return false;
    }
    // The picture's own colour matrix (BT.709 for nearly all HD video; untagged pictures keep libswscale's
    // BT.601, as ffmpeg's scale filter does): libswscale takes it only when it is told.
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    if (desc != nullptr && !(desc->flags & AV_PIX_FMT_FLAG_RGB) && desc->nb_components >= 3) {
      int* invTable = nullptr;
      int* table = nullptr;
      int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
      if (sws_getColorspaceDetails(context_, &invTable, &srcRange, &table, &dstRange, &brightness, &contrast,
                                   &saturation) >= 0) {
        sws_setColorspaceDetails(context_, sws_getCoefficients(picture->colorspace), srcRange, table, dstRange,
                                 brightness, contrast, saturation);
      }
    }
    fromWidth_ = fromWidth;
    fromHeight_ = fromHeight;
    fromFormat_ = picture->format;
    fromColorspace_ = picture->colorspace;
    fromRange_ = picture->color_range;
    width_ = width;
    height_ = height;
    av_frame_free(&rgbx_);
    rgbx_ = av_frame_alloc();
    if (rgbx_ == nullptr) return false;
    rgbx_->width = width;
    rgbx_->height = height;
    rgbx_->format = AV_PIX_FMT_RGB0;
    if (av_frame_get_buffer(rgbx_, 0) < 0) return false;
  }
  if (view_ == nullptr && (view_ = av_frame_alloc()) == nullptr) return false;
  // A reference to the picture's buffers, moved to the part that is scaled, so that libswscale's frame
  // interface (the one that runs slices on threads) takes it without a copy.
  av_frame_unref(view_);
  if (av_frame_ref(view_, picture) < 0) return false;
  for (int p = 0; p < 4; ++p) view_->data[p] = const_cast<uint8_t*>(planes[p]);
  view_->width = fromWidth;
  view_->height = fromHeight;
  bool fullRange = false;
  view_->format = plainFormat(static_cast<AVPixelFormat>(picture->format), fullRange);
  view_->color_range = AVCOL_RANGE_UNSPECIFIED;
  const int scaled = sws_scale_frame(context_, rgbx_, view_);
  av_frame_unref(view_);
  if (scaled < 0) return false;
  const vexfx_frame from{rgbx_->data[0], width, height, rgbx_->linesize[0], VEXFX_FORMAT_RGBX8888};
  const vexfx_frame into{out, width, height, outRowPixels * 2,
                         layout_ == VEX_RGB555 ? VEXFX_FORMAT_RGB555 : VEXFX_FORMAT_RGB565};
  return vexfx_convert(&from, &into, VEXFX_FIT_STRETCH) == VEXFX_OK;
}

}  // namespace vexfx::host
