// Which instruction-set level the vector kernels may use: the one switch every kernel dispatcher asks.
#pragma once

#include "vexplatform/types.h"

// Ordered: a level includes every level below it.
enum VexSimdLevel : int32_t {
  VEX_SIMD_C = 0,  // the plain reference of every kernel
  VEX_SIMD_SSE2 = 1,
  VEX_SIMD_SSSE3 = 2,
  VEX_SIMD_AVX2 = 3,
};

// The level the kernels use in this process, read once: the widest the processor has, lowered by
// VEXFX_SIMD=c|sse2|ssse3|avx2 (VEXFX_NO_SIMD=1 means c and wins over VEXFX_SIMD). A level the processor
// lacks is lowered to the processor's; an unknown value is refused with one line on stderr and gives c,
// the reference, so a mistyped switch can slow a run down but never change a result.
VEX_API int32_t vexSimdLevel(void);

// The widest level this processor has, whatever the environment says.
VEX_API int32_t vexCpuSimdLevel(void);

// How vexSimdLevel decides, for given values of the two variables (null: unset) and processor level.
// Writes a one-line reason into `message` (up to `capacity` bytes, empty when there is nothing to say)
// when the request is refused or lowered.
VEX_API int32_t vexChooseSimdLevel(const char* simd, const char* noSimd, int32_t cpuLevel, char* message,
                                   size_t capacity);

// "c", "sse2", "ssse3" or "avx2"; "?" for anything else.
VEX_API const char* vexSimdLevelName(int32_t level);
