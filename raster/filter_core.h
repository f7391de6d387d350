// What the four frame filters (edge, emboss, smooth, glass) share: the filter object, the entry points
// that drive it, the grey conversion and the 3 x 3 neighbourhood pass.
//
// A filter module defines its filter class (derived from Filter, with Apply and kMaxLevel) and
//   const ModuleDescriptor moduleDescriptor = FilterModule<EdgeFilter>::descriptor("Edge Effect");
// Its per-pixel arithmetic is a kernel type handed to NeighbourhoodPass as a template argument, so the
// kernel is inlined into the row loops in both the scalar and the vector form.
#pragma once

#include <emmintrin.h>
#ifdef __AVX2__
#include <immintrin.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "core/host_binding.h"
#include "core/module.h"
#include "core/module_state.h"
#include "core/surface_lock.h"
#include "raster/grey_pass.h"
#include "raster/pixel_format.h"
#include "raster/simd.h"

namespace vexfx {

// ---- The locked frame ------------------------------------------------------------------------------

// dwHeight rows of dwWidth values from lpSurface, rows packed without gaps; lPitch is not consulted.
struct FrameView {
  uint16_t* values = nullptr;
  size_t width = 0;
  size_t height = 0;

  [[gnu::always_inline]] uint16_t* row(size_t y) const { return values + y * width; }
  [[gnu::always_inline]] size_t count() const { return width * height; }
};

inline FrameView frameOf(const DDSURFACEDESC& locked) {
  return FrameView{static_cast<uint16_t*>(locked.lpSurface), locked.dwWidth, locked.dwHeight};
}

// ---- The filter object -----------------------------------------------------------------------------

// Every filter class has this shape: the layout read at the last frame and the one parameter the arrow
// keys step. The destructor is the only virtual operation; the object owns nothing.
class Filter {
 public:
  virtual ~Filter() = default;

  PixelFormat16 format{};
  int32_t level = 0;
};

// The entry points of a filter module, written once. FilterClass supplies:
//   FilterClass()                         sets the initial level
//   static constexpr int32_t kMaxLevel;   the up arrow stops there (0: the keys change nothing)
//   void Apply(const DDSURFACEDESC&);     rewrites the locked frame in place
template <class FilterClass>
class FilterModule {
 public:
  static int32_t ceateDll() {
    readHostBinding();
    if (settleSurfaceDirectDraw() == nullptr) return 0;
    // A second CeateDll keeps the object and its level. A failed allocation still answers 1; the frame
    // entries then find no object and leave the frame alone.
    if (!filter) filter.make();
    return 1;
  }

  static void releaseDll() { filter.reset(); }

  static int32_t effectOut(IDirectDrawSurface* frame) {
    if (!filter) return 1;
    SurfaceLock lock(frame);  // no wait flag: a busy surface fails at once and the frame passes as it came
    if (lock) filter->Apply(lock.desc());
    return 1;
  }

  static void arrowKey(ArrowKey key) {
    if (!filter) return;
    if (key == ArrowKey::Up && filter->level < FilterClass::kMaxLevel) ++filter->level;
    if (key == ArrowKey::Down && filter->level > 0) --filter->level;
  }

  static constexpr ModuleDescriptor descriptor(const char* displayName) {
    return ModuleDescriptor{.displayName = displayName,
                            .type = PluginType::Effect,
                            .capabilitySurfaceSize = 3,
                            .checkDll = CheckDllVariant::AlwaysOne,
                            .streamOutPlayResult = 1,  // and playback changes nothing
                            .ceateDll = ceateDll,
                            .releaseDll = releaseDll,
                            .frameOut = effectOut,
                            .arrowKey = arrowKey,
                            .streamOutPlay = nullptr,
                            .streamOutStop = nullptr};
  }

 private:
  // The module's one filter object, from CeateDll to ReleaseDll (or the library's unload).
  static inline ModuleState<FilterClass> filter;
};

// ---- GreyPass (declared in grey_pass.h) -------------------------------------------------------

inline void GreyPass(uint16_t* values, size_t count, const PixelFormat16& format) {
  static const GreyPassFn kernel = greyPassKernel();
  kernel(values, count, format);
}

// ---- NeighbourhoodPass -----------------------------------------------------------------------------

// The two rows of scratch a pass holds: kernel values of columns 1 .. width - 2. They are made before any
// pixel is touched, so a frame whose buffers cannot be had is left exactly as it came.
class RowBuffers {
 public:
  explicit RowBuffers(size_t width)
      : a(static_cast<uint16_t*>(std::malloc((width - 2) * sizeof(uint16_t)))),
        b(static_cast<uint16_t*>(std::malloc((width - 2) * sizeof(uint16_t)))) {}
  ~RowBuffers() {
    std::free(a);
    std::free(b);
  }
  RowBuffers(const RowBuffers&) = delete;
  RowBuffers& operator=(const RowBuffers&) = delete;
  explicit operator bool() const { return a != nullptr && b != nullptr; }

  uint16_t* a;
  uint16_t* b;
};

// The pass needs an interior: at least three rows and three columns.
inline bool hasInterior(const FrameView& frame) {
  return frame.values != nullptr && frame.width >= 3 && frame.height >= 3;
}

// Scalar: one value a step. Sse2 and Avx2: eight or sixteen values a step; a row that does not end on a
// whole step takes one more step that ends at its last value, recomputing a few values already done
// (kernel values go to a row buffer, never back into the rows being read, so that changes nothing).
// Rows too short for one step are done one value at a time.
enum class Lanes { Scalar, Sse2, Avx2 };

// The eight- and sixteen-lane forms of the helpers are always inlined: the AVX2 form's file, compiled with
// -mavx2, must emit no shared out-of-line copy that the linker could pick for code running anywhere.
#define VEXFX_LANE_INLINE [[gnu::always_inline]] inline

namespace neighbourhood {

template <Lanes kLanes>
struct Step;

template <>
struct Step<Lanes::Sse2> {
  static constexpr size_t kWidth = 8;
  template <class Kernel>
  using Form = typename Kernel::Sse2;
  VEXFX_LANE_INLINE static __m128i load(const uint16_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  }
  VEXFX_LANE_INLINE static void store(uint16_t* at, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v); }
};

#ifdef __AVX2__
template <>
struct Step<Lanes::Avx2> {
  static constexpr size_t kWidth = 16;
  template <class Kernel>
  using Form = typename Kernel::Avx2;
  VEXFX_LANE_INLINE static __m256i load(const uint16_t* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  }
  VEXFX_LANE_INLINE static void store(uint16_t* at, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), v);
  }
};
#endif

// out[x - 1] = K(x, y) for x = 1 .. width - 2 from the rows above, at and below y.
template <class Kernel, Lanes kLanes>
VEXFX_LANE_INLINE void kernelRow(const uint16_t* above, const uint16_t* row, const uint16_t* below, size_t width,
                                 uint16_t* out, const Kernel& kernel) {
  const size_t count = width - 2;
  if constexpr (kLanes != Lanes::Scalar) {
    using S = Step<kLanes>;
    constexpr size_t n = S::kWidth;
    if (count >= n) {
      // Built once per row, its constants held in registers (the stores below may alias anything in
      // memory, so constants read through a reference would be reloaded on every step).
      const typename S::template Form<Kernel> lanes(kernel);
      auto step = [&](size_t x) {
        S::store(out + x - 1, lanes.Kernel(S::load(above + x), S::load(row + x - 1), S::load(row + x),
                                           S::load(row + x + 1), S::load(below + x)));
      };
      size_t x = 1;
      for (; x + n <= width - 1; x += n) step(x);  // the right-hand load, columns x + 1 .. x + n, stays in the row
      if (x < width - 1) step(width - 1 - n);
      return;
    }
  }
  for (size_t x = 1; x + 1 < width; ++x) out[x - 1] = kernel.Kernel(above[x], row[x - 1], row[x], row[x + 1], below[x]);
}

// row[x] = WriteBack(held[x - 1]) for x = 1 .. width - 2.
template <class Kernel, Lanes kLanes>
VEXFX_LANE_INLINE void writeBackRow(uint16_t* row, const uint16_t* held, size_t width, const Kernel& kernel) {
  const size_t count = width - 2;
  if constexpr (kLanes != Lanes::Scalar) {
    using S = Step<kLanes>;
    constexpr size_t n = S::kWidth;
    if (count >= n) {
      const typename S::template Form<Kernel> lanes(kernel);
      size_t i = 0;
      for (; i + n <= count; i += n) S::store(row + 1 + i, lanes.WriteBack(S::load(held + i)));
      if (i < count) S::store(row + 1 + count - n, lanes.WriteBack(S::load(held + count - n)));
      return;
    }
  }
  for (size_t i = 0; i < count; ++i) row[1 + i] = kernel.WriteBack(held[i]);
}

}  // namespace neighbourhood

// Applies Kernel to every interior value of the frame in place, every kernel value computed from the
// frame as it stood when the pass began: row y - 1 is written only once row y's kernel values are held,
// and the kernel of row y reads no row above y - 1. Then the one-value border is set to 0.
//
// Kernel supplies the scalar reference
//   Kernel(above, left, centre, right, below) -> the 16-bit kernel value
//   WriteBack(kernel value)                   -> the 16-bit frame value
// and the same two on eight lanes (Kernel::Sse2, built from the kernel) and, in the -mavx2 file only, on
// sixteen (Kernel::Avx2), giving the same bits; Kernel::PassAvx2 is the pass instantiated there.
template <class Kernel, Lanes kLanes>
void NeighbourhoodPass(const FrameView& frame, const Kernel& kernel, RowBuffers& rows) {
  const size_t w = frame.width;
  const size_t h = frame.height;
  uint16_t* const v = frame.values;
  uint16_t* held = rows.a;  // kernel values of the row above the one being computed
  uint16_t* next = rows.b;
  neighbourhood::kernelRow<Kernel, kLanes>(v, v + w, v + 2 * w, w, held, kernel);
  for (size_t y = 2; y + 2 <= h; ++y) {
    uint16_t* const row = v + y * w;
    neighbourhood::kernelRow<Kernel, kLanes>(row - w, row, row + w, w, next, kernel);
    neighbourhood::writeBackRow<Kernel, kLanes>(row - w, held, w, kernel);
    uint16_t* const written = held;
    held = next;
    next = written;
  }
  neighbourhood::writeBackRow<Kernel, kLanes>(v + (h - 2) * w, held, w, kernel);

  for (size_t x = 0; x < w; ++x) {
    v[x] = 0;
    v[(h - 1) * w + x] = 0;
  }
  for (size_t y = 0; y < h; ++y) {
    v[y * w] = 0;
    v[y * w + w - 1] = 0;
  }
}

template <class Kernel>
using NeighbourhoodPassFn = void (*)(const FrameView& frame, const Kernel& kernel, RowBuffers& rows);

// The widest form the processor has, or the reference under VEXFX_NO_SIMD=1.
template <class Kernel>
NeighbourhoodPassFn<Kernel> neighbourhoodPassKernel() {
  if (simdDisabled()) return NeighbourhoodPass<Kernel, Lanes::Scalar>;
  if (cpuHasAvx2()) return Kernel::PassAvx2;
  return NeighbourhoodPass<Kernel, Lanes::Sse2>;
}

// The pixel work of a filter on the colours (smooth): the pass alone.
template <class Kernel>
void applyNeighbourhood(const DDSURFACEDESC& locked, const Kernel& kernel) {
  static const NeighbourhoodPassFn<Kernel> pass = neighbourhoodPassKernel<Kernel>();
  const FrameView frame = frameOf(locked);
  if (!hasInterior(frame)) return;
  RowBuffers rows(frame.width);
  if (!rows) return;
  pass(frame, kernel, rows);
}

// The pixel work of a filter on grey levels (edge, emboss): GreyPass, then the pass.
template <class Kernel>
void applyGreyNeighbourhood(const DDSURFACEDESC& locked, const PixelFormat16& format, const Kernel& kernel) {
  static const NeighbourhoodPassFn<Kernel> pass = neighbourhoodPassKernel<Kernel>();
  const FrameView frame = frameOf(locked);
  if (!hasInterior(frame)) return;
  RowBuffers rows(frame.width);
  if (!rows) return;
  GreyPass(frame.values, frame.count(), format);
  pass(frame, kernel, rows);
}

}  // namespace vexfx
