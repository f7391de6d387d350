// The row conversions of 32-bit DIBs: into 16-bit surface pixels (BitBlt) and from GL's read-back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/dib.h"
#include "tests/support/test_host.h"
#include "vexplatform/simd.h"

using namespace vex::gdi;

namespace {

// Counted in elements of the output: 64 bytes on each side of a 16-bit row, 32 bytes around a BGRX
// row. Even the narrower one takes a whole stray 32-byte AVX2 store right after the row.
constexpr size_t kGuard = 32;
constexpr uint8_t kGuardByte = 0xA5;

// Splits each 16-bit word into two bytes, low half first. An odd count rounds the words up: 5
// bytes come from 3 words, the last byte being the low half of the third.
std::vector<uint8_t> randomBytes(size_t count, uint32_t seed) {
  const auto words = vexfx::test::randomPixels((count + 1) / 2, seed);
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(words[i / 2] >> (8 * (i % 2)));
  return bytes;
}

// Counts on and next to multiples of 4, 8, 16 and 32, where a vector loop hands over to its tail,
// then rows as wide as a frame or just short of it. With 0 nothing may be written.
const size_t kCounts[] = {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 23, 24, 31, 32, 33, 47, 48, 318, 320};

}  // namespace

// The two byte orders a 32-bit row comes in: a DIB's own B, G, R, X, and R, G, B, A as a GL read-back
// leaves it held in the DIB.
struct RowFamily {
  const char* order;
  bool rgba;
  // `reference` is the plain C form that the others must match; `selected` is whatever the
  // dispatch returns on this machine.
  Row32To16Fn reference, sse2, avx2, selected;
};
const RowFamily kRowFamilies[] = {
    {"BGRX", false, row32To16_c, row32To16_sse2, row32To16_avx2, row32To16Kernel()},
    {"RGBA", true, rgbaRowTo16_c, rgbaRowTo16_sse2, rgbaRowTo16_avx2, rgbaRowTo16Kernel()},
};

// Each channel keeps its top bits: 5, 6, 5 for 565 and 5, 5, 5 for 555. In the last pixel blue and
// red are 7 (7 >> 3 = 0) and green is 3 (3 >> 2 = 0), so it becomes black although no colour byte
// is zero.
TEST(Row32To16, TheFormulaForEachChannel) {
  // B, G, R, X bytes: white, pure red, green and blue, and the low bits each layout drops.
  const uint8_t bgrx[] = {0xFF, 0xFF, 0xFF, 0x12, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0, 0x07, 0x03, 0x07, 0xFF};
  uint8_t rgba[sizeof bgrx];
  // Swaps red and blue to give the same five colours in the other byte order, so that one table of
  // expected values serves both families.
  for (size_t i = 0; i < sizeof bgrx; i += 4) {
    rgba[i] = bgrx[i + 2];
    rgba[i + 1] = bgrx[i + 1];
    rgba[i + 2] = bgrx[i];
    rgba[i + 3] = static_cast<uint8_t>(0xA0 + i);  // alpha plays no part
  }
  const uint16_t want565[] = {0xFFFF, 0xF800, 0x07E0, 0x001F, 0x0000};
  // In 555 red moves down to bits 10 to 14 and the top bit stays clear, hence 0x7FFF for white.
  const uint16_t want555[] = {0x7FFF, 0x7C00, 0x03E0, 0x001F, 0x0000};
  for (const RowFamily& family : kRowFamilies) {
    std::vector<std::pair<const char*, Row32To16Fn>> forms = {{"c", family.reference}, {"sse2", family.sse2}};
    // The AVX2 form is called only where the processor has it; elsewhere it would die on an
    // illegal instruction.
    if (__builtin_cpu_supports("avx2")) forms.push_back({"avx2", family.avx2});
    const uint8_t* pixels = family.rgba ? rgba : bgrx;
    for (auto [name, form] : forms) {
      uint16_t out[5];
      form(pixels, out, 5, false);
      EXPECT_EQ(std::vector<uint16_t>(out, out + 5), std::vector<uint16_t>(want565, want565 + 5))
          << family.order << " " << name;
      form(pixels, out, 5, true);
      EXPECT_EQ(std::vector<uint16_t>(out, out + 5), std::vector<uint16_t>(want555, want555 + 5))
          << family.order << " " << name;
    }
  }
}

// checkasm-style: every vector form equals the reference bit for bit over counts that end in every
// tail, guards around the output untouched, the input unchanged.
TEST(Row32To16, VectorFormsEqualTheReference) {
  for (const RowFamily& family : kRowFamilies) {
    std::vector<std::pair<const char*, Row32To16Fn>> forms = {{"sse2", family.sse2}, {"selected", family.selected}};
    if (__builtin_cpu_supports("avx2")) forms.push_back({"avx2", family.avx2});
    for (bool to555 : {false, true}) {
      for (size_t count : kCounts) {
        const auto src = randomBytes(4 * count, static_cast<uint32_t>(count) + 3);
        const auto before = src;
        // The row starts kGuard elements in, and whole buffers are compared afterwards, so one
        // check covers both the pixels and any write outside them.
        std::vector<uint16_t> expected(count + 2 * kGuard, 0xBEEF);
        family.reference(src.data(), expected.data() + kGuard, count, to555);
        for (auto [name, form] : forms) {
          std::vector<uint16_t> actual(count + 2 * kGuard, 0xBEEF);
          form(src.data(), actual.data() + kGuard, count, to555);
          ASSERT_EQ(actual, expected) << family.order << " " << name << " count " << count << " to555 " << to555;
          ASSERT_EQ(src, before);
        }
      }
    }
  }
}

TEST(RgbaToBgrx, VectorFormsEqualTheReference) {
  // Four distinct bytes show where each one goes: red and blue change places, and the fourth byte
  // becomes 0 instead of carrying the alpha over.
  const uint8_t one[] = {0x11, 0x22, 0x33, 0x44};
  uint8_t out[4];
  rgbaToBgrx_c(one, out, 1);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x33, 0x22, 0x11, 0x00}));
  std::vector<std::pair<const char*, RgbaToBgrxFn>> forms = {{"sse2", rgbaToBgrx_sse2},
                                                             {"selected", rgbaToBgrxKernel()}};
  if (__builtin_cpu_supports("avx2")) forms.push_back({"avx2", rgbaToBgrx_avx2});
  for (size_t count : kCounts) {
    const auto src = randomBytes(4 * count, static_cast<uint32_t>(count) + 9);
    // The output here is bytes, four to a pixel, so the guards are added to 4 * count.
    std::vector<uint8_t> expected(4 * count + 2 * kGuard, kGuardByte);
    rgbaToBgrx_c(src.data(), expected.data() + kGuard, count);
    for (auto [name, form] : forms) {
      std::vector<uint8_t> actual(4 * count + 2 * kGuard, kGuardByte);
      form(src.data(), actual.data() + kGuard, count);
      ASSERT_EQ(actual, expected) << name << " count " << count;
    }
  }
}

// Compares function pointers, so it holds at whichever level vexSimdLevel reports. The three
// dispatchers must follow the same ladder: AVX2, then SSE2, then plain C.
TEST(DibRows, TheDispatchFollowsTheSimdLevel) {
  const int32_t level = vexSimdLevel();
  EXPECT_EQ(row32To16Kernel(), level >= VEX_SIMD_AVX2   ? row32To16_avx2
                               : level >= VEX_SIMD_SSE2 ? row32To16_sse2
                                                        : row32To16_c);
  EXPECT_EQ(rgbaRowTo16Kernel(), level >= VEX_SIMD_AVX2   ? rgbaRowTo16_avx2
                                 : level >= VEX_SIMD_SSE2 ? rgbaRowTo16_sse2
                                                          : rgbaRowTo16_c);
  EXPECT_EQ(rgbaToBgrxKernel(), level >= VEX_SIMD_AVX2   ? rgbaToBgrx_avx2
                                : level >= VEX_SIMD_SSE2 ? rgbaToBgrx_sse2
                                                         : rgbaToBgrx_c);
}
