// Decoded pictures into the modules' 16-bit frames: libswscale scales on slice threads into 8-bit RGBX,
// every pixel with its own chroma, and the engine's conversion keeps the top bits of each channel.
// Straight into RGB565, libswscale would give each horizontal pair of pixels one chroma sample and dither
// to 5/6 bits: against a float reference of the same 1080p frames that costs 4 to 12 dB of PSNR, more
// than any choice of filter (bench/scale_quality.sh), and a single-threaded scale of a 1080p picture costs
// more than a frame's decoding on the reading thread.
#pragma once

#include <cstdint>

#include "vexplatform/ddraw.h"

struct AVFrame;
struct SwsContext;

namespace vexfx::host {

class PictureScaler {
 public:
  // `flags`: the libswscale filter (SWS_AREA, ...).
  PictureScaler(int flags, VexPixelLayout layout);
  ~PictureScaler();
  PictureScaler(const PictureScaler&) = delete;
  PictureScaler& operator=(const PictureScaler&) = delete;

  // Scales the `fromWidth` x `fromHeight` part of `picture` whose planes start at `planes` (inside the
  // picture's own buffers, rows as the picture's) into `width` x `height` 16-bit pixels at `out`, whose
  // rows are `outRowPixels` apart. False when libswscale cannot convert the picture's format.
  bool scale(const AVFrame* picture, const uint8_t* const planes[4], int fromWidth, int fromHeight, uint16_t* out,
             int outRowPixels, int width, int height);

 private:
  int flags_;
  VexPixelLayout layout_;
  SwsContext* context_ = nullptr;
  int fromWidth_ = 0, fromHeight_ = 0, fromFormat_ = -1, width_ = 0, height_ = 0;
  int fromColorspace_ = -1, fromRange_ = -1;  // the picture's colour matrix and range the context was made for
  AVFrame* view_ = nullptr;                   // the part of the picture that is scaled
  AVFrame* rgbx_ = nullptr;                   // the scaled picture before it is 16 bits
};

}  // namespace vexfx::host
