/*
 * Exercises DirectDraw surfaces held in system memory: locking, creation failures, colour fills,
 * and copies that scale, clip or overlap. The fixture gives each test its own RGB565 object and
 * releases the surfaces made through it. The copy tests write known values straight into the
 * pixels, call Blt, then compare a snapshot with the sampling rule. For destination pixel i of a
 * span, that rule reads source pixel from + (2i + 1) * source size / (2 * destination size),
 * rounded down. It uses the rectangles as given, before clipping, so cutting off an edge must not
 * shift the remaining samples.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <numeric>
#include <vector>

#include "vexplatform/ddraw.h"
#include "vexplatform/testing.h"

namespace {

// Surfaces obtained from make() belong to the fixture, so a test must not release them itself. One
// created directly on another object has to be released by its test.
struct Surfaces : ::testing::Test {
  IDirectDraw* dd = nullptr;
  void SetUp() override { ASSERT_EQ(vexCreateDirectDraw(VEX_RGB565, &dd), DD_OK); }
  void TearDown() override {
    // The surfaces go before the object that created them.
    for (auto* s : made) s->Release();
    dd->Release();
  }
  IDirectDrawSurface* make(DWORD w, DWORD h) {
    DDSURFACEDESC desc = vexSystemMemorySurfaceDesc(w, h);
    IDirectDrawSurface* s = nullptr;
    EXPECT_EQ(dd->CreateSurface(&desc, &s, nullptr), DD_OK);
    made.push_back(s);
    return s;
  }
  // Each pixel holds its own index, so a copy shows which source pixel landed where.
  static void numberPixels(IDirectDrawSurface* s) {
    DWORD w = 0, h = 0;
    uint16_t* p = vexSurfacePixels(s, &w, &h);
    // The index is 16 bits wide and wraps. On a 320 x 240 surface pixel 65536, at column 256 of
    // row 204, is 0 again, so the values are unique only on surfaces of up to 65536 pixels.
    std::iota(p, p + w * h, uint16_t{0});
  }
  static std::vector<uint16_t> pixels(IDirectDrawSurface* s) {
    DWORD w = 0, h = 0;
    uint16_t* p = vexSurfacePixels(s, &w, &h);
    // Returns a copy, so a snapshot taken before a Blt still holds the old pixels afterwards.
    return std::vector<uint16_t>(p, p + w * h);
  }
  std::vector<IDirectDrawSurface*> made;
};

}  // namespace

TEST_F(Surfaces, LockDescribesTheSurfaceAndRefusesASecondLock) {
  IDirectDrawSurface* s = make(320, 240);
  DDSURFACEDESC desc{};
  // Lock checks this field before it fills in the rest: 108 is accepted here and 12 is refused
  // below.
  desc.dwSize = 108;
  ASSERT_EQ(s->Lock(nullptr, &desc, 0, nullptr), DD_OK);
  EXPECT_EQ(desc.dwWidth, 320u);
  EXPECT_EQ(desc.dwHeight, 240u);
  // The pitch counts bytes: 320 pixels of 2 bytes each.
  EXPECT_EQ(desc.lPitch, 640);
  EXPECT_EQ(desc.ddpfPixelFormat.dwGBitMask, 0x07E0u);
  EXPECT_NE(desc.lpSurface, nullptr);
  DDSURFACEDESC second{};
  second.dwSize = 108;
  // While the first lock is held, neither another Lock nor GetDC may succeed. One Unlock ends the
  // lock, so the one after it fails too.
  EXPECT_NE(s->Lock(nullptr, &second, 0, nullptr), DD_OK);
  HDC dc = nullptr;
  EXPECT_NE(s->GetDC(&dc), DD_OK);
  EXPECT_EQ(s->Unlock(nullptr), DD_OK);
  EXPECT_NE(s->Unlock(nullptr), DD_OK);
  // A wrong structure size is refused.
  DDSURFACEDESC wrong{};
  wrong.dwSize = 12;
  // The surface is unlocked by now, so only the bad argument can cause these refusals.
  EXPECT_NE(s->Lock(nullptr, &wrong, 0, nullptr), DD_OK);
  EXPECT_NE(s->Lock(nullptr, nullptr, 0, nullptr), DD_OK);
}

TEST_F(Surfaces, LayoutFollowsTheDirectDrawObject) {
  // A second object beside the fixture's RGB565 one shows that the layout belongs to the object
  // that creates the surface and is not global. Green has five bits here (0x03E0) against six in
  // RGB565 (0x07E0).
  IDirectDraw* dd555 = nullptr;
  ASSERT_EQ(vexCreateDirectDraw(VEX_RGB555, &dd555), DD_OK);
  DDSURFACEDESC desc{};
  desc.dwSize = 108;
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  desc.dwWidth = 7;
  desc.dwHeight = 3;
  IDirectDrawSurface* s = nullptr;
  ASSERT_EQ(dd555->CreateSurface(&desc, &s, nullptr), DD_OK);
  DDSURFACEDESC locked{};
  locked.dwSize = 108;
  ASSERT_EQ(s->Lock(nullptr, &locked, 0, nullptr), DD_OK);
  EXPECT_EQ(locked.ddpfPixelFormat.dwGBitMask, 0x03E0u);
  EXPECT_EQ(locked.dwWidth, 7u);
  s->Unlock(nullptr);
  // Neither this surface nor its object is known to the fixture, so both are released here, the
  // surface first.
  s->Release();
  dd555->Release();
}

TEST_F(Surfaces, FaultControlFailsTheNextCalls) {
  IDirectDrawSurface* s = make(4, 4);
  // The count is used up one call at a time: two Locks fail and the third succeeds, which also
  // shows that a failed Lock leaves the surface unlocked.
  vexFailNextLock(s, 2);
  DDSURFACEDESC desc{};
  desc.dwSize = 108;
  EXPECT_NE(s->Lock(nullptr, &desc, 0, nullptr), DD_OK);
  EXPECT_NE(s->Lock(nullptr, &desc, 0, nullptr), DD_OK);
  EXPECT_EQ(s->Lock(nullptr, &desc, 0, nullptr), DD_OK);
  s->Unlock(nullptr);
  vexFailNextGetDC(s, 1);
  HDC dc = nullptr;
  EXPECT_NE(s->GetDC(&dc), DD_OK);
  vexFailNextCreateSurface(dd, 1);
  DDSURFACEDESC create{};
  create.dwSize = 108;
  create.dwFlags = DDSD_WIDTH | DDSD_HEIGHT;
  create.dwWidth = create.dwHeight = 2;
  // Starting from a non-null value proves that the failing call itself cleared the pointer.
  IDirectDrawSurface* out = reinterpret_cast<IDirectDrawSurface*>(1);
  EXPECT_NE(dd->CreateSurface(&create, &out, nullptr), DD_OK);
  EXPECT_EQ(out, nullptr);
}

// With the address space capped a little above what the process uses, the largest surface cannot be had:
// CreateSurface says so and the process goes on, in a child so the cap stays there.
TEST_F(Surfaces, CreateSurfaceReportsRunningOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves its shadow memory up front and aborts when it cannot map more";
#else
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    // The first number in statm is the process's total virtual size in pages, the quantity
    // RLIMIT_AS limits. The child leaves through _exit so that it neither runs the parent's exit
    // handlers nor flushes its buffered output a second time.
    if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) _exit(3);
    std::fclose(statm);
    // The 64 MiB of headroom leaves room for small allocations but not for the 512 MiB surface.
    const rlim_t cap = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (64u << 20);
    const rlimit limit{cap, cap};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(4);
    DDSURFACEDESC desc = vexSystemMemorySurfaceDesc(16384, 16384);  // 512 MiB of pixels
    IDirectDrawSurface* s = reinterpret_cast<IDirectDrawSurface*>(1);
    try {
      const HRESULT result = dd->CreateSurface(&desc, &s, nullptr);
      // The exit status carries the verdict to the parent: 0 for the right error and a cleared
      // pointer, 1 for any other outcome, 2 for an exception, 3 and 4 when the cap could not be
      // set up.
      _exit(result == DDERR_OUTOFMEMORY && s == nullptr ? 0 : 1);
    } catch (...) {
      _exit(2);  // the exception escaped
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The exit status means something only if the child exited normally, so death by a signal is
  // ruled out first.
  ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

TEST_F(Surfaces, ScaledCopySamplesTheCentreOfEachDestinationPixel) {
  IDirectDrawSurface* src = make(8, 1);
  IDirectDrawSurface* dst = make(8, 1);
  numberPixels(src);
  struct Case {
    RECT to, from;
    std::vector<uint16_t> expected;  // the destination row afterwards (it starts all 0xFFFF)
  };
  // In the 8 to 3 case the samples are 1 * 8 / 6 = 1, 3 * 8 / 6 = 4 and 5 * 8 / 6 = 6. In the case
  // clipped on the left, column 0 is the third pixel of the span, so it reads 5 * 6 / 12 = 2 and
  // not 0.
  const std::vector<Case> cases = {
      {{0, 0, 8, 1}, {0, 0, 8, 1}, {0, 1, 2, 3, 4, 5, 6, 7}},                            // identity
      {{0, 0, 4, 1}, {0, 0, 8, 1}, {1, 3, 5, 7, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},        // halve: odd columns
      {{0, 0, 8, 1}, {2, 0, 6, 1}, {2, 2, 3, 3, 4, 4, 5, 5}},                            // double
      {{1, 0, 4, 1}, {0, 0, 8, 1}, {0xFFFF, 1, 4, 6, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},   // 8 -> 3
      {{5, 0, 11, 1}, {0, 0, 6, 1}, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0, 1, 2}},  // clipped right
      {{-2, 0, 4, 1}, {0, 0, 6, 1}, {2, 3, 4, 5, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},       // clipped left
  };
  for (const Case& c : cases) {
    DWORD w = 0, h = 0;
    uint16_t* out = vexSurfacePixels(dst, &w, &h);
    // Refilled for each case, so columns the copy must leave alone show up as 0xFFFF.
    std::fill(out, out + 8, 0xFFFF);
    RECT to = c.to, from = c.from;
    EXPECT_EQ(dst->Blt(&to, src, &from, DDBLT_WAIT, nullptr), DD_OK);
    EXPECT_EQ(pixels(dst), c.expected) << "to " << c.to.left << ".." << c.to.right << " from " << c.from.left << ".."
                                       << c.from.right;
  }
}

TEST_F(Surfaces, LongScaledSpansDoNotDrift) {
  IDirectDrawSurface* src = make(320, 1);
  IDirectDrawSurface* dst = make(320, 1);
  numberPixels(src);
  RECT to{0, 0, 106, 1};
  ASSERT_EQ(dst->Blt(&to, src, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  const auto out = pixels(dst);
  // The step is 320 / 106, about 3.02. Adding a step cut to 3 would reach only 1 + 105 * 3 = 316
  // at the last column, where the rule gives 211 * 320 / 212 = 318.
  for (int i = 0; i < 106; ++i) ASSERT_EQ(out[i], (2 * i + 1) * 320 / 212) << "column " << i;
  EXPECT_EQ(out[105], 318);
}

TEST_F(Surfaces, CopiesWithinOneSurfaceHandleOverlap) {
  IDirectDrawSurface* s = make(6, 6);
  numberPixels(s);
  const auto before = pixels(s);
  // Pixel (1,1) is both written and needed as the source of (2,2), so a plain forward copy would
  // smear the first pixel down the diagonal.
  RECT to{1, 1, 6, 6}, from{0, 0, 5, 5};  // shift down-right by one, overlapping
  ASSERT_EQ(s->Blt(&to, s, &from, DDBLT_WAIT, nullptr), DD_OK);
  const auto after = pixels(s);
  for (int y = 1; y < 6; ++y)
    for (int x = 1; x < 6; ++x) ASSERT_EQ(after[y * 6 + x], before[(y - 1) * 6 + (x - 1)]);
  EXPECT_EQ(after[0], before[0]);
  // Scaling the whole surface into its own top-left quarter.
  numberPixels(s);
  // Halving 6 to 3 samples columns and rows 1, 3 and 5, so the corners of the quarter come from
  // (1,1) and (5,5). The earlier snapshot still applies because the surface has just been
  // renumbered.
  RECT quarter{0, 0, 3, 3};
  ASSERT_EQ(s->Blt(&quarter, s, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  const auto scaled = pixels(s);
  EXPECT_EQ(scaled[0], before[1 * 6 + 1]);
  EXPECT_EQ(scaled[2 * 6 + 2], before[5 * 6 + 5]);
}

TEST_F(Surfaces, FillAndBadRectangles) {
  IDirectDrawSurface* s = make(5, 5);
  numberPixels(s);
  DDBLTFX fx{};
  fx.dwSize = 100;
  fx.dwFillColor = 0;
  ASSERT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
  for (uint16_t p : pixels(s)) ASSERT_EQ(p, 0);
  // Left beyond right is an error, whereas a well-formed rectangle that misses the surface, as
  // below, succeeds and does nothing.
  RECT inverted{3, 0, 1, 2};
  EXPECT_NE(s->Blt(&inverted, s, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  RECT outside{100, 100, 200, 200};
  EXPECT_EQ(s->Blt(&outside, s, nullptr, DDBLT_WAIT, nullptr), DD_OK);  // nothing visible: nothing written
  // The source pointer refers to a DDBLTFX instead of a surface, and Blt has to refuse it.
  EXPECT_NE(s->Blt(nullptr, reinterpret_cast<IDirectDrawSurface*>(&fx), nullptr, DDBLT_WAIT, nullptr), DD_OK);
}

namespace {

// Fills a surface with each pixel's column (or row) number, so a copy shows which column (row) landed where.
void numberColumns(IDirectDrawSurface* s, bool rows) {
  DWORD w = 0, h = 0;
  uint16_t* p = vexSurfacePixels(s, &w, &h);
  // The 76800 pixels of a frame are too many for distinct 16-bit indices, so one coordinate is
  // stored at a time. Columns up to 319 and rows up to 239 fit.
  for (DWORD y = 0; y < h; ++y)
    for (DWORD x = 0; x < w; ++x) p[y * w + x] = static_cast<uint16_t>(rows ? y : x);
}

}  // namespace

TEST_F(Surfaces, TheFrameScaledToTheModulesRectanglesTakesTheseColumnsAndRows) {
  // The whole 320 x 240 frame into the mosaic tile (106 x 80) and the three nested copies.
  IDirectDrawSurface* src = make(320, 240);
  IDirectDrawSurface* dst = make(320, 240);
  struct Case {
    RECT to;
    std::vector<uint16_t> firstColumns, firstRows;
    uint16_t lastColumn, lastRow;
  };
  // For the 106 x 80 tile the columns are 1 * 320 / 212 = 1, then 3 * 320 / 212 = 4. The last row
  // is 159 * 240 / 160 = 238.
  const std::vector<Case> cases = {
      {{107, 80, 213, 160}, {1, 4, 7, 10, 13, 16, 19, 22}, {1, 4, 7, 10, 13}, 318, 238},
      {{40, 30, 280, 210}, {0, 2, 3, 4, 6, 7, 8, 10}, {0, 2, 3, 4, 6, 7}, 319, 239},
      {{80, 60, 240, 180}, {1, 3, 5, 7, 9, 11, 13, 15}, {1, 3, 5, 7}, 319, 239},
      {{120, 90, 200, 150}, {2, 6, 10, 14, 18, 22}, {2, 6, 10, 14}, 318, 238},
  };
  for (const Case& c : cases) {
    for (bool rows : {false, true}) {
      numberColumns(src, rows);
      // 0xFFFF cannot be a column or row number here, so it marks pixels that were not written.
      std::fill_n(vexSurfacePixels(dst, nullptr, nullptr), 320 * 240, 0xFFFF);
      RECT to = c.to;
      ASSERT_EQ(dst->Blt(&to, src, nullptr, DDBLT_WAIT, nullptr), DD_OK);
      const auto out = pixels(dst);
      const auto& first = rows ? c.firstRows : c.firstColumns;
      for (size_t i = 0; i < first.size(); ++i) {
        // Rows are read down the left edge of the rectangle, columns along its top edge.
        const size_t at = rows ? (c.to.top + i) * 320 + c.to.left : c.to.top * 320 + c.to.left + i;
        EXPECT_EQ(out[at], first[i]) << (rows ? "row " : "column ") << i << " of " << c.to.right - c.to.left;
      }
      EXPECT_EQ(out[(c.to.bottom - 1) * 320 + c.to.right - 1], rows ? c.lastRow : c.lastColumn);
      // Nothing outside the rectangle is written.
      EXPECT_EQ(out[(c.to.top - 1) * 320 + c.to.left], 0xFFFF);
      EXPECT_EQ(out[c.to.top * 320 + c.to.right], 0xFFFF);
      EXPECT_EQ(out[c.to.bottom * 320 + c.to.left - 1], 0xFFFF);
    }
  }
}

TEST_F(Surfaces, ASurfaceScaledIntoItselfReadsItsOldPixels) {
  IDirectDrawSurface* s = make(320, 240);
  IDirectDrawSurface* reference = make(320, 240);
  numberPixels(s);
  const auto before = pixels(s);
  // These shrink the frame in place and off centre, squash it in height only, and stretch it to
  // 420 wide while three edges are clipped.
  for (RECT to : {RECT{40, 30, 280, 210}, RECT{237, 90, 317, 150}, RECT{0, 0, 320, 120}, RECT{-20, 200, 400, 260}}) {
    std::copy(before.begin(), before.end(), vexSurfacePixels(s, nullptr, nullptr));
    std::copy(before.begin(), before.end(), vexSurfacePixels(reference, nullptr, nullptr));
    IDirectDrawSurface* copy = make(320, 240);
    std::copy(before.begin(), before.end(), vexSurfacePixels(copy, nullptr, nullptr));
    RECT a = to, b = to;
    ASSERT_EQ(s->Blt(&a, s, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    // The same copy from a separate surface cannot overwrite its own source, so it gives the
    // result the in-place copy must equal.
    ASSERT_EQ(reference->Blt(&b, copy, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    EXPECT_EQ(pixels(s), pixels(reference)) << to.left << "," << to.top << " .. " << to.right << "," << to.bottom;
  }
}

TEST_F(Surfaces, UnscaledCopiesWithinOneSurfaceMoveEveryWay) {
  IDirectDrawSurface* s = make(7, 6);
  // Moves down or right need the overlap read from the far end, moves up or left from the near
  // end. The move by (0, 2) also runs one row past the bottom and is clipped.
  for (auto [dx, dy] : {std::pair{1, 1}, {-1, -1}, {0, 2}, {0, -2}, {2, 0}, {-2, 0}, {1, -1}}) {
    numberPixels(s);
    const auto before = pixels(s);
    RECT from{2, 2, 5, 5};
    RECT to{2 + dx, 2 + dy, 5 + dx, 5 + dy};
    ASSERT_EQ(s->Blt(&to, s, &from, DDBLT_WAIT, nullptr), DD_OK);
    const auto after = pixels(s);
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 7; ++x) {
        const bool inside = x >= to.left && x < to.right && y >= to.top && y < to.bottom;
        // Pixels outside the target, including those the block moved away from, keep their old
        // values.
        ASSERT_EQ(after[y * 7 + x], inside ? before[(y - dy) * 7 + x - dx] : before[y * 7 + x])
            << "move " << dx << "," << dy << " at " << x << "," << y;
      }
    }
  }
}

TEST_F(Surfaces, EnlargingFromPartlyOutsideTheSourceLeavesThoseColumns) {
  IDirectDrawSurface* src = make(4, 2);
  IDirectDrawSurface* dst = make(8, 4);
  numberPixels(src);
  std::fill_n(vexSurfacePixels(dst, nullptr, nullptr), 32, 0xFFFF);
  RECT to{0, 0, 8, 4}, from{-2, 0, 2, 1};  // columns -2 .. 1 of row 0, each doubled; rows repeated
  ASSERT_EQ(dst->Blt(&to, src, &from, DDBLT_WAIT, nullptr), DD_OK);
  // Column 3 reads -2 + 7 * 4 / 16 = -1, outside the source, so it stays as it was. Column 4 reads
  // -2 + 9 * 4 / 16 = 0.
  const std::vector<uint16_t> row = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 1, 1};
  const auto out = pixels(dst);
  for (int y = 0; y < 4; ++y) EXPECT_EQ(std::vector<uint16_t>(out.begin() + 8 * y, out.begin() + 8 * y + 8), row);
}

TEST_F(Surfaces, CopiesRefuseALockedSurface) {
  IDirectDrawSurface* a = make(4, 4);
  IDirectDrawSurface* b = make(4, 4);
  DDSURFACEDESC desc{};
  desc.dwSize = 108;
  ASSERT_EQ(a->Lock(nullptr, &desc, 0, nullptr), DD_OK);
  // A lock on either side, destination or source, blocks the copy.
  EXPECT_EQ(a->Blt(nullptr, b, nullptr, DDBLT_WAIT, nullptr), DDERR_SURFACEBUSY);
  EXPECT_EQ(b->Blt(nullptr, a, nullptr, DDBLT_WAIT, nullptr), DDERR_SURFACEBUSY);
  a->Unlock(nullptr);
  EXPECT_EQ(b->Blt(nullptr, a, nullptr, DDBLT_WAIT, nullptr), DD_OK);
}

// Rectangles anywhere in the int32 range clip and sample by the same rule as small ones: spans of up to
// 2^32 - 1 and offsets near 2^32 are worked in 64 bits (and the first sample in 128), never wrapped.
TEST_F(Surfaces, CopiesAtTheEndsOfTheIntRangeFollowTheRule) {
  __extension__ using Int128 = __int128;
  constexpr LONG kMin = INT32_MIN, kMax = INT32_MAX;
  const struct {
    RECT to, from;
  } cases[] = {
      {{kMin, 0, kMax, 8}, {0, 0, 7, 5}},
      {{-kMax, 0, kMax, 8}, {0, 0, 3, 5}},
      {{0, kMin, 32, kMax}, {0, 0, 7, 5}},
      {{0, 0, 32, 8}, {kMin, 0, kMax, 5}},
      {{0, 0, 32, 8}, {-kMax, -kMax, kMax, kMax}},
      {{kMin, kMin, kMax, kMax}, {kMin, kMin, kMax, kMax}},
      {{-1000000000, -1000000000, 1000000000, 1000000000}, {0, 0, 7, 5}},
      {{kMin, kMin, kMin + 32, kMin + 8}, {0, 0, 32, 8}},
      {{kMax - 10, 0, kMax, 8}, {0, 0, 10, 5}},
      {{0, 0, 2, 2}, {kMax - 1, kMax - 1, kMax, kMax}},
      {{-3, -2, 29, 6}, {kMin, kMin, kMin + 32, kMin + 8}},
  };
  IDirectDrawSurface* src = make(7, 5);
  IDirectDrawSurface* dst = make(32, 8);
  numberPixels(src);
  const std::vector<uint16_t> source = pixels(src);
  for (const auto& c : cases) {
    uint16_t* dp = vexSurfacePixels(dst, nullptr, nullptr);
    std::fill_n(dp, 32 * 8, 0xBEEF);
    RECT a = c.to, b = c.from;
    ASSERT_EQ(dst->Blt(&a, src, &b, DDBLT_WAIT, nullptr), DD_OK);
    // Widening before the subtraction matters: right - left reaches 2^32 - 1, which overflows a
    // LONG.
    const Int128 dstW = Int128{c.to.right} - c.to.left, dstH = Int128{c.to.bottom} - c.to.top;
    const Int128 srcW = Int128{c.from.right} - c.from.left, srcH = Int128{c.from.bottom} - c.from.top;
    const auto out = pixels(dst);
    for (int64_t y = 0; y < 8; ++y) {
      for (int64_t x = 0; x < 32; ++x) {
        uint16_t expected = 0xBEEF;
        if (x >= c.to.left && x < c.to.right && y >= c.to.top && y < c.to.bottom) {
          // The product can reach about 2^65, hence 128 bits. In the first case, column 0 lies
          // 2^31 pixels into a span of 2^32 - 1, so it reads about half of 7, source column 3.
          const Int128 sx = c.from.left + (2 * (x - Int128{c.to.left}) + 1) * srcW / (2 * dstW);
          const Int128 sy = c.from.top + (2 * (y - Int128{c.to.top}) + 1) * srcH / (2 * dstH);
          if (sx >= 0 && sx < 7 && sy >= 0 && sy < 5) expected = source[static_cast<size_t>(sy * 7 + sx)];
        }
        ASSERT_EQ(out[y * 32 + x], expected) << "to " << c.to.left << "," << c.to.top << " " << c.to.right << ","
                                             << c.to.bottom << " from " << c.from.left << "," << c.from.top << " "
                                             << c.from.right << "," << c.from.bottom << " at " << x << "," << y;
      }
    }
  }
  DDBLTFX fx{};
  fx.dwSize = sizeof fx;
  fx.dwFillColor = 0x1234;
  // The fill must clip this rectangle to the surface and still cover every pixel.
  RECT all{kMin, kMin, kMax, kMax};
  ASSERT_EQ(dst->Blt(&all, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
  EXPECT_EQ(pixels(dst), std::vector<uint16_t>(32 * 8, 0x1234));
}

TEST_F(Surfaces, ScaledCopiesOfRandomShapesMatchThePlainRule) {
  // Every pixel of the destination, inside the rectangle or not, against the rule written out plainly:
  // shrinks (to past the vector form's reach), enlargements, clipping and sources partly outside. Every
  // other trial lands in a destination of the frame's width, whose rows all share one vector alignment.
  IDirectDrawSurface* src = make(333, 61);
  IDirectDrawSurface* destinations[2] = {make(301, 57), make(320, 57)};
  DWORD sw = 0, sh = 0;
  uint16_t* sp = vexSurfacePixels(src, &sw, &sh);
  // A fixed seed makes a failing trial number repeatable.
  uint32_t seed = 12345;
  auto next = [&seed](int32_t below) {
    seed = seed * 1103515245u + 12345u;
    // Yields 0 to below - 1. The low bits of this kind of generator repeat quickly, so they are
    // shifted out.
    return static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(below));
  };
  for (DWORD i = 0; i < sw * sh; ++i) sp[i] = static_cast<uint16_t>(i * 2654435761u >> 7);
  const std::vector<uint16_t> source(sp, sp + sw * sh);
  for (int trial = 0; trial < 600; ++trial) {
    IDirectDrawSurface* dst = destinations[trial % 2];
    DWORD dw = 0, dh = 0;
    uint16_t* dp = vexSurfacePixels(dst, &dw, &dh);
    // Positions start left of and above the surface, so clipping occurs on every side. Braced
    // initialisers are evaluated left to right, which keeps the random sequence fixed.
    RECT to{next(320) - 20, next(70) - 10, 0, 0};
    // The added 1 keeps the rectangle from being empty, so the rule below never divides by zero.
    to.right = to.left + 1 + next(trial % 3 == 0 ? 40 : 300);
    to.bottom = to.top + 1 + next(60);
    RECT from{next(360) - 20, next(70) - 5, 0, 0};
    from.right = from.left + 1 + next(trial % 4 == 0 ? 333 : 120);
    from.bottom = from.top + 1 + next(61);
    if (trial % 5 == 1) {  // unscaled: row segments moved as they are
      from.right = from.left + (to.right - to.left);
      from.bottom = from.top + (to.bottom - to.top);
    }
    // At most 18240 pixels are numbered from 0xA000, so the values do not wrap and each old pixel
    // is distinct.
    for (DWORD i = 0; i < dw * dh; ++i) dp[i] = static_cast<uint16_t>(0xA000 + i);
    const std::vector<uint16_t> before(dp, dp + dw * dh);
    RECT a = to, b = from;
    ASSERT_EQ(dst->Blt(&a, src, &b, DDBLT_WAIT, nullptr), DD_OK);
    const int64_t dstW = to.right - to.left, dstH = to.bottom - to.top;
    const int64_t srcW = from.right - from.left, srcH = from.bottom - from.top;
    for (int64_t y = 0; y < dh; ++y) {
      for (int64_t x = 0; x < dw; ++x) {
        uint16_t expected = before[y * dw + x];
        if (x >= to.left && x < to.right && y >= to.top && y < to.bottom) {
          const int64_t sx = from.left + (2 * (x - to.left) + 1) * srcW / (2 * dstW);
          const int64_t sy = from.top + (2 * (y - to.top) + 1) * srcH / (2 * dstH);
          if (sx >= 0 && sx < sw && sy >= 0 && sy < sh) expected = source[sy * sw + sx];
        }
        ASSERT_EQ(dp[y * dw + x], expected) << "trial " << trial << " at " << x << "," << y;
      }
    }
    // The copy must leave its source untouched. Later trials also depend on this, since they
    // compare against the one snapshot.
    ASSERT_EQ(std::vector<uint16_t>(sp, sp + sw * sh), source);
  }
}
