#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "raster/edge/edge_kernel.h"
#include "raster/emboss/emboss_kernel.h"
#include "raster/filter_core.h"
#include "raster/glass/glass_rotation.h"
#include "raster/smooth/smooth_kernel.h"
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

struct GreyVariant {
  const char* name;
  GreyPassFn fn;
};

std::vector<GreyVariant> greyVariants() {
  std::vector<GreyVariant> variants = {{"c", greyPass_c}, {"sse2", greyPass_sse2}, {"selected", greyPassKernel()}};
  if (__builtin_cpu_supports("avx2")) variants.push_back({"avx2", greyPass_avx2});
  return variants;
}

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
  for (const GreyVariant& v : greyVariants()) {
    for (const Case& c : cases) {
      std::vector<uint16_t> values(8, c.pixel);
      v.fn(values.data(), values.size(), c.format);
      EXPECT_EQ(values, std::vector<uint16_t>(8, c.grey)) << v.name << " pixel " << std::hex << c.pixel;
    }
  }
}

// checkasm-style: every form equals the reference bit for bit over runs ending in every tail, the last
// count % 4 values and the guards untouched.
TEST(GreyPass, VectorFormsEqualTheReference) {
  for (const GreyVariant& v : greyVariants()) {
    for (const PixelFormat16& format : {kFormat555, kFormat565}) {
      for (size_t count : {0, 1, 3, 4, 5, 7, 8, 12, 15, 16, 17, 20, 31, 32, 36, 319, 320, 76800, 76803}) {
        const auto input = test::randomPixels(count + 2 * kGuard, static_cast<uint32_t>(count) + 7);
        auto expected = input;
        auto actual = input;
        greyPass_c(expected.data() + kGuard, count, format);
        v.fn(actual.data() + kGuard, count, format);
        ASSERT_EQ(actual, expected) << v.name << " count " << count << " is555 " << format.is555;
        for (size_t i = kGuard + (count & ~size_t{3}); i < actual.size(); ++i) ASSERT_EQ(actual[i], input[i]);
        for (size_t i = 0; i < kGuard; ++i) ASSERT_EQ(actual[i], input[i]);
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

// Both forms of the pass against the copy, on random 16-bit values (so the kernels' 16-bit wrap is
// exercised too), over widths that end the eight-lane rows in every tail.
template <class Kernel>
void checkPassForms(const Kernel& kernel, const std::string& label) {
  const std::pair<size_t, size_t> sizes[] = {{3, 3},  {4, 3},  {3, 5},  {5, 4},     {9, 3},   {10, 6},
                                             {11, 4}, {16, 5}, {17, 7}, {18, 3},    {25, 9},  {26, 4},
                                             {33, 5}, {64, 8}, {65, 3}, {320, 240}, {333, 17}};
  for (auto [w, h] : sizes) {
    GuardedFrame expected(w, h, static_cast<uint32_t>(w * 1000 + h));
    const GuardedFrame input = expected;
    applyToCopy(expected.view(), kernel);
    struct Form {
      const char* name;
      NeighbourhoodPassFn<Kernel> pass;
    };
    std::vector<Form> forms = {{"c", NeighbourhoodPass<Kernel, Lanes::Scalar>},
                               {"sse2", NeighbourhoodPass<Kernel, Lanes::Sse2>},
                               {"selected", neighbourhoodPassKernel<Kernel>()}};
    if (__builtin_cpu_supports("avx2")) forms.push_back({"avx2", Kernel::PassAvx2});
    for (const Form& form : forms) {
      GuardedFrame actual = input;
      RowBuffers rows(w);
      form.pass(actual.view(), kernel, rows);
      ASSERT_EQ(actual.values(), expected.values()) << label << " " << form.name << " " << w << "x" << h;
      ASSERT_TRUE(actual.guardsIntact()) << label << " " << form.name << " " << w << "x" << h;
    }
  }
}

}  // namespace

TEST(NeighbourhoodPass, BothFormsEqualTheCopiedFrameForm) {
  for (uint16_t threshold : {0, 4, 14}) checkPassForms(EdgeKernel{threshold}, "edge T " + std::to_string(threshold));
  for (const PixelFormat16& format : {kFormat555, kFormat565}) {
    for (uint16_t bias : {0, 8, 28}) {
      checkPassForms(EmbossKernel{bias, format.redShift, format.greenShift}, "emboss bias " + std::to_string(bias));
    }
    checkPassForms(SmoothKernel{format}, "smooth is555 " + std::to_string(format.is555));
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
  const GreyPassFn grey = level >= VEX_SIMD_AVX2 ? greyPass_avx2 : level >= VEX_SIMD_SSE2 ? greyPass_sse2 : greyPass_c;
  EXPECT_EQ(greyPassKernel(), grey) << "level " << vexSimdLevelName(level);
  EXPECT_EQ(glassRotateKernel(), level >= VEX_SIMD_SSE2 ? glassRotate_sse2 : glassRotate_c);
}
