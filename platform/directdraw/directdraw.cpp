#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

#include "internal/gdi_objects.h"
#include "internal/surface.h"
#include "vexplatform/objects.h"
#include "vexplatform/testing.h"

namespace vex {

namespace {

std::mutex liveMutex;
std::unordered_set<const void*>& liveObjects() {
  static auto* objects = new std::unordered_set<const void*>();
  return *objects;
}

std::vector<const Surface*>& creationOrder() {
  static auto* order = new std::vector<const Surface*>();
  return *order;
}

void track(const void* object) {
  std::lock_guard<std::mutex> lock(liveMutex);
  liveObjects().insert(object);
}
void untrack(const void* object) {
  std::lock_guard<std::mutex> lock(liveMutex);
  liveObjects().erase(object);
}
bool isLive(const void* object) {
  std::lock_guard<std::mutex> lock(liveMutex);
  return liveObjects().count(object) != 0;
}

bool descriptionSizeAccepted(DWORD size) { return size == kDDSurfaceDescVersionTag || size == sizeof(DDSURFACEDESC); }

constexpr DWORD kMaxSurfaceSide = 16384;

}  // namespace

class DirectDraw final : public IDirectDraw {
 public:
  explicit DirectDraw(VexPixelLayout layout) : layout_(layout) {
    track(this);
    vexRegisterObject(this, VEX_OBJECT_DIRECTDRAW);
  }

  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** surface, void* outer) override {
    if (surface == nullptr) return DDERR_INVALIDPARAMS;
    *surface = nullptr;
    if (desc == nullptr || outer != nullptr || !descriptionSizeAccepted(desc->dwSize)) return DDERR_INVALIDPARAMS;
    if ((desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT)) return DDERR_INVALIDPARAMS;
    if (desc->dwWidth == 0 || desc->dwHeight == 0 || desc->dwWidth > kMaxSurfaceSide ||
        desc->dwHeight > kMaxSurfaceSide) {
      return DDERR_INVALIDPARAMS;
    }
    if (desc->dwFlags & DDSD_PIXELFORMAT) {
      // Only the object's own 16-bit layout can be made.
      const LayoutMasks masks = masksOf(layout_);
      const DDPIXELFORMAT& format = desc->ddpfPixelFormat;
      if (format.dwRGBBitCount != 16 || format.dwRBitMask != masks.red || format.dwGBitMask != masks.green ||
          format.dwBBitMask != masks.blue) {
        return DDERR_INVALIDPARAMS;
      }
    }
    bool spared = false;
    for (int32_t passing = passCreates.load(); passing > 0 && !spared;) {
      spared = passCreates.compare_exchange_weak(passing, passing - 1);
    }
    for (int32_t pending = failCreates.load(); pending > 0 && !spared;) {
      if (failCreates.compare_exchange_weak(pending, pending - 1)) return DDERR_OUTOFMEMORY;
    }
    // The pixels come from their own mapping, whose failure the constructor throws as std::bad_alloc:
    // nothrow new covers only the object itself.
    Surface* made = nullptr;
    try {
      made = new Surface(layout_, desc->dwWidth, desc->dwHeight, vexHandleOf(this));
    } catch (const std::bad_alloc&) {
      return DDERR_OUTOFMEMORY;
    }
    *surface = made;
    return DD_OK;
  }

  std::atomic<int32_t> failCreates{0};
  std::atomic<int32_t> passCreates{0};  // calls that succeed before the failures of failCreates begin

 private:
  ~DirectDraw() {
    vexUnregisterObject(vexHandleOf(this));
    untrack(this);
  }

  std::atomic<ULONG> references_{1};
  VexPixelLayout layout_;
};

Surface::Surface(VexPixelLayout layout, DWORD width, DWORD height, uint32_t creatorObject)
    : layout_(layout),
      width_(width),
      height_(height),
      pixels_(static_cast<size_t>(width) * height, 0),
      creator(creatorObject) {
  // Listed before it is made live, so that running out of memory here leaves nothing naming it.
  {
    std::lock_guard<std::mutex> lock(liveMutex);
    creationOrder().push_back(this);
  }
  track(this);
  handle_ = vexRegisterObject(this, VEX_OBJECT_SURFACE);
}

Surface::~Surface() {
  // A DC still out goes with its surface: its handle stops resolving, and what was selected into it is
  // free to be deleted.
  if (dcOut_) gdi::deleteSurfaceDC(dc_);
  vexUnregisterObject(handle_);
  untrack(this);
  std::lock_guard<std::mutex> lock(liveMutex);
  auto& order = creationOrder();
  order.erase(std::remove(order.begin(), order.end(), this), order.end());
}

ULONG Surface::AddRef() { return ++references_; }

ULONG Surface::Release() {
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT Surface::Lock(RECT* rect, DDSURFACEDESC* desc, DWORD /*flags*/, void* /*event*/) {
  if (desc == nullptr || !descriptionSizeAccepted(desc->dwSize)) return DDERR_INVALIDPARAMS;
  if (rect != nullptr) return DDERR_UNSUPPORTED;  // only whole-surface locks are used
  if (busy()) return DDERR_SURFACEBUSY;
  for (int32_t pending = failLocks.load(); pending > 0;) {
    if (failLocks.compare_exchange_weak(pending, pending - 1)) return DDERR_SURFACEBUSY;
  }
  const DWORD tag = desc->dwSize;
  std::memset(desc, 0, sizeof *desc);
  desc->dwSize = tag;
  desc->dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_LPSURFACE;
  desc->dwWidth = width_;
  desc->dwHeight = height_;
  desc->lPitch = static_cast<LONG>(width_ * 2);
  desc->lpSurface = pixels_.data();
  const LayoutMasks masks = masksOf(layout_);
  desc->ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
  desc->ddpfPixelFormat.dwFlags = DDPF_RGB;
  desc->ddpfPixelFormat.dwRGBBitCount = 16;
  desc->ddpfPixelFormat.dwRBitMask = masks.red;
  desc->ddpfPixelFormat.dwGBitMask = masks.green;
  desc->ddpfPixelFormat.dwBBitMask = masks.blue;
  desc->ddsCaps.dwCaps = DDSCAPS_SYSTEMMEMORY;
  locked_ = true;
  return DD_OK;
}

HRESULT Surface::Unlock(void* /*rect*/) {
  if (!locked_) return DDERR_NOTLOCKED;
  locked_ = false;
  return DD_OK;
}

namespace {

// A rectangle of a surface, or the whole surface for null. Empty or inverted rectangles are refused;
// parts outside the surface are clipped by the copy loops below.
bool resolveRect(const RECT* rect, const Surface& surface, RECT& out) {
  out = rect != nullptr ? *rect : RECT{0, 0, static_cast<LONG>(surface.width()), static_cast<LONG>(surface.height())};
  return out.right > out.left && out.bottom > out.top;
}

// Walks the sampling rule below, base + (2i + 1) * sourceSpan / (2 * destinationSpan) for i = first,
// first + 1, ..., with one division up front and a carried remainder after that, so it stays exact.
// Spans and first reach 2^32, so the first numerator can reach 2^65: it is formed in 128 bits, and its
// quotient (at most about sourceSpan) and remainder (below the denominator) fit 64 again.
class SampleWalk {
 public:
  SampleWalk(int64_t base, int64_t sourceSpan, int64_t destinationSpan, int64_t first)
      : denominator_(2 * destinationSpan),
        wholeStep_(2 * sourceSpan / denominator_),
        partStep_(2 * sourceSpan % denominator_) {
    __extension__ using Int128 = __int128;
    const Int128 numerator = static_cast<Int128>(2 * first + 1) * sourceSpan;
    value_ = base + static_cast<int64_t>(numerator / denominator_);
    remainder_ = static_cast<int64_t>(numerator % denominator_);
  }
  int64_t value() const { return value_; }
  void next() {
    value_ += wholeStep_;
    remainder_ += partStep_;
    if (remainder_ >= denominator_) {
      remainder_ -= denominator_;
      ++value_;
    }
  }

 private:
  int64_t denominator_, wholeStep_, partStep_;
  int64_t value_ = 0, remainder_ = 0;
};

}  // namespace

// Scaled copies sample the source pixel under the centre of each destination pixel: destination column
// i of a span of dstW maps to source column (2i + 1) * srcW / (2 * dstW), in exact integer arithmetic, so
// there is no drift however long the span. For srcW == dstW this is i; halving 320 -> 160 takes the odd
// columns 1, 3, 5, ...; 320 -> 106 takes 1, 4, 7, ... and ends on 318 (211 * 320 / 212 = 318.49); rows
// follow the same rule.
HRESULT Surface::Blt(RECT* dstRect, IDirectDrawSurface* src, RECT* srcRect, DWORD flags, DDBLTFX* fx) {
  RECT dst{};
  if (!resolveRect(dstRect, *this, dst)) return DDERR_INVALIDRECT;
  if (busy()) return DDERR_SURFACEBUSY;

  const LONG clipLeft = std::max<LONG>(dst.left, 0);
  const LONG clipTop = std::max<LONG>(dst.top, 0);
  const LONG clipRight = std::min<LONG>(dst.right, static_cast<LONG>(width_));
  const LONG clipBottom = std::min<LONG>(dst.bottom, static_cast<LONG>(height_));

  if (flags & DDBLT_COLORFILL) {
    if (fx == nullptr || (fx->dwSize != kDDBltFxVersionTag && fx->dwSize != sizeof(DDBLTFX)))
      return DDERR_INVALIDPARAMS;
    const auto colour = static_cast<uint16_t>(fx->dwFillColor);
    // A colour whose two bytes agree (black, above all: every generator clears its frame each frame)
    // is a byte fill, which memset does many times faster than a loop of 16-bit stores.
    const bool byteFill = (colour & 0xFF) == (colour >> 8);
    for (LONG y = clipTop; y < clipBottom && clipLeft < clipRight; ++y) {
      uint16_t* row = pixels_.data() + static_cast<size_t>(y) * width_;
      if (byteFill) {
        std::memset(row + clipLeft, colour & 0xFF, static_cast<size_t>(clipRight - clipLeft) * sizeof(uint16_t));
      } else {
        std::fill(row + clipLeft, row + clipRight, colour);
      }
    }
    return DD_OK;
  }

  Surface* source = asSurface(src);
  if (source == nullptr) return DDERR_INVALIDPARAMS;
  if (source != this && source->busy()) return DDERR_SURFACEBUSY;
  RECT from{};
  if (!resolveRect(srcRect, *source, from)) return DDERR_INVALIDRECT;
  if (clipLeft >= clipRight || clipTop >= clipBottom) return DD_OK;
  copyFrom(*source, dst, from, clipLeft, clipTop, clipRight, clipBottom);
  return DD_OK;
}

const Surface::ColumnPlan& Surface::columnPlan(const ColumnKey& key) {
  for (const ColumnPlan& plan : columnPlans_) {
    if (plan.valid && plan.key == key) return plan;
  }
  ColumnPlan& plan = columnPlans_[nextColumnPlan_];
  nextColumnPlan_ = (nextColumnPlan_ + 1) % columnPlans_.size();
  plan.key = key;
  plan.valid = true;
  const auto span = static_cast<size_t>(key.span);
  plan.columnOf.resize(span);
  plan.allColumnsInside = true;
  SampleWalk column(key.sourceLeft, key.sourceSpan, key.destinationSpan, key.firstIndex);
  for (size_t i = 0; i < span; ++i, column.next()) {
    const int64_t sx = column.value();
    const bool inside = sx >= 0 && sx < key.sourceWidth;
    plan.columnOf[i] = inside ? static_cast<int32_t>(sx) : -1;
    plan.allColumnsInside = plan.allColumnsInside && inside;
  }
  plan.blocks.resize(span / kSampleBlockPixels);
  if (plan.allColumnsInside) planSampleBlocks(plan.columnOf.data(), span, key.sourceWidth, plan.blocks.data());
  return plan;
}

void Surface::copyFrom(Surface& source, const RECT& dst, const RECT& from, LONG clipLeft, LONG clipTop, LONG clipRight,
                       LONG clipBottom) {
  // Spans and offsets in 64 bits: a rectangle from -2147483647 to 2147483647 spans 2^32 - 2.
  const int64_t dstW = int64_t{dst.right} - dst.left, dstH = int64_t{dst.bottom} - dst.top;
  const int64_t srcW = int64_t{from.right} - from.left, srcH = int64_t{from.bottom} - from.top;
  const auto sourceWidth = static_cast<int64_t>(source.width());
  const auto sourceHeight = static_cast<int64_t>(source.height());
  const size_t span = static_cast<size_t>(clipRight - clipLeft);
  const bool sameSurface = &source == this;
  const bool overlaps =
      sameSurface && from.left < clipRight && clipLeft < from.right && from.top < clipBottom && clipTop < from.bottom;

  // Unscaled: a translation of whole row segments. Within one surface the rows are visited in the order
  // that reads every source row before it is overwritten (bottom-up when moving down); memmove takes care
  // of overlap inside a row.
  const int64_t columnOffset = int64_t{from.left} - dst.left;
  if (srcW == dstW && srcH == dstH && clipLeft + columnOffset >= 0 && clipRight + columnOffset <= sourceWidth) {
    const int64_t rowOffset = int64_t{from.top} - dst.top;
    const LONG firstRow = static_cast<LONG>(std::max<int64_t>(clipTop, -rowOffset));
    const LONG endRow = static_cast<LONG>(std::min<int64_t>(clipBottom, sourceHeight - rowOffset));
    if (firstRow >= endRow) return;
    if (!sameSurface && columnOffset == 0 && clipLeft == 0 && span == width_ && sourceWidth == width_) {
      // Whole rows of equal width: one block.
      std::memcpy(pixels_.data() + static_cast<size_t>(firstRow) * width_,
                  source.pixels() + static_cast<size_t>(firstRow + rowOffset) * width_,
                  static_cast<size_t>(endRow - firstRow) * width_ * sizeof(uint16_t));
      return;
    }
    uint16_t* to = pixels_.data() + static_cast<size_t>(firstRow) * width_ + clipLeft;
    const uint16_t* row =
        source.pixels() + static_cast<size_t>(firstRow + rowOffset) * sourceWidth + (clipLeft + columnOffset);
    const auto rows = static_cast<size_t>(endRow - firstRow);
    if (!overlaps) {
      static const CopyRowsFn copyRows = copyRowsKernel();
      copyRows(to, width_, row, static_cast<size_t>(sourceWidth), rows, span);
      return;
    }
    // Moving down, the bottom row goes first.
    const bool bottomUp = rowOffset < 0;
    for (size_t i = 0; i < rows; ++i) {
      const size_t r = bottomUp ? rows - 1 - i : i;
      std::memmove(to + r * width_, row + r * width_, span * sizeof(uint16_t));
    }
    return;
  }

  static const SampleRowsFn sampleRows = sampleRowsKernel();
  const ColumnPlan& plan =
      columnPlan({from.left, srcW, dstW, int64_t{clipLeft} - dst.left, static_cast<int64_t>(span), sourceWidth});
  const int32_t* columnOf = plan.columnOf.data();
  const bool allColumnsInside = plan.allColumnsInside;

  // Within one surface, the source rows that this copy also writes are read from a snapshot taken first;
  // every other source row is never written here and is read in place.
  LONG snapshotTop = 0, snapshotBottom = 0;
  if (overlaps) {
    snapshotTop = std::max<LONG>({from.top, clipTop, 0});
    snapshotBottom = std::min<LONG>({from.bottom, clipBottom, static_cast<LONG>(height_)});
    const size_t count = static_cast<size_t>(snapshotBottom - snapshotTop) * width_;
    if (snapshotScratch_.size() < count) snapshotScratch_.resize(count);
    std::memcpy(snapshotScratch_.data(), pixels_.data() + static_cast<size_t>(snapshotTop) * width_,
                count * sizeof(uint16_t));
  }

  // The rows to sample, each with its source row; an enlarged copy repeats rows, and a repeat is copied
  // from the row it repeats once that one is made.
  const size_t rowsAtMost = static_cast<size_t>(clipBottom - clipTop);
  if (outRowScratch_.size() < rowsAtMost) {
    outRowScratch_.resize(rowsAtMost);
    sourceRowScratch_.resize(rowsAtMost);
    repeatScratch_.resize(rowsAtMost);
  }
  size_t sampled = 0, repeats = 0;
  int64_t previousSourceRow = -1;
  SampleWalk row(from.top, srcH, dstH, int64_t{clipTop} - dst.top);
  for (LONG y = clipTop; y < clipBottom; ++y, row.next()) {
    const int64_t sy = row.value();
    if (sy < 0 || sy >= sourceHeight) continue;
    uint16_t* out = pixels_.data() + static_cast<size_t>(y) * width_ + clipLeft;
    if (sy == previousSourceRow && allColumnsInside) {
      repeatScratch_[repeats++] = {out, outRowScratch_[sampled - 1]};
      continue;
    }
    outRowScratch_[sampled] = out;
    sourceRowScratch_[sampled] = (overlaps && sy >= snapshotTop && sy < snapshotBottom)
                                     ? snapshotScratch_.data() + (sy - snapshotTop) * sourceWidth
                                     : source.pixels() + sy * sourceWidth;
    ++sampled;
    previousSourceRow = sy;
  }

  if (allColumnsInside) {
    sampleRows(outRowScratch_.data(), sourceRowScratch_.data(), sampled, columnOf, plan.blocks.data(), span);
  } else {
    for (size_t r = 0; r < sampled; ++r) {
      for (size_t i = 0; i < span; ++i) {
        if (columnOf[i] >= 0) outRowScratch_[r][i] = sourceRowScratch_[r][columnOf[i]];
      }
    }
  }
  for (size_t r = 0; r < repeats; ++r) {
    std::memcpy(repeatScratch_[r].out, repeatScratch_[r].made, span * sizeof(uint16_t));
  }
}

Surface* asSurface(IDirectDrawSurface* surface) {
  return (surface != nullptr && isLive(surface)) ? static_cast<Surface*>(surface) : nullptr;
}

DirectDraw* asDirectDraw(IDirectDraw* directDraw) {
  return (directDraw != nullptr && isLive(directDraw)) ? static_cast<DirectDraw*>(directDraw) : nullptr;
}

}  // namespace vex

VEX_API HRESULT vexCreateDirectDraw(VexPixelLayout layout, IDirectDraw** directDraw) {
  if (directDraw == nullptr || (layout != VEX_RGB565 && layout != VEX_RGB555)) return DDERR_INVALIDPARAMS;
  *directDraw = new (std::nothrow) vex::DirectDraw(layout);
  return *directDraw != nullptr ? DD_OK : DDERR_OUTOFMEMORY;
}

VEX_API VexPixelLayout vexSurfaceLayout(IDirectDrawSurface* surface) {
  vex::Surface* s = vex::asSurface(surface);
  return s != nullptr ? s->layout() : VEX_RGB565;
}

VEX_API uint16_t* vexSurfacePixels(IDirectDrawSurface* surface, DWORD* width, DWORD* height) {
  vex::Surface* s = vex::asSurface(surface);
  if (s == nullptr) return nullptr;
  if (width != nullptr) *width = s->width();
  if (height != nullptr) *height = s->height();
  return s->pixels();
}

VEX_API void vexFailNextCreateSurface(IDirectDraw* directDraw, int32_t count) {
  if (vex::DirectDraw* d = vex::asDirectDraw(directDraw)) {
    d->passCreates = 0;
    d->failCreates = count;
  }
}
VEX_API void vexFailNextLock(IDirectDrawSurface* surface, int32_t count) {
  if (vex::Surface* s = vex::asSurface(surface)) s->failLocks = count;
}
VEX_API void vexFailCreateSurfaceAfter(IDirectDraw* directDraw, int32_t successes, int32_t count) {
  if (vex::DirectDraw* d = vex::asDirectDraw(directDraw)) {
    d->passCreates = successes;
    d->failCreates = count;
  }
}
VEX_API void vexFailNextGetDC(IDirectDrawSurface* surface, int32_t count) {
  if (vex::Surface* s = vex::asSurface(surface)) s->failGetDCs = count;
}

VEX_API int32_t vexListSurfaces(IDirectDraw* directDraw, IDirectDrawSurface** surfaces, int32_t capacity) {
  const uint32_t creator = vexHandleOf(directDraw);
  if (creator == 0) return 0;
  std::lock_guard<std::mutex> lock(vex::liveMutex);
  int32_t count = 0;
  for (const vex::Surface* s : vex::creationOrder()) {
    if (s->creator != creator) continue;
    if (surfaces != nullptr && count < capacity) surfaces[count] = const_cast<vex::Surface*>(s);
    ++count;
  }
  return count;
}
