// PNG pictures: frames, PNG sequences and module thumbnails.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/output_file.h"
#include "vexplatform/ddraw.h"

namespace vexfx::host {

// 8-bit RGB from 16-bit pixels; 5- and 6-bit channels are widened by repeating their top bits, so 31
// becomes 255 and 0 stays 0.
void expandToRgb(const uint16_t* pixels, size_t count, VexPixelLayout layout, uint8_t* rgb);

// width x height 8-bit RGB as the bytes of a PNG file; throws HostError when libpng fails.
std::vector<uint8_t> encodeRgbPng(const uint8_t* rgb, uint32_t width, uint32_t height);
// Writes width x height 8-bit RGB as a PNG, through a temporary file renamed over `path` once it is
// complete; throws HostError naming the file when it cannot.
void writeRgbPng(const std::string& path, const uint8_t* rgb, uint32_t width, uint32_t height,
                 Overwrite overwrite = Overwrite::Yes);

// A module's 20 x 15 thumbnail, as vexfx_module_thumbnail gives it (RGBA, top row first), as RGB with
// each pixel repeated scale times in each direction.
inline constexpr int kThumbnailWidth = 20;
inline constexpr int kThumbnailHeight = 15;
inline constexpr int kThumbnailPixels = kThumbnailWidth * kThumbnailHeight;
std::vector<uint8_t> scaleThumbnail(const uint8_t* rgba, int scale, uint32_t& width, uint32_t& height);

// The file name of frame `index` under a pattern with one %d, %Nd or %0Nd (and %% for '%'); a pattern
// without a conversion names one file. Throws HostError for any other use of '%'.
std::string formatFramePath(const std::string& pattern, int64_t index);

}  // namespace vexfx::host
