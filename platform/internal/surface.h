// The platform's own surface and DirectDraw objects, shared by the DirectDraw and GDI backends.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <new>
#include <vector>

#include "directdraw/row_kernels.h"
#include "internal/page_memory.h"
#include "vexplatform/ddraw.h"

namespace vex {

class DirectDraw;

class Surface final : public IDirectDrawSurface {
 public:
  Surface(VexPixelLayout layout, DWORD width, DWORD height, uint32_t creatorHandle = 0);
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT Lock(RECT* rect, DDSURFACEDESC* desc, DWORD flags, void* event) override;
  HRESULT Unlock(void* rect) override;
  HRESULT Blt(RECT* dstRect, IDirectDrawSurface* src, RECT* srcRect, DWORD flags, DDBLTFX* fx) override;
  HRESULT GetDC(HDC* dc) override;
  HRESULT ReleaseDC(HDC dc) override;

  VexPixelLayout layout() const { return layout_; }
  DWORD width() const { return width_; }
  DWORD height() const { return height_; }
  uint16_t* pixels() { return pixels_.data(); }
  const uint16_t* pixels() const { return pixels_.data(); }
  bool busy() const { return locked_ || dcOut_; }

  // Fault injection (testing.h).
  std::atomic<int32_t> failLocks{0};
  std::atomic<int32_t> failGetDCs{0};

  // Set by the GDI backend while a DC drawing into this surface is out.
  bool dcOut_ = false;
  HDC dc_ = nullptr;

 private:
  ~Surface();

  std::atomic<ULONG> references_{1};
  VexPixelLayout layout_;
  DWORD width_;
  DWORD height_;
  // Page-aligned, so rows start on a cache line and whole-surface copies move aligned lines.
  std::vector<uint16_t, PageAllocator<uint16_t>> pixels_;
  bool locked_ = false;
  uint32_t handle_ = 0;

  // Working storage of scaled and overlapping copies into this surface, kept between calls so that a
  // copy allocates only when it is larger than every copy before it.
  // The source column of every destination column of a scaled copy (-1 outside the source) and its
  // blocks, for the last few shapes of copy into this surface: a module that makes the same copies every
  // frame plans them once.
  struct ColumnKey {
    int64_t sourceLeft, sourceSpan, destinationSpan, firstIndex, span, sourceWidth;
    bool operator==(const ColumnKey&) const = default;
  };
  struct ColumnPlan {
    bool valid = false;
    ColumnKey key{};
    bool allColumnsInside = false;
    std::vector<int32_t> columnOf;
    std::vector<SampleBlock> blocks;
  };
  std::array<ColumnPlan, 4> columnPlans_;
  size_t nextColumnPlan_ = 0;
  const ColumnPlan& columnPlan(const ColumnKey& key);

  std::vector<uint16_t*> outRowScratch_;
  std::vector<const uint16_t*> sourceRowScratch_;
  struct RepeatedRow {
    uint16_t* out;
    const uint16_t* made;
  };
  std::vector<RepeatedRow> repeatScratch_;
  std::vector<uint16_t> snapshotScratch_;

  void copyFrom(Surface& source, const RECT& dst, const RECT& from, LONG clipLeft, LONG clipTop, LONG clipRight,
                LONG clipBottom);

 public:
  const uint32_t creator;  // the object-table handle of the DirectDraw object that made it
};

// Every live Surface made by this platform; the host's and a module's IDirectDrawSurface pointers are
// checked against it before they are trusted.
Surface* asSurface(IDirectDrawSurface* surface);

// Pixel format masks of a layout.
struct LayoutMasks {
  DWORD red, green, blue;
};
constexpr LayoutMasks masksOf(VexPixelLayout layout) {
  return layout == VEX_RGB555 ? LayoutMasks{0x7C00, 0x03E0, 0x001F} : LayoutMasks{0xF800, 0x07E0, 0x001F};
}

}  // namespace vex
