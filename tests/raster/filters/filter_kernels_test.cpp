#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "raster/edge/edge_kernel.h"
#include "raster/edge/edge_pass.h"
#include "raster/emboss/emboss_kernel.h"
#include "raster/emboss/emboss_pass.h"
#include "raster/glass/glass_rotation.h"
#include "raster/grey_pass.h"
#include "raster/smooth/smooth_kernel.h"
#include "raster/smooth/smooth_pass.h"
#include "tests/support/test_host.h"
#include "vexplatform/simd.h"

using namespace vexfx;

namespace {

constexpr size_t kGuard = 16;
constexpr uint16_t kGuardValue = 0xA55A;

// A frame of random values with guard values on both sides.
struct GuardedFrame {
  GuardedFrame(size_t w, size_t h, uint32_t seed)
      : width(w), height(h), storage(test::randomPixels(w * h + 2 * kGuard, seed)) {
    std::fill_n(storage.begin(), kGuard, kGuardValue);
    std::fill_n(storage.end() - kGuard, kGuard, kGuardValue);
  }
  FrameView view() { return FrameView{storage.data() + kGuard, width, height}; }
  std::vector<uint16_t> values() const { return {storage.begin() + kGuard, storage.end() - kGuard}; }
  bool guardsIntact() const {
    for (size_t i = 0; i < kGuard; ++i) {
      if (storage[i] != kGuardValue || storage[storage.size() - 1 - i] != kGuardValue) return false;
    }
    return true;
  }
  size_t width, height;
  std::vector<uint16_t> storage;
};

}  // namespace

TEST(GreyPass, GreyLevelsOfTheColours) {
  struct Case {
    PixelFormat16 format;
    uint16_t pixel, grey;
  };
  const Case cases[] = {
      {kFormat555, 0x7C00, 9},  {kFormat555, 0x03E0, 18},
      {kFormat555, 0x001F, 3},  {kFormat555, 0x7FE0, 27},  // yellow
      {kFormat555, 0x7FFF, 30},                            // white is 30: the weights add up to 255
      {kFormat555, 0x8000, 0},                             // bit 15 is no channel
      {kFormat565, 0xF800, 9},  {kFormat565, 0x07E0, 18},
      {kFormat565, 0x07C0, 18}, {kFormat565, 0x0020, 0},  // the lowest green bit is dropped
      {kFormat565, 0xFFFF, 30},
  };
  for (const Case& c : cases) {
    std::vector<uint16_t> values(8, c.pixel);
    GreyPass(values.data(), values.size(), c.format);
    EXPECT_EQ(values, std::vector<uint16_t>(8, c.grey)) << "pixel " << std::hex << c.pixel;
  }
}

TEST(GreyPass, LeavesTheLastOneToThreeValues) {
  for (size_t count : {0, 1, 3, 4, 5, 7, 8, 11}) {
    const auto input = test::randomPixels(count + 2 * kGuard, static_cast<uint32_t>(count) + 7);
    auto actual = input;
    GreyPass(actual.data() + kGuard, count, kFormat565);
    for (size_t i = 0; i < actual.size(); ++i) {
      const bool converted = i >= kGuard && i < kGuard + (count & ~size_t{3});
      if (converted) {
        EXPECT_LE(actual[i], 30) << "count " << count << " at " << i - kGuard;
      } else {
        EXPECT_EQ(actual[i], input[i]) << "count " << count << " at " << i;
      }
    }
  }
}

namespace {

// The pass as it would be written with a whole copy of the frame: what the two row buffers must give.
template <class Kernel>
void applyToCopy(const FrameView& frame, const Kernel& kernel) {
  const std::vector<uint16_t> copy(frame.values, frame.values + frame.count());
  const size_t w = frame.width;
  auto at = [&](size_t x, size_t y) { return copy[y * w + x]; };
  for (size_t y = 0; y < frame.height; ++y) {
    for (size_t x = 0; x < w; ++x) {
      const bool border = x == 0 || y == 0 || x == w - 1 || y == frame.height - 1;
      frame.row(y)[x] =
          border ? uint16_t{0}
                 : kernel.WriteBack(kernel.Kernel(at(x, y - 1), at(x - 1, y), at(x, y), at(x + 1, y), at(x, y + 1)));
    }
  }
}

struct PassCase {
  std::string name;
  FilterPassForms forms;
  FilterPassParams params;
};

// Every filter at its lowest, middle and highest level, in both layouts.
std::vector<PassCase> passCases() {
  std::vector<PassCase> cases;
  for (const PixelFormat16& format : {kFormat555, kFormat565}) {
    const std::string layout = format.is555 ? " 555" : " 565";
    for (uint16_t threshold : {0, 4, 14}) {
      cases.push_back({"edge T " + std::to_string(threshold) + layout, kEdgePassForms, {format, threshold}});
    }
    for (uint16_t bias : {0, 8, 28}) {
      cases.push_back({"emboss bias " + std::to_string(bias) + layout, kEmbossPassForms, {format, bias}});
    }
    cases.push_back({"smooth" + layout, kSmoothPassForms, {format, 0}});
  }
  return cases;
}

// Widths that end the eight- and sixteen-lane rows in every tail (and rows too short for one step), heights
// from the least; several leave one to three values at the frame's end for the grey pass.
std::vector<std::pair<size_t, size_t>> passSizes() {
  std::vector<std::pair<size_t, size_t>> sizes;
  for (size_t w = 3; w <= 40; ++w) sizes.push_back({w, 3 + w % 5});
  for (auto size : {std::pair<size_t, size_t>{320, 240}, {333, 17}, {65, 3}, {64, 8}}) sizes.push_back(size);
  return sizes;
}

std::vector<uint16_t> scratchFor(size_t width) { return std::vector<uint16_t>(filterScratchValues(width)); }

}  // namespace

// The reference pass against the pass written with a whole copy of the frame (and the grey pass before it
// for edge and emboss), on random 16-bit values, so that the kernels' 16-bit wrap is exercised too.
TEST(FilterPass, TheReferenceEqualsTheCopiedFrameForm) {
  for (const PassCase& c : passCases()) {
    for (auto [w, h] : passSizes()) {
      GuardedFrame expected(w, h, static_cast<uint32_t>(w * 1000 + h));
      GuardedFrame actual = expected;
      const FrameView view = expected.view();
      if (c.forms.c == smoothPass_c) {
        applyToCopy(view, SmoothKernel{c.params.format});
      } else {
        GreyPass(view.values, view.count(), c.params.format);
        if (c.forms.c == edgePass_c) {
          applyToCopy(view, EdgeKernel{c.params.amount});
        } else {
          applyToCopy(view, EmbossKernel{c.params.amount, c.params.format.redShift, c.params.format.greenShift});
        }
      }
      auto scratch = scratchFor(w);
      c.forms.c(actual.view(), c.params, scratch.data());
      ASSERT_EQ(actual.values(), expected.values()) << c.name << " " << w << "x" << h;
      ASSERT_TRUE(actual.guardsIntact()) << c.name << " " << w << "x" << h;
    }
  }
}

// checkasm-style: every vector form equals the reference bit for bit, guards untouched, whatever the
// scratch held before.
TEST(FilterPass, VectorFormsEqualTheReference) {
  for (const PassCase& c : passCases()) {
    std::vector<std::pair<const char*, FilterPassFn>> forms = {{"sse2", c.forms.sse2},
                                                               {"selected", selectFilterPass(c.forms)}};
    if (__builtin_cpu_supports("avx2")) forms.push_back({"avx2", c.forms.avx2});
    for (auto [w, h] : passSizes()) {
      GuardedFrame expected(w, h, static_cast<uint32_t>(w * 7919 + h));
      const GuardedFrame input = expected;
      auto scratch = scratchFor(w);
      c.forms.c(expected.view(), c.params, scratch.data());
      for (auto [name, pass] : forms) {
        GuardedFrame actual = input;
        auto dirty = test::randomPixels(filterScratchValues(w), static_cast<uint32_t>(w + h));
        pass(actual.view(), c.params, dirty.data());
        ASSERT_EQ(actual.values(), expected.values()) << c.name << " " << name << " " << w << "x" << h;
        ASSERT_TRUE(actual.guardsIntact()) << c.name << " " << name << " " << w << "x" << h;
      }
    }
  }
}

TEST(GlassRotation, VectorFormEqualsTheReference) {
  const std::pair<size_t, size_t> sizes[] = {{320, 240}, {320, 251}, {328, 240}, {321, 245}, {640, 480}};
  for (int32_t level = 0; level <= kGlassMaxLevel; ++level) {
    for (auto [w, h] : sizes) {
      GuardedFrame expected(w, h, static_cast<uint32_t>(w + h + level));
      GuardedFrame actual = expected;
      glassRotate_c(expected.view(), level);
      glassRotate_sse2(actual.view(), level);
      ASSERT_EQ(actual.values(), expected.values()) << "level " << level << " " << w << "x" << h;
      ASSERT_TRUE(actual.guardsIntact());
    }
    // The least frame that fits at levels 4 and 5 ends at the last tile row.
    const size_t covered = glassCoveredRows(level);
    GuardedFrame expected(320, covered, 99);
    GuardedFrame actual = expected;
    glassRotate_c(expected.view(), level);
    glassRotate_sse2(actual.view(), level);
    ASSERT_EQ(actual.values(), expected.values()) << "level " << level << " 320x" << covered;
  }
}

TEST(FilterDispatch, TheKernelsFollowTheSimdLevel) {
  const int32_t level = vexSimdLevel();
  for (const FilterPassForms* forms : {&kEdgePassForms, &kEmbossPassForms, &kSmoothPassForms}) {
    const FilterPassFn expected = level >= VEX_SIMD_AVX2   ? forms->avx2
                                  : level >= VEX_SIMD_SSE2 ? forms->sse2
                                                           : forms->c;
    EXPECT_EQ(selectFilterPass(*forms), expected) << "level " << vexSimdLevelName(level);
  }
  EXPECT_EQ(glassRotateKernel(), level >= VEX_SIMD_SSE2 ? glassRotate_sse2 : glassRotate_c);
}
