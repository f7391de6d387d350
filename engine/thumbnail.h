// A module's BITMAP_THUMBNAIL resource (20 x 15, 4 bits per pixel, rows bottom-up) decoded to RGBA.
#pragma once

#include <cstdint>

namespace vexfx::engine {

inline constexpr int kThumbnailWidth = 20;
inline constexpr int kThumbnailHeight = 15;

// 300 RGBA pixels, top row first, alpha 255. False (nothing written) when the header is not the
// thumbnail's.
bool decodeThumbnail(const uint8_t* resource, uint8_t* rgba);

}  // namespace vexfx::engine
