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
      {kFormat555, 0x0000, 0x0000, 0x0000},
      {kFormat555, 0x0001, 0x0000, 0x0000},  // x and 0 give x - 1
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
  std::vector<Variant> variants = {{"sse2", screenBlendSpan_sse2}, {"selected", screenBlendSpanKernel()}};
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

TEST(ScreenBlend, TheDispatchFollowsTheSimdLevel) {
  const int32_t level = vexSimdLevel();
  const ScreenBlendSpanFn expected = level >= VEX_SIMD_AVX2   ? screenBlendSpan_avx2
                                     : level >= VEX_SIMD_SSE2 ? screenBlendSpan_sse2
                                                              : screenBlendSpan_c;
  EXPECT_EQ(screenBlendSpanKernel(), expected) << "level " << vexSimdLevelName(level);
}
