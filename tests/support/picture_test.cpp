// The tests' picture helper: channel widening, PNG round trips, the comparison's counts and first pixel,
// and the reference check's allowance and the pictures it leaves on a mismatch.
#include "tests/support/picture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vexfx::test;

namespace {

// The 16-bit RGB565 frame a picture of widened channels came from: the top bits of each channel.
std::vector<uint16_t> frameOf(const Picture& picture) {
  // Three bytes make one pixel, so a 320 x 240 picture gives 76800 values and an empty one gives
  // an empty frame.
  std::vector<uint16_t> frame(picture.rgb.size() / 3);
  for (size_t i = 0; i < frame.size(); ++i) {
    // Shifting right drops the low bits that widening filled in, so the round trip is exact for
    // pictures made from RGB565: 132, 130, 132 becomes 16, 32, 16 and packs to 0x8410.
    frame[i] = static_cast<uint16_t>(((picture.rgb[3 * i] >> 3) << 11) | ((picture.rgb[3 * i + 1] >> 2) << 5) |
                                     (picture.rgb[3 * i + 2] >> 3));
  }
  return frame;
}

// Runs the test in a fresh temporary directory of its own, for the pictures it writes: the plain and the
// VEXFX_NO_SIMD run of a test go on side by side.
class InTemporaryDirectory {
 public:
  InTemporaryDirectory() {
    char pattern[] = "/tmp/vexfx-picture-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array. A
    // throw here leaves the current directory untouched.
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~InTemporaryDirectory() {
    // The error_code overloads keep the destructor from throwing. The old directory comes back
    // first, so the process is not left standing in one that has been removed.
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  InTemporaryDirectory(const InTemporaryDirectory&) = delete;
  InTemporaryDirectory& operator=(const InTemporaryDirectory&) = delete;

 private:
  std::filesystem::path path_, previous_;
};

Picture referencePicture(const std::string& fileName) {
  Picture picture;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
  // function returns a Picture. A failed read is recorded and the test goes on. Tests call this
  // after changing directory, so the fixture's path must not depend on the current one.
  EXPECT_TRUE(readPng(fixturePath(fileName), picture)) << fileName;
  return picture;
}

}  // namespace

TEST(Picture, ChannelsWidenByRepeatingTheirTopBits) {
  // The layout decides how the same bits split. 0x03E0 in RGB555 is a full five-bit green, hence
  // 255; read as RGB565 it would be 31 of 63 and widen to 125.
  struct Case {
    VexPixelLayout layout;
    uint16_t pixel;
    uint8_t r, g, b;
  };
  const Case cases[] = {
      {VEX_RGB565, 0xFFFF, 255, 255, 255},
      {VEX_RGB565, 0x8410, 132, 130, 132},  // 16, 32, 16: 10000 -> 10000100,
                                            // 100000 -> 10000010
      {VEX_RGB565, 0xF800, 255, 0, 0},
      {VEX_RGB555, 0x7FFF, 255, 255, 255},
      {VEX_RGB555, 0x4210, 132, 132, 132},
      {VEX_RGB555, 0x03E0, 0, 255, 0},
  };
  for (const Case& c : cases) {
    const Picture picture = pictureOfFrame({c.pixel}, c.layout, 1, 1);
    EXPECT_EQ(picture.rgb, (std::vector<uint8_t>{c.r, c.g, c.b})) << std::hex << c.pixel;
  }
}

TEST(Picture, APngReadsBackAsWritten) {
  const InTemporaryDirectory here;
  const std::string path = "round_trip.png";
  const Picture written = pictureOfFrame(checkerFrame(VEX_RGB565, 40, 24), VEX_RGB565, 40, 24);
  ASSERT_TRUE(writePng(path, written));
  Picture read;
  ASSERT_TRUE(readPng(path, read));
  EXPECT_EQ(read.width, 40u);
  EXPECT_EQ(read.height, 24u);
  EXPECT_EQ(read.rgb, written.rgb);
  EXPECT_FALSE(readPng("no such picture.png", read));
  // A 4 x 4 picture needs 48 bytes and this one has 5, so the write has to be refused instead of
  // reading past the vector.
  EXPECT_FALSE(writePng(path, Picture{4, 4, std::vector<uint8_t>(5)})) << "fewer bytes than the size says";
}

TEST(Picture, TheComparisonCountsUnmatchedPixelsOfBothPicturesAndNamesTheFirst) {
  const Picture base = pictureOfFrame(checkerFrame(VEX_RGB565), VEX_RGB565);
  // Copies the base and moves the green of each listed pixel by the given amount, leaving red and
  // blue alone.
  auto changed = [&](std::initializer_list<std::pair<int, int>> places, int by) {
    Picture picture = base;
    for (const auto& [x, y] : places) {
      uint8_t& green = picture.rgb[3 * (static_cast<size_t>(y) * 320 + x) + 1];
      // Moves away from the nearer end of the range so the byte cannot wrap: 255 + 25 would become
      // 24, a difference of 231 instead of 25.
      green = static_cast<uint8_t>(green >= 128 ? green - by : green + by);
    }
    return picture;
  };
  // Each row shifted one pixel right, the first column kept: every block edge moves by a pixel.
  Picture shifted = base;
  for (int y = 0; y < 240; ++y) {
    for (int x = 319; x > 0; --x) {
      for (int c = 0; c < 3; ++c) shifted.rgb[3 * (y * 320 + x) + c] = base.rgb[3 * (y * 320 + x - 1) + c];
    }
  }
  struct Case {
    const char* what;
    Picture actual;
    int radius;
    size_t unmatched;  // SIZE_MAX: more than a thousand
    int firstX, firstY;
  };
  // With radius 0 a changed pixel counts twice, once in each picture, so one change gives 2 and
  // two give 4. The first is chosen by position and not by the order of the changes: (5, 100) lies
  // above (300, 200). (-1, -1) means nothing was unmatched. In the shifted picture the first edge
  // is at x = 16, which now holds the base's pixel 15; a radius of 1 finds the match next door.
  const Case cases[] = {
      {"the same picture", base, 0, 0, -1, -1},
      {"one green off by 25", changed({{7, 3}}, 25), 0, 2, 7, 3},
      {"one green off by 24, the tolerance", changed({{7, 3}}, 24), 0, 0, -1, -1},
      {"two greens off by 40", changed({{300, 200}, {5, 100}}, 40), 0, 4, 5, 100},
      {"one pixel moved, looked for in place", shifted, 0, SIZE_MAX, 16, 0},
      {"one pixel moved, looked for nearby", shifted, 1, 0, -1, -1},
  };
  for (const Case& c : cases) {
    const PictureDifference difference = comparePictures(base, c.actual, 24, c.radius);
    EXPECT_TRUE(difference.problem.empty()) << c.what;
    EXPECT_EQ(difference.pixels, 320u * 240u) << c.what;
    if (c.unmatched == SIZE_MAX) {
      EXPECT_GT(difference.unmatched, 1000u) << c.what;
    } else {
      EXPECT_EQ(difference.unmatched, c.unmatched) << c.what;
      // Halving turns the count over both pictures back into places: 4 unmatched are 2 pixels off.
      EXPECT_DOUBLE_EQ(difference.offPixels(), static_cast<double>(c.unmatched) / 2) << c.what;
    }
    EXPECT_EQ(difference.firstX, c.firstX) << c.what;
    EXPECT_EQ(difference.firstY, c.firstY) << c.what;
  }
  // Pictures of different sizes cannot be compared pixel by pixel. The result carries a problem
  // text and a share of 1, so no allowance below the whole picture could let it pass.
  const PictureDifference sized =
      comparePictures(base, pictureOfFrame(checkerFrame(VEX_RGB565, 32, 16), VEX_RGB565, 32, 16), 24);
  EXPECT_FALSE(sized.problem.empty());
  EXPECT_EQ(sized.offShare(), 1.0);
}

TEST(Picture, AReferenceAllowsItsShareAndLeavesBothPicturesOnAMismatch) {
  const InTemporaryDirectory here;
  const std::string fileName = "gl_flat_wave.png";
  const std::vector<uint16_t> same = frameOf(referencePicture(fileName));
  // Stops the test here because the loop below indexes up to 767 * 100 = 76700, which needs the
  // full 76800 pixels.
  ASSERT_EQ(same.size(), 320u * 240u);
  // 1% of the pixels is 768: 768 pixels off is at most that, not fewer. Each has its red taken from one
  // end of the range to the other.
  std::vector<uint16_t> off = same;
  for (size_t i = 0; i < 768; ++i) {
    uint16_t& pixel = off[i * 100];
    // The mask keeps green and blue. Red 16 widens to 132 and goes to 0, red 15 widens to 123 and
    // goes to 255: even these closest cases move by 132, far beyond the tolerance of 24.
    pixel = static_cast<uint16_t>((pixel & 0x07FF) | ((pixel >> 11) >= 16 ? 0 : 0xF800));
  }
  // Both allow 1%, and only the last flag differs: it makes the limit strict, so 768 pixels off
  // pass the first and fail the second.
  const PictureTolerance atMost{24, 0, 0.01};
  const PictureTolerance fewerThan{24, 0, 0.01, false, 0, true};
  EXPECT_TRUE(matchesReference(fileName, same, VEX_RGB565, fewerThan));
  EXPECT_TRUE(matchesReference(fileName, off, VEX_RGB565, atMost));
  EXPECT_EQ(differenceFromReference(fileName, off, VEX_RGB565, 24).offPixels(), 768.0);
  // Has to come before the failing call below, which writes this very file.
  EXPECT_FALSE(std::filesystem::exists("gl_flat_wave.actual.png")) << "nothing is left after a match";

  const ::testing::AssertionResult result = matchesReference(fileName, off, VEX_RGB565, fewerThan);
  // The pictures read below exist only after a mismatch, so going on after an unexpected match
  // would be pointless.
  ASSERT_FALSE(result);
  const std::string message = result.message();
  EXPECT_NE(message.find("the first at (0, 0)"), std::string::npos) << message;
  Picture expected, actual;
  ASSERT_TRUE(readPng("gl_flat_wave.expected.png", expected));
  ASSERT_TRUE(readPng("gl_flat_wave.actual.png", actual));
  EXPECT_EQ(expected.rgb, referencePicture(fileName).rgb);
  EXPECT_EQ(actual.rgb, pictureOfFrame(off, VEX_RGB565).rgb);

  // A missing reference counts as a failure, so a mistyped name cannot pass unnoticed.
  EXPECT_FALSE(matchesReference("no such reference.png", same, VEX_RGB565, atMost));
}

// Text on black: the allowance is a share of the reference's inked pixels, with a floor.
TEST(Picture, AnInkShareCountsOnlyTheReferencesInkedPixels) {
  const InTemporaryDirectory here;
  const std::string fileName = "news_generator.png";
  const Picture reference = referencePicture(fileName);
  const std::vector<uint16_t> same = frameOf(reference);
  std::vector<size_t> blackPlaces;
  size_t inked = 0;
  // Both arms of the conditional must have the same type. push_back returns void, so the increment
  // is cast to void as well.
  for (size_t i = 0; i < same.size(); ++i) (same[i] == 0 ? blackPlaces.push_back(i) : void(++inked));
  ASSERT_GT(inked, 100u);
  // Guarantees enough black places for withWhite, which indexes them without a check and is asked
  // for at most inked / 2 + 1.
  ASSERT_GT(blackPlaces.size(), inked);
  // Whitens only pixels that are black in the reference, so its ink stays as it was and exactly
  // count pixels are off.
  auto withWhite = [&](size_t count) {
    std::vector<uint16_t> frame = same;
    for (size_t k = 0; k < count; ++k) frame[blackPlaces[k]] = 0xFFFF;
    return frame;
  };
  // The integer division also holds for an odd count: with 101 inked pixels the limit is 50.5, so
  // 50 pass and 51 fail.
  const PictureTolerance halfTheInk{24, 0, 0.5, true};
  EXPECT_TRUE(matchesReference(fileName, withWhite(inked / 2), VEX_RGB565, halfTheInk));
  EXPECT_FALSE(matchesReference(fileName, withWhite(inked / 2 + 1), VEX_RGB565, halfTheInk));
  // A share of 0 would allow nothing, so the floor of 3 alone sets the limit.
  const PictureTolerance threeAtLeast{24, 0, 0, true, 3};
  EXPECT_TRUE(matchesReference(fileName, withWhite(3), VEX_RGB565, threeAtLeast));
  EXPECT_FALSE(matchesReference(fileName, withWhite(4), VEX_RGB565, threeAtLeast));
}
