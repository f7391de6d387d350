// The row conversions of 32-bit DIBs: into 16-bit surface pixels (BitBlt) and from GL's read-back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/dib.h"
#include "tests/support/test_host.h"
#include "vexplatform/simd.h"

using namespace vex::gdi;

namespace {

constexpr size_t kGuard = 32;
constexpr uint8_t kGuardByte = 0xA5;

std::vector<uint8_t> randomBytes(size_t count, uint32_t seed) {
  const auto words = vexfx::test::randomPixels((count + 1) / 2, seed);
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(words[i / 2] >> (8 * (i % 2)));
  return bytes;
}

const size_t kCounts[] = {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 23, 24, 31, 32, 33, 47, 48, 318, 320};

}  // namespace

TEST(Row32To16, TheFormulaForEachChannel) {
  // B, G, R, X bytes: white, pure red, green and blue, and the low bits each layout drops.
  const uint8_t pixels[] = {0xFF, 0xFF, 0xFF, 0x12, 0, 0, 0xFF, 0,    0,    0xFF,
                            0,    0,    0xFF, 0,    0, 0, 0x07, 0x03, 0x07, 0xFF};
  const uint16_t want565[] = {0xFFFF, 0xF800, 0x07E0, 0x001F, 0x0000};
  const uint16_t want555[] = {0x7FFF, 0x7C00, 0x03E0, 0x001F, 0x0000};
  std::vector<std::pair<const char*, Row32To16Fn>> forms = {{"c", row32To16_c}, {"sse2", row32To16_sse2}};
  if (__builtin_cpu_supports("avx2")) forms.push_back({"avx2", row32To16_avx2});
  for (auto [name, form] : forms) {
    uint16_t out[5];
    form(pixels, out, 5, false);
    EXPECT_EQ(std::vector<uint16_t>(out, out + 5), std::vector<uint16_t>(want565, want565 + 5)) << name;
    form(pixels, out, 5, true);
    EXPECT_EQ(std::vector<uint16_t>(out, out + 5), std::vector<uint16_t>(want555, want555 + 5)) << name;
  }
}

// checkasm-style: every vector form equals the reference bit for bit over counts that end in every
// tail, guards around the output untouched, the input unchanged.
TEST(Row32To16, VectorFormsEqualTheReference) {
  std::vector<std::pair<const char*, Row32To16Fn>> forms = {{"sse2", row32To16_sse2}, {"selected", row32To16Kernel()}};
  if (__builtin_cpu_supports("avx2")) forms.push_back({"avx2", row32To16_avx2});
  for (bool to555 : {false, true}) {
    for (size_t count : kCounts) {
      const auto src = randomBytes(4 * count, static_cast<uint32_t>(count) + 3);
      const auto before = src;
      std::vector<uint16_t> expected(count + 2 * kGuard, 0xBEEF);
      row32To16_c(src.data(), expected.data() + kGuard, count, to555);
      for (auto [name, form] : forms) {
        std::vector<uint16_t> actual(count + 2 * kGuard, 0xBEEF);
        form(src.data(), actual.data() + kGuard, count, to555);
        ASSERT_EQ(actual, expected) << name << " count " << count << " to555 " << to555;
        ASSERT_EQ(src, before);
      }
    }
  }
}

TEST(RgbaToBgrx, VectorFormsEqualTheReference) {
  const uint8_t one[] = {0x11, 0x22, 0x33, 0x44};
  uint8_t out[4];
  rgbaToBgrx_c(one, out, 1);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x33, 0x22, 0x11, 0x00}));
  std::vector<std::pair<const char*, RgbaToBgrxFn>> forms = {{"sse2", rgbaToBgrx_sse2},
                                                             {"selected", rgbaToBgrxKernel()}};
  if (__builtin_cpu_supports("avx2")) forms.push_back({"avx2", rgbaToBgrx_avx2});
  for (size_t count : kCounts) {
    const auto src = randomBytes(4 * count, static_cast<uint32_t>(count) + 9);
    std::vector<uint8_t> expected(4 * count + 2 * kGuard, kGuardByte);
    rgbaToBgrx_c(src.data(), expected.data() + kGuard, count);
    for (auto [name, form] : forms) {
      std::vector<uint8_t> actual(4 * count + 2 * kGuard, kGuardByte);
      form(src.data(), actual.data() + kGuard, count);
      ASSERT_EQ(actual, expected) << name << " count " << count;
    }
  }
}

TEST(DibRows, TheDispatchFollowsTheSimdLevel) {
  const int32_t level = vexSimdLevel();
  EXPECT_EQ(row32To16Kernel(), level >= VEX_SIMD_AVX2   ? row32To16_avx2
                               : level >= VEX_SIMD_SSE2 ? row32To16_sse2
                                                        : row32To16_c);
  EXPECT_EQ(rgbaToBgrxKernel(), level >= VEX_SIMD_AVX2   ? rgbaToBgrx_avx2
                                : level >= VEX_SIMD_SSE2 ? rgbaToBgrx_sse2
                                                         : rgbaToBgrx_c);
}
