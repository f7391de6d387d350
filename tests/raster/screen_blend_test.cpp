#include <gtest/gtest.h>

#include <vector>

#include "raster/screen_blend.h"
#include "raster/simd.h"
#include "tests/support/test_host.h"
#include "vexplatform/simd.h"

using namespace vexfx;

TEST(ScreenBlend, TheFormulasExamples) {
  struct Case {
    PixelFormat16 format;
    uint16_t a, b, expected;
  };
  const Case cases[] = {
      {kFormat555, 0x7FFF, 0x7FFF, 0x7FFF}, {kFormat555, 0x7FFF, 0x0000, 0x7BDE},  // 31,0 -> 30 in each channel
      {kFormat555, 0x8000, 0x0000, 0x0000},                                        // bit 15 dropped
      {kFormat565, 0xFFFF, 0xFFFF, 0xFFDF},                                        // green 31 << 6: bit 5 clear
      {kFormat565, 0x0020, 0x0000, 0x0000},                                        // lowest green bit ignored
      {kFormat555, 0x0000, 0x0000, 0x0000}, {kFormat555, 0x0001, 0x0000, 0x0000},  // x and 0 give x - 1
      {kFormat555, 0x0010, 0x0000, 0x000F},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(screenBlend(c.a, c.b, c.format), c.expected) << std::hex << c.a << " " << c.b;
    EXPECT_EQ(screenBlend(c.b, c.a, c.format), c.expected) << "symmetric";
  }
}

TEST(ScreenBlend, RecognizesTheLayoutByItsGreenMaskAlone) {
  DDSURFACEDESC desc{};
  for (DWORD mask : {0x07E0u, 0u, 0xFFFFu, 0x03E1u}) {
    desc.ddpfPixelFormat.dwGBitMask = mask;
    EXPECT_EQ(recognizeFormat(desc).is555, 0) << mask;
  }
  desc.ddpfPixelFormat.dwGBitMask = 0x03E0;
  EXPECT_EQ(recognizeFormat(desc).is555, 1);
  EXPECT_EQ(recognizeFormat(desc).greenShift, 5);
}

// checkasm-style: every vector form equals the reference bit for bit, over spans that end in every
// possible tail, with guard pixels on both sides untouched and the other input unchanged.
TEST(ScreenBlend, VectorFormsEqualTheReference) {
  struct Variant {
    const char* name;
    ScreenBlendSpanFn fn;
  };
  std::vector<Variant> variants = {{"sse2", screenBlendSpan_sse2}, {"selected", screenBlendSpan}};
  if (__builtin_cpu_supports("avx2")) variants.push_back({"avx2", screenBlendSpan_avx2});
  constexpr size_t kGuard = 16;
  for (const Variant& v : variants) {
    for (const PixelFormat16& format : {kFormat555, kFormat565}) {
      for (size_t count : {0, 1, 3, 4, 5, 8, 12, 15, 16, 20, 31, 32, 36, 80, 160, 240, 320, 76800}) {
        const auto frame = test::randomPixels(count + 2 * kGuard, static_cast<uint32_t>(count));
        const auto other = test::randomPixels(count, static_cast<uint32_t>(count) + 99);
        auto expected = frame;
        auto actual = frame;
        const auto otherBefore = other;
        screenBlendSpan_c(expected.data() + kGuard, other.data(), count, format);
        v.fn(actual.data() + kGuard, other.data(), count, format);
        ASSERT_EQ(actual, expected) << v.name << " count " << count << " is555 " << format.is555;
        ASSERT_EQ(other, otherBefore);
        // Only whole groups of four are blended.
        for (size_t i = kGuard + (count & ~size_t{3}); i < actual.size(); ++i) ASSERT_EQ(actual[i], frame[i]);
      }
    }
  }
}

// Spans that start anywhere against a vector boundary, as a converge rectangle does: every
// start of the sixteen, short spans and long, against the reference, guards untouched.
TEST(ScreenBlend, VectorFormsEqualTheReferenceFromAnyStart) {
  std::vector<std::pair<const char*, ScreenBlendSpanFn>> forms = {{"sse2", screenBlendSpan_sse2}};
  if (__builtin_cpu_supports("avx2")) forms.push_back({"avx2", screenBlendSpan_avx2});
  constexpr size_t kGuard = 32;
  for (auto [name, form] : forms) {
    for (size_t start = 0; start < 16; ++start) {
      for (size_t count : {8, 12, 16, 20, 28, 32, 36, 44, 48, 80, 160, 240}) {
        const auto frame = test::randomPixels(count + 2 * kGuard, static_cast<uint32_t>(count * 16 + start));
        const auto other = test::randomPixels(count + 2 * kGuard, static_cast<uint32_t>(count * 16 + start) + 7);
        auto expected = frame;
        auto actual = frame;
        screenBlendSpan_c(expected.data() + kGuard + start, other.data() + kGuard + start, count, kFormat565);
        form(actual.data() + kGuard + start, other.data() + kGuard + start, count, kFormat565);
        ASSERT_EQ(actual, expected) << name << " start " << start << " count " << count;
      }
    }
  }
}

// Every pair of channel values, in every channel at once, with the bits that are no channel (RGB565's
// lowest green bit, RGB555's top bit) set at random: the vector forms' in-place tricks (the red clamp in
// the top bits, the green product's mask) hold for all 1024 pairs, not only for those a random frame
// happens to hold.
TEST(ScreenBlend, VectorFormsEqualTheReferenceForEveryPairOfChannelValues) {
  std::vector<std::pair<const char*, ScreenBlendSpanFn>> forms = {{"sse2", screenBlendSpan_sse2}};
  if (__builtin_cpu_supports("avx2")) forms.push_back({"avx2", screenBlendSpan_avx2});
  const auto noise = test::randomPixels(2048, 5);
  for (const PixelFormat16& format : {kFormat555, kFormat565}) {
    const uint16_t spare = format.is555 ? 0x8000 : 0x0020;
    std::vector<uint16_t> frame, other;
    for (uint16_t a = 0; a < 32; ++a) {
      for (uint16_t b = 0; b < 32; ++b) {
        auto pixel = [&](uint16_t v, uint16_t n) {
          return static_cast<uint16_t>((v << format.redShift) | (v << format.greenShift) | v | (n & spare));
        };
        frame.push_back(pixel(a, noise[frame.size()]));
        other.push_back(pixel(b, noise[1024 + other.size()]));
      }
    }
    auto expected = frame;
    screenBlendSpan_c(expected.data(), other.data(), expected.size(), format);
    for (auto [name, form] : forms) {
      auto actual = frame;
      form(actual.data(), other.data(), actual.size(), format);
      for (size_t i = 0; i < actual.size(); ++i) {
        ASSERT_EQ(actual[i], expected[i]) << name << " is555 " << format.is555 << " a " << i / 32 << " b " << i % 32;
      }
    }
  }
}

TEST(ScreenBlend, TheDispatchFollowsTheSimdLevel) {
  const int32_t level = vexSimdLevel();
  const ScreenBlendRowsFn expected = level >= VEX_SIMD_AVX2   ? screenBlendRows_avx2
                                     : level >= VEX_SIMD_SSE2 ? screenBlendRows_sse2
                                                              : screenBlendRows_c;
  EXPECT_EQ(screenBlendRowsKernel(), expected) << "level " << vexSimdLevelName(level);
}

// A rectangle of two frame-sized surfaces in one call, as Converge blends its copies: every row of it
// blended as a span would be, at any start, and nothing outside it touched, in either surface.
TEST(ScreenBlend, RowFormsBlendEveryRowOfTheRectangleAndNothingElse) {
  std::vector<std::pair<const char*, ScreenBlendRowsFn>> forms = {{"c", screenBlendRows_c},
                                                                  {"sse2", screenBlendRows_sse2}};
  if (__builtin_cpu_supports("avx2")) forms.push_back({"avx2", screenBlendRows_avx2});
  constexpr size_t kStride = 320, kHeight = 24;
  struct Rectangle {
    size_t left, top, span, rows;
  };
  for (const Rectangle& r : {Rectangle{0, 0, 320, 24}, Rectangle{83, 3, 160, 17}, Rectangle{41, 5, 80, 1},
                             Rectangle{7, 2, 22, 9}, Rectangle{300, 0, 6, 4}}) {
    for (const PixelFormat16& format : {kFormat555, kFormat565}) {
      const auto frame = test::randomPixels(kStride * kHeight, static_cast<uint32_t>(r.left + r.span));
      const auto other = test::randomPixels(kStride * kHeight, static_cast<uint32_t>(r.top + r.rows));
      auto expected = frame;
      for (size_t y = r.top; y < r.top + r.rows; ++y) {
        screenBlendSpan_c(expected.data() + y * kStride + r.left, other.data() + y * kStride + r.left, r.span, format);
      }
      for (auto [name, form] : forms) {
        auto actual = frame;
        const size_t at = r.top * kStride + r.left;
        form(actual.data() + at, other.data() + at, kStride, r.span, r.rows, format);
        ASSERT_EQ(actual, expected) << name << " at " << r.left << ", " << r.top << ", " << r.span << " x " << r.rows
                                    << " is555 " << format.is555;
      }
    }
  }
}
