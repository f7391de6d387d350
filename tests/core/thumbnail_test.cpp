/*
 * Checks the 4-bit bitmap a module carries as its thumbnail, first as the builder packs it and
 * then as the built modules export it. The first test draws two marked rows and looks for their
 * bytes after the header and palette. The second loads the modules of the shared table one by one,
 * reads the header fields through the little-endian helpers, compares the palette and counts the
 * drawn pixels.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/thumbnail.h"
#include "tests/core/module_table.h"

using namespace vexfx::test;

namespace {

// The top byte is widened before its shift, since 0x80 << 24 does not fit a signed int.
uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

TEST(Thumbnail, BuildPacksTwoPixelsAByteBottomUp) {
  vexfx::thumbnail::Picture picture;
  picture.fill("00000000000000000000");
  picture[0] = "12000000000000000000";   // top row
  picture[14] = "0000000000000000000f";  // bottom row
  const auto resource = vexfx::thumbnail::build(picture);
  // Pixels start after the 40-byte header and 16 palette entries of 4 bytes, at offset 104.
  const uint8_t* pixels = resource.data() + 40 + 64;
  EXPECT_EQ(pixels[14 * 12 + 0], 0x12);  // the top row is stored last
  EXPECT_EQ(pixels[0 * 12 + 9], 0x0F);   // the bottom row first, right pixel in the low nibble
  EXPECT_EQ(pixels[0 * 12 + 10], 0);     // padding
}

class EveryModuleThumbnail : public ::testing::TestWithParam<ModuleFacts> {};

TEST_P(EveryModuleThumbnail, HasTheResourceLayoutAndADrawing) {
  LoadedModule module(modulePath(GetParam().file));
  const uint8_t* t = module.thumbnail();
  EXPECT_EQ(le32(t + 0), 40u);
  EXPECT_EQ(le32(t + 4), 20u);
  EXPECT_EQ(le32(t + 8), 15u);
  EXPECT_EQ(le16(t + 12), 1);
  EXPECT_EQ(le16(t + 14), 4);
  EXPECT_EQ(le32(t + 16), 0u);
  // 20 pixels take 10 bytes, padded to 12, and 15 such rows make 180.
  EXPECT_EQ(le32(t + 20), 180u);
  for (int i = 24; i < 40; ++i) EXPECT_EQ(t[i], 0) << "header byte " << i;
  for (int i = 0; i < 16; ++i) {
    // The file stores blue first, so the table's components are read backwards.
    EXPECT_EQ(t[40 + 4 * i + 0], vexfx::thumbnail::kPalette[i][2]);
    EXPECT_EQ(t[40 + 4 * i + 1], vexfx::thumbnail::kPalette[i][1]);
    EXPECT_EQ(t[40 + 4 * i + 2], vexfx::thumbnail::kPalette[i][0]);
    EXPECT_EQ(t[40 + 4 * i + 3], 0);
  }
  int drawn = 0;
  for (int row = 0; row < 15; ++row) {
    const uint8_t* r = t + 104 + row * 12;
    EXPECT_EQ(r[10], 0);
    EXPECT_EQ(r[11], 0);
    for (int x = 0; x < 20; ++x) {
      // Even columns sit in the high nibble: x = 6 and x = 7 share byte 3.
      const int index = (x % 2 == 0) ? r[x / 2] >> 4 : r[x / 2] & 15;
      drawn += index != 0;
    }
  }
  EXPECT_GT(drawn, 10) << "the picture is nearly all background";
}

INSTANTIATE_TEST_SUITE_P(Built, EveryModuleThumbnail, ::testing::ValuesIn(allModules()),
                         [](const ::testing::TestParamInfo<ModuleFacts>& p) { return std::string(p.param.file); });
