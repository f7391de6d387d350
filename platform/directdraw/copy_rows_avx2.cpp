// Unscaled row segments, 32 bytes a move (compiled alone with -mavx2).
#include <immintrin.h>

#include <cstring>

#include "directdraw/row_kernels.h"

namespace vex {

void copyRows_avx2(uint16_t* out, size_t outStride, const uint16_t* source, size_t sourceStride, size_t rows,
                   size_t span) {
  constexpr size_t kPixels = 16;  // one 32-byte move
  if (span < kPixels) {
    copyRows_c(out, outStride, source, sourceStride, rows, span);
    return;
  }
  for (size_t r = 0; r < rows; ++r) {
    uint16_t* to = out + r * outStride;
    const uint16_t* from = source + r * sourceStride;
    size_t i = 0;
    for (; i + kPixels <= span; i += kPixels) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i)));
    }
    // The last move ends with the segment and may cover pixels already copied: 106 pixels are six moves
    // of 16 and one at 90.
    if (i < span) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + span - kPixels),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + span - kPixels)));
    }
  }
}

}  // namespace vex
