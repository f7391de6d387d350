// UploadFrame's conversion of 16-bit frames into bottom-row-first RGBA, plain and packed.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "gl/gl_renderer.h"
#include "tests/support/test_host.h"
#include "vexplatform/simd.h"

namespace {

using vexfx::UploadRowsFn;

struct Kernel {
  const char* name;
  UploadRowsFn convert;
};
const Kernel kKernels[] = {{"c", vexfx::uploadRows_c}, {"sse2", vexfx::uploadRows_sse2}};

// The vector forms this processor can run.
std::vector<Kernel> packedKernels() {
  std::vector<Kernel> kernels = {{"sse2", vexfx::uploadRows_sse2}, {"selected", vexfx::uploadRowsKernel()}};
  if (__builtin_cpu_supports("avx2")) kernels.push_back({"avx2", vexfx::uploadRows_avx2});
  return kernels;
}

std::array<uint8_t, 4> convertOne(UploadRowsFn convert, uint16_t pixel, int32_t is555) {
  const std::vector<uint16_t> row(4, pixel);
  std::vector<uint8_t> out(16, 0xAA);
  convert(row.data(), out.data(), 4, 1, is555);
  return {out[0], out[1], out[2], out[3]};
}

}  // namespace

TEST(UploadFrame, ChannelsMoveToTheTopOfEachByteWithTheLowBitsClear) {
  struct Case {
    uint16_t pixel;
    int32_t is555;
    std::array<uint8_t, 4> rgba;
  };
  const Case cases[] = {
      {0x7FFF, 1, {248, 248, 248, 255}},  // RGB555 white
      {0xFFFF, 0, {248, 252, 248, 255}},  // RGB565 white keeps six bits of green
      {0x0000, 1, {0, 0, 0, 255}},       {0x0000, 0, {0, 0, 0, 255}},
      {0x8000, 1, {0, 0, 0, 255}},        // the bit RGB555 ignores
      {0x7C00, 1, {248, 0, 0, 255}},      // RGB555 red
      {0x03E0, 1, {0, 248, 0, 255}},      // RGB555 green
      {0x07E0, 0, {0, 252, 0, 255}},      // RGB565 green
      {0x0020, 0, {0, 4, 0, 255}},        // RGB565 green's lowest bit
      {0x001F, 0, {0, 0, 248, 255}},      // blue
      {0x8410, 0, {128, 128, 128, 255}},  // RGB565 grey 10000 100000 10000
  };
  for (const Kernel& kernel : kKernels) {
    for (const Case& c : cases) {
      EXPECT_EQ(convertOne(kernel.convert, c.pixel, c.is555), c.rgba)
          << kernel.name << ": pixel 0x" << std::hex << c.pixel << (c.is555 ? " RGB555" : " RGB565");
    }
  }
}

// Rows step by width x 2 bytes whatever the surface's pitch, and the frame's top row becomes the last row.
TEST(UploadFrame, TheTopLeftPixelLandsInTheLastRowAndTheBottomLeftInTheFirst) {
  constexpr int32_t kW = 8, kH = 3;
  std::vector<uint16_t> frame(kW * kH, 0);
  frame[0] = 0x001F;              // top left: blue
  frame[(kH - 1) * kW] = 0xF800;  // bottom left: red (RGB565)
  frame[kW + kW - 1] = 0x07E0;    // middle row, right: green
  for (const Kernel& kernel : kKernels) {
    std::vector<uint8_t> out(kW * kH * 4, 0xAA);
    kernel.convert(frame.data(), out.data(), kW, kH, 0);
    auto at = [&](int row, int column) {
      const uint8_t* p = out.data() + (row * kW + column) * 4;
      return std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(at(kH - 1, 0), (std::array<uint8_t, 4>{0, 0, 248, 255})) << kernel.name;
    EXPECT_EQ(at(0, 0), (std::array<uint8_t, 4>{248, 0, 0, 255})) << kernel.name;
    EXPECT_EQ(at(1, kW - 1), (std::array<uint8_t, 4>{0, 252, 0, 255})) << kernel.name;
    EXPECT_EQ(at(1, 0), (std::array<uint8_t, 4>{0, 0, 0, 255})) << kernel.name;
  }
}

TEST(UploadFrame, PackedFormGivesTheReferenceBytesOnRandomFrames) {
  for (int32_t is555 : {0, 1}) {
    for (int32_t width : {4, 8, 12, 16, 20, 28, 32, 36, 256, 320}) {
      const int32_t rows = width == 256 ? 128 : 7;
      const auto frame = vexfx::test::randomPixels(static_cast<size_t>(width) * rows, 11 + width + is555);
      // A guard area past the end must stay untouched.
      const size_t bytes = static_cast<size_t>(width) * rows * 4;
      std::vector<uint8_t> reference(bytes + 16, 0x5C);
      vexfx::uploadRows_c(frame.data(), reference.data(), width, rows, is555);
      for (const Kernel& kernel : packedKernels()) {
        std::vector<uint8_t> packed(bytes + 16, 0x5C);
        kernel.convert(frame.data(), packed.data(), width, rows, is555);
        EXPECT_EQ(packed, reference) << kernel.name << " width " << width << (is555 ? " RGB555" : " RGB565");
        EXPECT_EQ(std::vector<uint8_t>(packed.end() - 16, packed.end()), std::vector<uint8_t>(16, 0x5C));
      }
    }
  }
}

TEST(UploadFrame, TheDispatchFollowsTheSimdLevel) {
  const int32_t level = vexSimdLevel();
  EXPECT_EQ(vexfx::uploadRowsKernel(), level >= VEX_SIMD_AVX2   ? vexfx::uploadRows_avx2
                                       : level >= VEX_SIMD_SSE2 ? vexfx::uploadRows_sse2
                                                                : vexfx::uploadRows_c);
}
