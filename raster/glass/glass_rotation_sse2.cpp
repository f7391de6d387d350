// The glass rotation in one pass over the frame, eight pixels a step (SSE2 is part of every x86-64).
// Rows b*S + i and b*S + S-1-i are read together and each is written, mirrored band by band, into the
// other's place; rows outside the tile rows are mirrored in place. Every pixel is read and written once.
#include <emmintrin.h>

#include "raster/glass/glass_rotation.h"

namespace vexfx {

namespace {

inline __m128i load(const uint16_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
inline void store(uint16_t* at, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v); }

// Lanes 0..7 -> 7..0: reverse each half's four lanes (0x1B picks 3, 2, 1, 0), then swap the halves.
inline __m128i reverse8(__m128i v) {
  return _mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0x1B), 0x1B), 0x4E);
}

// The mirror of an eight-lane group within bands of S < 8 lanes: S = 2 swaps neighbours (0xB1 picks
// 1, 0, 3, 2), S = 4 reverses each group of four.
template <size_t kSide>
inline __m128i mirrorWithin(__m128i v) {
  if constexpr (kSide == 2) return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0x1B), 0x1B);
}

// Columns 0 .. 319 of `upper` become those of `lower` mirrored within each band of kSide columns, and the
// other way round. upper may be lower: every store follows the loads of the values it replaces.
template <size_t kSide>
inline void exchangeMirrored(uint16_t* upper, uint16_t* lower) {
  if constexpr (kSide < 8) {
    for (size_t x = 0; x < kGlassColumns; x += 8) {
      const __m128i a = load(upper + x);
      const __m128i b = load(lower + x);
      store(upper + x, mirrorWithin<kSide>(b));
      store(lower + x, mirrorWithin<kSide>(a));
    }
  } else {
    // A band of n groups: group j of the mirror is group n-1-j reversed.
    constexpr size_t n = kSide / 8;
    for (size_t band = 0; band < kGlassColumns; band += kSide) {
      for (size_t j = 0; 2 * j + 1 <= n; ++j) {  // j <= n-1-j
        const size_t m = n - 1 - j;
        const __m128i aj = load(upper + band + 8 * j), am = load(upper + band + 8 * m);
        const __m128i bj = load(lower + band + 8 * j), bm = load(lower + band + 8 * m);
        store(upper + band + 8 * j, reverse8(bm));
        store(upper + band + 8 * m, reverse8(bj));
        store(lower + band + 8 * j, reverse8(am));
        store(lower + band + 8 * m, reverse8(aj));
      }
    }
  }
}

template <int32_t kLevel>
void rotate(const FrameView& frame) {
  constexpr size_t kSide = glassTileSide(kLevel);
  constexpr size_t kCovered = glassCoveredRows(kLevel);
  for (size_t top = 0; top < kCovered; top += kSide) {
    for (size_t i = 0; i < kSide / 2; ++i) {
      uint16_t* upper = frame.row(top + i);
      uint16_t* lower = frame.row(top + kSide - 1 - i);
      exchangeMirrored<kSide>(upper, lower);
      // Columns past the tiles trade places unmirrored (not std::swap_ranges, which an unoptimised build
      // would emit here out of line for other files to pick up).
      for (size_t x = kGlassColumns; x < frame.width; ++x) {
        const uint16_t value = upper[x];
        upper[x] = lower[x];
        lower[x] = value;
      }
    }
  }
  for (size_t y = kCovered; y < frame.height; ++y) exchangeMirrored<kSide>(frame.row(y), frame.row(y));
}

}  // namespace

void glassRotate_sse2(const FrameView& frame, int32_t level) {
  switch (level) {
    case 0:
      return rotate<0>(frame);
    case 1:
      return rotate<1>(frame);
    case 2:
      return rotate<2>(frame);
    case 3:
      return rotate<3>(frame);
    case 4:
      return rotate<4>(frame);
    case 5:
      return rotate<5>(frame);
    default:
      return;
  }
}

}  // namespace vexfx
