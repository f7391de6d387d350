// How vector kernels are written once for every lane width.
//
// A kernel is a template over a lane type V: U16x8 (raster/lanes_sse2.h) or U16x16 (raster/lanes_avx2.h),
// eight or sixteen 16-bit lanes with the same operations. Each lane header is included only by files
// compiled with its flags (*_sse2.cpp with the baseline, *_avx2.cpp with -mavx2), never by a header
// that a file of the other kind includes too. Everything a kernel calls is forced inline
// (VEXFX_LANE_INLINE), even in unoptimised builds, so a vector file emits no out-of-line copy of shared
// code that the linker could pick for a caller on a processor without the instructions. The build checks
// this: a *_avx2.o or *_sse2.o may define no code symbol but the functions named for its level
// (cmake/check_vector_objects.cmake).
#pragma once

#define VEXFX_LANE_INLINE [[gnu::always_inline]] inline
