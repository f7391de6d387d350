#include "raster/grey_pass.h"

namespace vexfx {

void GreyPass(uint16_t* values, size_t count, const PixelFormat16& format) {
  const size_t whole = count & ~size_t{3};
  for (size_t i = 0; i < whole; ++i) {
    const uint16_t p = values[i];
    const uint16_t red = static_cast<uint16_t>((p & format.redMask) >> format.redShift);
    const uint16_t green = static_cast<uint16_t>((p & format.greenMask) >> format.greenShift);
    const uint16_t blue = static_cast<uint16_t>(p & 0x001F);
    // The sum is taken to 16 bits before the shift, as in the lanes; five-bit channels never reach 2^16.
    const auto sum = static_cast<uint16_t>(76 * red + 151 * green + 28 * blue);
    values[i] = static_cast<uint16_t>(sum >> 8);
  }
}

}  // namespace vexfx
