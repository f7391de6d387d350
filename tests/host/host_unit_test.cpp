// The host's parsers and the thumbnail decoder and scaler, without a process of their own.
#include <gtest/gtest.h>

#include "core/thumbnail.h"
#include "engine/thumbnail.h"
#include "host/error.h"
#include "host/frame_io.h"
#include "host/keys.h"
#include "host/parse.h"
#include "host/png_io.h"
#include "host/rate.h"

using namespace vexfx::host;

// Four items written out of order come back sorted by frame. The sort has to be stable: both items
// for frame 5 keep their written order, so 208 (down) comes before 57. The names up and down
// become 200 and 208, a bare number is taken as the code itself, and a space after a comma is
// skipped.
TEST(Keys, ParsesFramesNamesAndCodesInFrameOrder) {
  const auto keys = parseKeys("30:up, 5:down,5:57,0:456");
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[0].frame, 0);
  EXPECT_EQ(keys[0].code, 456);
  EXPECT_EQ(keys[1].frame, 5);
  EXPECT_EQ(keys[1].code, 208);
  EXPECT_EQ(keys[2].frame, 5);
  EXPECT_EQ(keys[2].code, 57);  // same frame: the order written
  EXPECT_EQ(keys[3].frame, 30);
  EXPECT_EQ(keys[3].code, 200);
  EXPECT_TRUE(parseKeys("").empty());
}

TEST(Keys, RejectsMalformedItemsNamingThem) {
  // Covers a missing frame or code, a negative frame, an unknown name, an empty item, a code too
  // large for 32 bits and a second colon.
  for (const char* bad : {"up", "x:up", "-1:up", "3:", "3:left", "3:up,,4:down", "3:9999999999", "3:up:down", ","}) {
    try {
      parseKeys(bad);
      // A non-fatal failure, so the remaining items are still tried.
      ADD_FAILURE() << "accepted " << bad;
    } catch (const HostError& error) {
      EXPECT_NE(std::string(error.what()).find("--keys"), std::string::npos) << error.what();
    }
  }
}

// Rates come back in lowest terms: 2.5 is 25/10, stored as 5/2, and 60/2 becomes 30/1.
TEST(Rates, AcceptsWholeDecimalAndFractionalRates) {
  const struct {
    const char* text;
    int64_t num, den;
  } cases[] = {{"30", 30, 1}, {"29.97", 2997, 100}, {"30000/1001", 30000, 1001}, {"2.5", 5, 2}, {"60/2", 30, 1}};
  for (const auto& c : cases) {
    const Rational rate = parseRate(c.text);
    EXPECT_EQ(rate.num, c.num) << c.text;
    EXPECT_EQ(rate.den, c.den) << c.text;
  }
  for (const char* bad : {"0", "-30", "abc", "30/0", "1/x", "", "30fps"})
    EXPECT_THROW(parseRate(bad), HostError) << bad;
}

// The accepted range runs from 1/1000 to 1000, both ends included, and is judged on the value
// rather than the terms written: 1000000/1000 passes as 1000/1. The reduced terms must also fit in
// 32 bits, as 2000000000/2000000001 does.
TEST(Rates, RefusesRatesOutsideTheRangeAndTermsThatDoNotFit) {
  const struct {
    const char* text;
    int64_t num, den;  // 0/0: refused
  } cases[] = {
      {"1000", 1000, 1},
      {"1/1000", 1, 1000},
      {"0.001", 1, 1000},
      {"1000000/1000", 1000, 1},
      {"2000000000/2000000001", 2000000000, 2000000001},
      {"1001", 0, 0},
      {"1/1001", 0, 0},
      {"0.0009", 0, 0},
      {"1/100000000000000000", 0, 0},
      {"1/9000000000000", 0, 0},
      {"9223372036854775807/9223372036854775806", 0, 0},  // about 1, but no 32-bit term can hold it
      {"99999999999999999999", 0, 0},                     // does not fit in 64 bits
      {"1/99999999999999999999", 0, 0},
      {"99999999999999999.5", 0, 0},  // its numerator would not fit
      {"+30", 0, 0},
      {" 30", 0, 0},
  };
  for (const auto& c : cases) {
    // No accepted rate has a zero denominator, so zero can mark the rows that must be refused.
    if (c.den == 0) {
      try {
        parseRate(c.text);
        ADD_FAILURE() << "accepted " << c.text;
      } catch (const HostError& error) {
        EXPECT_NE(std::string(error.what()).find(c.text), std::string::npos) << error.what();
      }
      continue;
    }
    const Rational rate = parseRate(c.text);
    EXPECT_EQ(rate.num, c.num) << c.text;
    EXPECT_EQ(rate.den, c.den) << c.text;
  }
}

TEST(Rates, FrameClockDoesNotOverflowForAnyFrameOfAnAcceptedRate) {
  // index * 1000 * den overflows 64 bits long before the index does; the clock wraps at 32 bits.
  // (2^40 + 1) * 1000 * 1000 = 2^40 * 10^6 + 10^6, and 2^40 * 10^6 is a multiple of 2^32.
  EXPECT_EQ(frameClockMs((int64_t{1} << 40) + 1, {1, 1000}), 1000000u);
  // Frame 30000 * 2^40 + 30 at 30000/1001: 2^40 * 1001000 ms (0 modulo 2^32) + 1001 ms.
  EXPECT_EQ(frameClockMs(30000 * (int64_t{1} << 40) + 30, {30000, 1001}), 1001u);
  // The last frame there can be, at the slowest rate: (2^63 - 1) * 10^6 modulo 2^32.
  EXPECT_EQ(frameClockMs(INT64_MAX, {1, 1000}), static_cast<uint32_t>(INT64_MAX) * 1000000u);
  // At 1000 fps each frame lasts 1 ms, so the clock is the low 32 bits of the index: 4294967295
  // here.
  EXPECT_EQ(constantRateTime(INT64_MAX, {1000, 1}).clockMs, static_cast<uint32_t>(INT64_MAX));
}

TEST(FrameCounts, RefusesNumbersThatDoNotFit) {
  EXPECT_EQ(parseFrameCount("0"), 0);
  EXPECT_EQ(parseFrameCount("9223372036854775807"), INT64_MAX);
  // The first two are too large, the second by just one. In 12x and 1e9 the leading digits alone
  // are not enough: the whole text must be a number.
  for (const char* bad : {"99999999999999999999", "9223372036854775808", "-3", "", "12x", "1e9"}) {
    try {
      parseFrameCount(bad);
      ADD_FAILURE() << "accepted " << bad;
    } catch (const HostError& error) {
      // Matching the quotes too means the message must show the text whole, not shortened.
      EXPECT_NE(std::string(error.what()).find(std::string("'") + bad + "'"), std::string::npos) << error.what();
    }
  }
}

// A double ends near 1.8e308, so huge (1e310) overflows and is refused, while tiny (1e-401)
// underflows to 0. That is a valid time but not a valid bit rate. Length alone is no reason to
// refuse: leading zeros are harmless.
TEST(Numbers, TimesAndBitRatesOfHundredsOfDigitsAreRefusedOrRoundedNotThrownPast) {
  const std::string huge = "1" + std::string(310, '0'), tiny = "0." + std::string(400, '0') + "1";
  EXPECT_EQ(parseSeconds(tiny), 0.0);
  EXPECT_EQ(parseSeconds("1:" + tiny), 60.0);
  EXPECT_EQ(parseSeconds("00000000000000000000000000000012.5"), 12.5);
  EXPECT_EQ(parseBitrate("0000000000000000000000000000000002M"), 2000000);
  const struct {
    // One pointer type lets both parsers share the table; the lambdas capture nothing, so they
    // convert to it.
    double (*parse)(const std::string&);
    std::string text;
  } cases[] = {
      {parseSeconds, huge},
      {parseSeconds, "1:" + huge},
      {parseSeconds, huge + "." + tiny.substr(2)},
      {[](const std::string& text) { return static_cast<double>(parseBitrate(text)); }, std::string(400, '9')},
      {[](const std::string& text) { return static_cast<double>(parseBitrate(text)); }, huge + "k"},
      {[](const std::string& text) { return static_cast<double>(parseBitrate(text)); }, tiny + "M"},
  };
  for (const auto& c : cases) {
    try {
      c.parse(c.text);
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const HostError& error) {
      EXPECT_NE(std::string(error.what()).find("'" + c.text + "'"), std::string::npos) << error.what();
    }
  }
}

// The time is worked out from the index, not by adding up rounded frame lengths: thirty steps of
// 33 ms would give 990, not 1001.
TEST(Rates, FrameClockIsWholeMillisecondsRoundedDown) {
  EXPECT_EQ(constantRateTime(1, {30, 1}).clockMs, 33u);
  EXPECT_EQ(constantRateTime(2, {30, 1}).clockMs, 66u);
  EXPECT_EQ(constantRateTime(30, {30000, 1001}).clockMs, 1001u);
  EXPECT_EQ(constantRateTime(29, {30000, 1001}).clockMs, 967u);  // 967.6
  EXPECT_EQ(constantRateTime(7, {30, 1}).timeBase.den, 30);
}

TEST(FramePaths, NumbersFramesAndRefusesEveryOtherConversion) {
  EXPECT_EQ(formatFramePath("out%04d.png", 7), "out0007.png");
  EXPECT_EQ(formatFramePath("out%d.png", 12345), "out12345.png");
  // %% gives one percent sign, and %3d pads with spaces to three characters.
  EXPECT_EQ(formatFramePath("a%%b%3d.png", 5), "a%b  5.png");
  EXPECT_EQ(formatFramePath("still.png", 5), "still.png");
  // Only one %d is allowed, with an optional width; a second conversion, another type or a minus
  // flag is refused.
  for (const char* bad : {"%s.png", "%n%d.png", "%d%d.png", "%x.png", "out%.png", "%-4d.png"}) {
    EXPECT_THROW(formatFramePath(bad, 1), HostError) << bad;
  }
}

TEST(Thumbnails, DecodeBottomUpRowsHighNibbleFirstThroughThePalette) {
  // Top-left pixel index 9 (red), its right neighbour 12 (blue), bottom-right 15 (white).
  constexpr vexfx::thumbnail::Picture picture = {
      "9C000000000000000000", "00000000000000000000", "00000000000000000000", "00000000000000000000",
      "00000000000000000000", "00000000000000000000", "00000000000000000000", "00000000000000000000",
      "00000000000000000000", "00000000000000000000", "00000000000000000000", "00000000000000000000",
      "00000000000000000000", "00000000000000000000", "0000000000000000000F"};
  const auto resource = vexfx::thumbnail::build(picture);
  uint32_t width = 0, height = 0;
  uint8_t rgba[kThumbnailPixels * 4];
  // Fatal on failure, because rgba is uninitialised until the decoder fills it.
  ASSERT_TRUE(vexfx::engine::decodeThumbnail(resource.data(), rgba));
  // Scaling by 2 turns 20 x 15 into 40 x 30, three bytes a pixel, and sets width and height.
  const auto rgb = scaleThumbnail(rgba, 2, width, height);
  ASSERT_EQ(width, 40u);
  ASSERT_EQ(height, 30u);
  auto at = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = &rgb[(y * width + x) * 3];
    return std::vector<int>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(at(0, 0), (std::vector<int>{255, 0, 0}));
  // Output pixel (x, y) comes from source pixel (x / 2, y / 2), so (1, 1) is still the red one and
  // (2, 0) is the blue one.
  EXPECT_EQ(at(1, 1), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(at(2, 0), (std::vector<int>{0, 0, 255}));
  EXPECT_EQ(at(4, 0), (std::vector<int>{180, 132, 4}));  // index 0, the background
  EXPECT_EQ(at(39, 29), (std::vector<int>{255, 255, 255}));
  // Only this one byte differs from the resource decoded above, so the refusal can only come from
  // the bit depth.
  auto broken = resource;
  broken[14] = 8;  // 8 bits per pixel
  EXPECT_FALSE(vexfx::engine::decodeThumbnail(broken.data(), rgba));
}
